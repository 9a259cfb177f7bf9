// The dialogs of image creation, the burner and erase, offscreen, on virtual
// drives of the real drive-access manager: a disc copied through the image
// dialog, that image burnt through the burner dialog's Burn button, and a
// used CD-RW erased (and refusals shown) through the erase dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "burn/erase.h"
#include "burn/medium.h"
#include "burn/ui/burner_dialog.h"
#include "burn/ui/erase_dialog.h"
#include "drive/drive_lock.h"
#include "burn/ui/file_dialogs.h"
#include "burn/ui/image_dialog.h"
#include "burn/ui/track_order_dialog.h"
#include "core/language.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/disc_commands.h"
#include "drive/player.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "platform/ui/ui.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon::burn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum Drive { kDisc, kBlankCdr, kUsedCdrw, kEmpty, kIso, kFailingCdr, kTestCdr, kFilesCdr, kDriveCount };

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits (running events) until `done` or 20 seconds have passed.
template <class F>
bool wait_until(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class BurnUi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = test::make_temp_dir("ui");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", {{400}, {300, 150}, {250}});
        const std::string drives = "cue:" + cue + ";blank:cdr,image=" + dir + "/burnt;used:cdrw,blankms=300,image=" +
                                   dir + "/rw;empty;iso:" + dir + "/data.iso;blank:cdr,writefail=505,image=" + dir +
                                   "/failed;blank:cdr,image=" + dir + "/tested;blank:cdr,image=" + dir + "/files";
        test::write_data_iso(dir + "/data.iso");
        started = test::start_virtual_drive_layer(drives);
        load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    }
    static void TearDownTestSuite() { test::stop_virtual_drive_layer(); }
    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_EQ(drive_table().count(), kDriveCount);
        out = test::make_temp_dir("out");
        ui::set_message_box_handler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return ui::kIdOk;
        });
    }
    void TearDown() override {
        set_file_dialog_handler(nullptr);
        set_track_order_handler(nullptr);
        set_dialog_runner(nullptr);
        ui::set_message_box_handler(nullptr);
    }
    static DriveAddress address(int drive) { return drive_table().drives[static_cast<size_t>(drive)].address; }
    static void read_disc(int drive) {
        test::NullDriveWindow window;
        track_table().clear();
        ASSERT_TRUE(read_toc(window, address(drive)));
    }
    static void load(int drive) {
        ScsiRequest request(address(drive), Cdb(0x1B, 6).put(4, 0x03));
        scsi_execute(request);
    }

    static std::string dir;
    static bool started;
    std::string out;
    std::vector<std::string> boxes;
};

std::string BurnUi::dir;
bool BurnUi::started = false;

