// The read-offset dialog (251): the selected drive's stored offset or
// "unknown", a typed offset stored as the user's, a malformed one refused,
// the AccurateRip list's answer (from its kept copy, or a refused address),
// and a drive that does not answer. The drive is a fake transport answering
// INQUIRY; the dialog asks it on a worker thread.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "toolkit/dialog_builder.h"
#include "rip/ui/read_offset_dialog.h"
#include "core/app_paths.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "drive/drive_state.h"
#include "rip/drive_offset_list.h"
#include "tests/app/test_dialogs_support.h"
#include "drive/scsi.h"

namespace quillon {
namespace {

using namespace read_offset_dialog;
using test::entry;

// A drive that answers INQUIRY as a Plextor does, or nothing at all.
class InquiryOnlyDrive : public ScsiTransport {
public:
    uint8_t execute(ScsiRequest& r) override {
        if (r.cdb[0] != 0x12 || !answers || !r.buffer || r.buffer_length < 36) return kScsiStatusError;
        const char identity[] = "PLEXTOR DVDR   PX-716A  1.11";
        std::fill(r.buffer, r.buffer + r.buffer_length, 0);
        r.buffer[0] = 0x05;
        r.buffer[4] = 31;
        std::copy(identity, identity + 28, r.buffer + 8);
        return kScsiStatusOk;
    }
    std::atomic<bool> answers{true};
};

class ReadOffsetDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::make_language_app_folder();
        make_app_paths();
        std::filesystem::remove(app_paths()->settings_path);
        std::filesystem::remove(offset_list_cache_path());
        reset_drive_layer();
        set_transport(drive);
    }
    void TearDown() override {
        reset_drive_layer();
        clear_language_table();
    }

    std::string status(QDialog& d) { return control_text(&d, kStatus).toStdString(); }
    // Waits for the worker's answer: the OK button comes back, or stays off
    // for a drive that does not answer.
    void settle(QDialog& d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return status(d) != entry(172); }, 5000)) << status(d);
    }

    std::shared_ptr<InquiryOnlyDrive> drive = std::make_shared<InquiryOnlyDrive>();
};

TEST_F(ReadOffsetDialogTest, UnknownUntilTypedThenStoredAsTheUsers) {
    {
        const auto dialog = make_read_offset_dialog(nullptr, DriveAddress{}, DiscLayout{});
        QDialog& d = *dialog;
        settle(d);
        EXPECT_EQ(control_text(&d, kDriveText).toStdString(), "PLEXTOR - DVDR   PX-716A");
        EXPECT_EQ(control_text(&d, kStored).toStdString(), entry(161) + " " + entry(162));
        EXPECT_FALSE(control<QWidget>(&d, kFind)->isEnabled()) << "no disc to find it with";
        // A malformed or out-of-range offset is refused and nothing stored.
        for (const char* typed : {"3000", "six", "+-5"}) {
            control<QLineEdit>(&d, kOffset)->setText(typed);
            control<QPushButton>(&d, kOk)->click();
            EXPECT_EQ(status(d), entry(173)) << typed;
            EXPECT_FALSE(drive_read_offset("PLEXTOR", "DVDR   PX-716A").samples.has_value());
        }
        control<QLineEdit>(&d, kOffset)->setText("+30");
        control<QCheckBox>(&d, kOverread)->setChecked(true);
        control<QPushButton>(&d, kOk)->click();
    }
    const ReadOffset stored = drive_read_offset("PLEXTOR", "DVDR   PX-716A");
    EXPECT_EQ(stored.samples, 30);
    EXPECT_EQ(stored.source, "user");
    EXPECT_TRUE(stored.overread);

    // Shown again with its source; kept as it came when not changed.
    store_read_offset("PLEXTOR", "DVDR   PX-716A", 6, kOffsetSourceFinder, false);
    const auto dialog = make_read_offset_dialog(nullptr, DriveAddress{}, DiscLayout{});
    QDialog& d = *dialog;
    settle(d);
    EXPECT_EQ(control_text(&d, kStored).toStdString(), entry(161) + " +6 (finder)");
    EXPECT_EQ(control<QLineEdit>(&d, kOffset)->text(), "+6");
    control<QPushButton>(&d, kOk)->click();
    EXPECT_EQ(drive_read_offset("PLEXTOR", "DVDR   PX-716A").source, "finder");
}

TEST_F(ReadOffsetDialogTest, TheAccurateRipListFillsTheFieldOrSaysWhyNot) {
    // A refused address: the list cannot be read.
    write_setting("AccurateRip", "OffsetList", "file:///etc/passwd");
    {
        const auto dialog = make_read_offset_dialog(nullptr, DriveAddress{}, DiscLayout{});
        QDialog& d = *dialog;
        settle(d);
        control<QPushButton>(&d, kLookUp)->click();
        settle(d);
        EXPECT_EQ(status(d).rfind(entry(169), 0), 0u) << status(d);
    }
    // A kept copy of the list answers without the network.
    std::vector<char> record(kOffsetRecordBytes, 0);
    record[0] = 30;
    const std::string name = "PLEXTOR - DVDR   PX-716A";
    std::copy(name.begin(), name.end(), record.begin() + 2);
    std::ofstream(offset_list_cache_path(), std::ios::binary).write(record.data(), static_cast<std::streamsize>(record.size()));
    const auto dialog = make_read_offset_dialog(nullptr, DriveAddress{}, DiscLayout{});
    QDialog& d = *dialog;
    settle(d);
    control<QPushButton>(&d, kLookUp)->click();
    settle(d);
    EXPECT_EQ(status(d), entry(167) + "+30");
    control<QPushButton>(&d, kOk)->click();
    EXPECT_EQ(drive_read_offset("PLEXTOR", "DVDR   PX-716A").samples, 30);
    EXPECT_EQ(drive_read_offset("PLEXTOR", "DVDR   PX-716A").source, "AccurateRip");
}

TEST_F(ReadOffsetDialogTest, ADriveThatDoesNotAnswerLeavesOnlyCancel) {
    drive->answers = false;
    const auto dialog = make_read_offset_dialog(nullptr, DriveAddress{}, DiscLayout{});
    QDialog& d = *dialog;
    settle(d);
    EXPECT_EQ(status(d), entry(174));
    EXPECT_FALSE(control<QWidget>(&d, kOk)->isEnabled());
    EXPECT_FALSE(control<QWidget>(&d, kLookUp)->isEnabled());
    EXPECT_TRUE(control<QWidget>(&d, kCancel)->isEnabled());
}

}  // namespace
}  // namespace quillon