TEST_F(BurnUi, ImageThroughTheDialogThenBurntThroughTheBurner) {
    read_disc(kDisc);
    QWidget main_window;
    std::vector<FileDialogRequest> asked;
    set_file_dialog_handler([&](const FileDialogRequest& r) {
        asked.push_back(r);
        return out + "/copy.bin";
    });
    std::vector<std::string> shown;
    set_dialog_runner([&](QDialog& d) {
        shown.push_back(d.objectName().toStdString());
        EXPECT_FALSE(main_window.isEnabled());
        EXPECT_EQ(control_text(&d, image_dialog::kSectors), "0 / 1100");
        EXPECT_EQ(control_text(&d, image_dialog::kPath).toStdString(), out + "/copy.bin");
        return d.exec();
    });
    start_image_creation(&main_window, kDisc);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].filter, "Bin/Cue files (*.bin)");
    EXPECT_EQ(asked[0].default_suffix, "bin");
    EXPECT_EQ(shown, std::vector<std::string>{"dialog211"});
    EXPECT_TRUE(main_window.isEnabled());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(read_bytes(out + "/copy.bin") == read_bytes(dir + "/disc.bin"));
    ASSERT_TRUE(fs::exists(out + "/copy.cue"));

    // The burner: choose the cue file, the blank CD-R, Burn.
    set_file_dialog_handler([&](const FileDialogRequest& r) {
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.filter, language_text(289) + ";;Cue files (*.cue)");
        return out + "/copy.cue";
    });
    BurnerDialog burner(nullptr);
    control<QComboBox>(&burner, burner_ctl::kBurnerList)->setCurrentIndex(kBlankCdr);
    control<QPushButton>(&burner, burner_ctl::kBrowse)->click();
    EXPECT_EQ(control<QLineEdit>(&burner, burner_ctl::kCuePath)->text().toStdString(), out + "/copy.cue");
    ASSERT_TRUE(control<QPushButton>(&burner, burner_ctl::kBurn)->isEnabled());
    EXPECT_EQ(control<QComboBox>(&burner, burner_ctl::kSpeedList)->currentText(), "Maximum");
    control<QPushButton>(&burner, burner_ctl::kBurn)->click();
    // The burn thread ends, then the dialog's buttons come back on the
    // user-interface thread: wait for both.
    ASSERT_TRUE(wait_until([&] {
        return burner.state().burning == 0 && control<QPushButton>(&burner, burner_ctl::kClose)->isEnabled();
    }));
    auto* messages = control<QTreeWidget>(&burner, burner_ctl::kMessages);
    ASSERT_GT(messages->topLevelItemCount(), 0);
    EXPECT_EQ(messages->topLevelItem(messages->topLevelItemCount() - 1)->text(0).toStdString(),
              language_text(114));
    EXPECT_TRUE(control<QPushButton>(&burner, burner_ctl::kClose)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(&burner, burner_ctl::kCancel)->isEnabled());
    // The burn thread ejects the disc after it gave the controls back; the
    // tray is closed again only once that eject has happened.
    ASSERT_TRUE(wait_until([&] { return !test_unit_ready(address(kBlankCdr)); }));
    load(kBlankCdr);
    read_disc(kBlankCdr);
    EXPECT_EQ(track_table().count(), 3);
    EXPECT_TRUE(read_bytes(dir + "/burnt.bin") == read_bytes(dir + "/disc.bin"));
}

// A drive that fails a write in the middle of the image: the burn ends with
// entry 113 after a message naming the write and the drive's sense data, and
// the completion entry never appears.
TEST_F(BurnUi, AWriteTheDriveRefusesFailsTheBurn) {
    set_file_dialog_handler([&](const FileDialogRequest&) { return dir + "/disc.cue"; });
    BurnerDialog burner(nullptr);
    control<QComboBox>(&burner, burner_ctl::kBurnerList)->setCurrentIndex(kFailingCdr);
    control<QPushButton>(&burner, burner_ctl::kBrowse)->click();
    ASSERT_TRUE(control<QPushButton>(&burner, burner_ctl::kBurn)->isEnabled());
    control<QPushButton>(&burner, burner_ctl::kBurn)->click();
    ASSERT_TRUE(wait_until([&] {
        return burner.state().burning == 0 && control<QPushButton>(&burner, burner_ctl::kClose)->isEnabled();
    }));
    auto* messages = control<QTreeWidget>(&burner, burner_ctl::kMessages);
    std::vector<std::string> texts;
    for (int i = 0; i < messages->topLevelItemCount(); ++i)
        texts.push_back(messages->topLevelItem(i)->text(0).toStdString());
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), language_text(113));
    // Sector 505 lies in the write of 27 sectors (64 KiB at most, as the
    // manager allows) that starts at sector 486.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "WRITE(10) at sector 486 failed: MEDIUM ERROR (03/0C/00)."),
              texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), language_text(114)), texts.end());
    // The session was never completed: the drive recorded no disc image.
    ASSERT_TRUE(wait_until([&] { return !test_unit_ready(address(kFailingCdr)); }));
    EXPECT_FALSE(fs::exists(dir + "/failed.bin"));
}

std::vector<std::string> message_texts(QDialog& burner) {
    auto* messages = control<QTreeWidget>(&burner, burner_ctl::kMessages);
    std::vector<std::string> texts;
    for (int i = 0; i < messages->topLevelItemCount(); ++i)
        texts.push_back(messages->topLevelItem(i)->text(0).toStdString());
    return texts;
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Return never burns a disc: not in the cue file field after a cue file was
// chosen, nor on a focused button. A typed cue file is checked when the
// typing ends, by Return or by leaving the field, and Return does not close
// the dialog either.
TEST_F(BurnUi, ReturnNeverBurnsAndATypedCueFileIsCheckedWhenTypingEnds) {
    set_file_dialog_handler([&](const FileDialogRequest&) { return dir + "/disc.cue"; });
    BurnerDialog burner(nullptr);
    auto* burners = control<QComboBox>(&burner, burner_ctl::kBurnerList);
    burners->setCurrentIndex(kTestCdr);
    burner.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&burner));
    auto* path = control<QLineEdit>(&burner, burner_ctl::kCuePath);
    auto* burn = control<QPushButton>(&burner, burner_ctl::kBurn);
    const std::string holds = language_text(119) + "1100" + language_text(120);
    auto nothing_burnt = [&] {
        QApplication::processEvents();
        return burner.isVisible() && burner.state().burning == 0 && !has(message_texts(burner), language_text(100));
    };

    control<QPushButton>(&burner, burner_ctl::kBrowse)->click();
    ASSERT_TRUE(burn->isEnabled());
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_TRUE(nothing_burnt());
    for (int id : {burner_ctl::kBurn, burner_ctl::kClose, burner_ctl::kRefresh}) {
        SCOPED_TRACE(id);
        auto* button = control<QPushButton>(&burner, id);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_TRUE(nothing_burnt());
    }

    // Typed: nothing is checked while typing, then leaving the field checks it.
    path->setFocus();
    path->clear();
    control<QTreeWidget>(&burner, burner_ctl::kMessages)->clear();
    QTest::keyClicks(path, QString::fromStdString(dir + "/disc.cue"));
    EXPECT_FALSE(has(message_texts(burner), holds));
    burners->setFocus();
    EXPECT_TRUE(has(message_texts(burner), holds));
    EXPECT_TRUE(burn->isEnabled());
    // Nothing typed since: the field losing the focus again checks nothing.
    control<QTreeWidget>(&burner, burner_ctl::kMessages)->clear();
    path->setFocus();
    burners->setFocus();
    EXPECT_TRUE(message_texts(burner).empty());

    // Typed with Return: a missing file is refused (and the field emptied), an
    // existing one checked; neither burns.
    const struct {
        std::string typed;
        std::string message;
        bool burnable;
    } cases[] = {{dir + "/gone.cue", language_text(124), false}, {dir + "/disc.cue", holds, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        path->setFocus();
        path->clear();
        control<QTreeWidget>(&burner, burner_ctl::kMessages)->clear();
        QTest::keyClicks(path, QString::fromStdString(c.typed));
        QTest::keyClick(path, Qt::Key_Return);
        EXPECT_TRUE(has(message_texts(burner), c.message));
        EXPECT_EQ(burn->isEnabled(), c.burnable);
        EXPECT_TRUE(nothing_burnt());
    }
    EXPECT_TRUE(test_unit_ready(address(kTestCdr)));
    EXPECT_EQ(read_disc_status(address(kTestCdr)), DiscClass::blank_cdr);
}

// A test write through the dialog: its own closing message, every sector
// counted, and the blank disc left in the drive, burnable at once.
TEST_F(BurnUi, TestWriteSaysSoAndLeavesTheBlankDiscForTheBurn) {
    set_file_dialog_handler([&](const FileDialogRequest&) { return dir + "/disc.cue"; });
    BurnerDialog burner(nullptr);
    control<QComboBox>(&burner, burner_ctl::kBurnerList)->setCurrentIndex(kTestCdr);
    control<QPushButton>(&burner, burner_ctl::kBrowse)->click();
    control<QCheckBox>(&burner, burner_ctl::kTestWrite)->setChecked(true);
    auto* burn = control<QPushButton>(&burner, burner_ctl::kBurn);
    ASSERT_TRUE(burn->isEnabled());
    {
        // A drive another program holds is not burnt: the burner says so.
        DriveLock other;
        std::string owner;
        ASSERT_TRUE(other.take(address(kTestCdr), owner));
        burn->click();
        EXPECT_EQ(burner.state().burning, 0);
        EXPECT_EQ(message_texts(burner).back(), language_text(burner_lang::kDriveInUse));
    }
    auto burn_and_wait = [&] {
        burn->click();
        return wait_until([&] {
            return burner.state().burning == 0 && control<QPushButton>(&burner, burner_ctl::kClose)->isEnabled();
        });
    };
    ASSERT_TRUE(burn_and_wait());
    std::vector<std::string> texts = message_texts(burner);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), language_text(burner_lang::kTestWriteCompleted));
    EXPECT_FALSE(has(texts, language_text(114)));
    EXPECT_EQ(control_text(&burner, burner_ctl::kSectors).toStdString(), language_text(109) + "1100 / 1100");
    EXPECT_FALSE(fs::exists(dir + "/tested.bin"));

    control<QPushButton>(&burner, burner_ctl::kRefresh)->click();
    EXPECT_TRUE(has(message_texts(burner), language_text(127)));
    EXPECT_EQ(control<QLabel>(&burner, burner_ctl::kIconVerdict)->property("resource").toInt(),
              burner_dialog::kIconGood);
    ASSERT_TRUE(burn->isEnabled());

    control<QCheckBox>(&burner, burner_ctl::kTestWrite)->setChecked(false);
    ASSERT_TRUE(burn_and_wait());
    texts = message_texts(burner);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), language_text(114));
    ASSERT_TRUE(wait_until([&] { return !test_unit_ready(address(kTestCdr)); }));
    load(kTestCdr);
    read_disc(kTestCdr);
    EXPECT_EQ(track_table().count(), 3);
    EXPECT_TRUE(read_bytes(dir + "/tested.bin") == read_bytes(dir + "/disc.bin"));
}

TEST_F(BurnUi, DataDiscIsRefusedBeforeTheSaveDialog) {
    read_disc(kDisc);  // the track table holds a disc; the drive asked is the ISO one
    int asked = 0;
    set_file_dialog_handler([&](const FileDialogRequest&) {
        ++asked;
        return std::string();
    });
    QWidget main_window;
    start_image_creation(&main_window, kIso);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(boxes, std::vector<std::string>{language_text(54)});
}

TEST_F(BurnUi, EraseShowsWhyABlankIsRefusedAndEjectsWhenDone) {
    QWidget main_window;
    main_window.setEnabled(false);
    EraseDialog erase(&main_window);
    auto* drives = control<QComboBox>(&erase, erase_dialog::kDrives);
    EXPECT_EQ(drives->count(), kDriveCount);
    EXPECT_TRUE(control<QRadioButton>(&erase, erase_dialog::kQuick)->isChecked());
    const struct {
        int drive;
        const char* state;
    } refusals[] = {{kBlankCdr, "This disc is not rewritable: only a CD-RW can be erased."},
                    {kEmpty, "No disc in the drive."}};
    for (const auto& r : refusals) {
        drives->setCurrentIndex(r.drive);
        erase.erase();
        EXPECT_EQ(control_text(&erase, erase_dialog::kState).toStdString(), r.state);
        EXPECT_TRUE(control<QPushButton>(&erase, erase_dialog::kErase)->isEnabled());
        EXPECT_EQ(erase_pending(), 0);
    }

    // A drive another program holds is not erased.
    drives->setCurrentIndex(kUsedCdrw);
    {
        DriveLock other;
        std::string owner;
        ASSERT_TRUE(other.take(address(kUsedCdrw), owner));
        erase.erase();
        EXPECT_EQ(control_text(&erase, erase_dialog::kState).toStdString(), language_text(burner_lang::kDriveInUse));
        EXPECT_EQ(erase_pending(), 0);
        EXPECT_EQ(read_disc_status(address(kUsedCdrw)), DiscClass::written_cdrw);
    }

    control<QRadioButton>(&erase, erase_dialog::kFull)->setChecked(true);
    erase.erase();
    {
        // The erase holds the drive until the disc is blank.
        DriveLock other;
        std::string owner;
        EXPECT_FALSE(other.take(address(kUsedCdrw), owner));
    }
    EXPECT_EQ(control_text(&erase, erase_dialog::kState).toStdString(), language_text(149));
    EXPECT_FALSE(control<QPushButton>(&erase, erase_dialog::kErase)->isEnabled());
    EXPECT_FALSE(drives->isEnabled());
    EXPECT_EQ(erase_pending(), 1);
    erase.timer_tick();  // still busy
    EXPECT_EQ(erase_pending(), 1);
    ASSERT_TRUE(wait_until([&] {
        erase.timer_tick();
        return erase_pending() == 0;
    }));
    EXPECT_TRUE(control<QPushButton>(&erase, erase_dialog::kErase)->isEnabled());
    EXPECT_EQ(control_text(&erase, erase_dialog::kState), "");
    // Ejected: no disc until the tray is closed; then a blank CD-RW.
    EXPECT_FALSE(test_unit_ready(address(kUsedCdrw)));
    load(kUsedCdrw);
    EXPECT_EQ(read_disc_status(address(kUsedCdrw)), DiscClass::blank_cdrw);
    erase.reject();
    EXPECT_TRUE(main_window.isEnabled());
}

// Return in the erase dialog is its Cancel: the dialog closes and nothing is
// erased.
TEST_F(BurnUi, ReturnInTheEraseDialogCancelsInsteadOfErasing) {
    QWidget main_window;
    main_window.setEnabled(false);
    EraseDialog erase(&main_window);
    control<QComboBox>(&erase, erase_dialog::kDrives)->setCurrentIndex(kBlankCdr);
    erase.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&erase));
    QTest::keyClick(&erase, Qt::Key_Return);
    EXPECT_FALSE(erase.isVisible());
    EXPECT_EQ(erase.result(), QDialog::Rejected);
    EXPECT_EQ(control_text(&erase, erase_dialog::kState).toStdString(), "");
    EXPECT_EQ(erase_pending(), 0);
    EXPECT_TRUE(main_window.isEnabled());
}

// Audio files chosen in the burner: several at once in the open dialog,
// their order shown and changed, one track each two seconds apart.
TEST_F(BurnUi, AudioFilesChosenInTheBurnerBurnInTheOrderSettled) {
    const Bytes disc = read_bytes(dir + "/disc.bin");
    auto wav = [&](const std::string& name, size_t from, size_t to) {
        const Bytes pcm(disc.begin() + static_cast<long>(from * 2352), disc.begin() + static_cast<long>(to * 2352));
        Bytes w(44);
        const uint32_t fields[] = {0x46464952, static_cast<uint32_t>(36 + pcm.size()), 0x45564157, 0x20746d66, 16,
                                   0x00020001, 44100, 44100 * 4, 0x00100004, 0x61746164,
                                   static_cast<uint32_t>(pcm.size())};
        std::memcpy(w.data(), fields, sizeof fields);
        w.insert(w.end(), pcm.begin(), pcm.end());
        std::ofstream(out + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(w.data()),
                                                                 static_cast<std::streamsize>(w.size()));
    };
    wav("first.wav", 0, 400);
    wav("second.wav", 400, 850);
    std::vector<std::string> shown;
    set_file_dialog_handler([&](const FileDialogRequest& r) {
        EXPECT_TRUE(r.multiple);
        return out + "/second.wav\n" + out + "/first.wav";
    });
    set_track_order_handler([&](const std::vector<std::string>& files) {
        shown = files;
        return std::optional(std::vector<std::string>{files[1], files[0]});
    });
    BurnerDialog burner(nullptr);
    control<QComboBox>(&burner, burner_ctl::kBurnerList)->setCurrentIndex(kFilesCdr);
    control<QPushButton>(&burner, burner_ctl::kBrowse)->click();
    EXPECT_EQ(shown, (std::vector<std::string>{out + "/second.wav", out + "/first.wav"}));
    EXPECT_EQ(control<QLineEdit>(&burner, burner_ctl::kCuePath)->text().toStdString(),
              "2" + language_text(290) + "first.wav; second.wav");
    EXPECT_TRUE(has(message_texts(burner), "2" + language_text(284)));
    ASSERT_TRUE(control<QPushButton>(&burner, burner_ctl::kBurn)->isEnabled());
    control<QPushButton>(&burner, burner_ctl::kBurn)->click();
    ASSERT_TRUE(wait_until([&] {
        return burner.state().burning == 0 && control<QPushButton>(&burner, burner_ctl::kClose)->isEnabled();
    }));
    EXPECT_TRUE(has(message_texts(burner), language_text(114)));
    Bytes expected(disc.begin(), disc.begin() + 400 * 2352);
    expected.resize(expected.size() + 150 * 2352, 0);
    expected.insert(expected.end(), disc.begin() + 400 * 2352, disc.begin() + 850 * 2352);
    EXPECT_TRUE(read_bytes(dir + "/files.bin") == expected);
}

}  // namespace
}  // namespace quillon::burn
