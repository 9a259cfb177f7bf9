// The main window's commands, on virtual drives behind the real manager: the
// table and its aliases, selection, the output format choice, the player
// (listen, next/previous with wrap, the timer, the scroll bar codes), change
// of drive, the Bin/Cue request on an empty drive, eject, rips and shell
// requests.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QScrollBar>
#include <set>
#include <string>
#include <vector>

#include "app/commands.h"
#include "drive/drive_lock.h"
#include "core/help_pages.h"
#include "core/settings.h"
#include "toolkit/dialog_builder.h"
#include "app/main_window_bridge.h"
#include "toolkit/pictures.h"
#include "drive/player.h"
#include "rip/rip_job.h"
#include "tests/app/test_main_window_support.h"

namespace quillon::test {
namespace {

// QIcon cannot be compared directly, so both icons are rendered at the same 16 by 16 size and
// their images are compared pixel for pixel.
QImage icon_image(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

// LBA of a track of disc A: the sum of the lengths before it.
int disc_a_lba(int index) {
    // Index 0 gives 0; with the first two tracks 300 and 450 frames long, disc_a_lba(2) is 300 +
    // 450 = 750.
    int lba = 0;
    for (int i = 0; i < index; ++i) lba += kDiscA[static_cast<size_t>(i)];
    return lba;
}

// Counts the enable and disable changes of a control.
struct EnableWatch : QObject {
    int disabled = 0;
    int enabled = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        // EnabledChange arrives after the state has changed, so isEnabled() tells which counter
        // the change belongs to.
        if (e->type() == QEvent::EnabledChange) (static_cast<QWidget*>(o)->isEnabled() ? enabled : disabled)++;
        // Returning false lets the control handle the event as usual; the watch only counts.
        return false;
    }
};

TEST(CommandTable, EveryButtonAndMenuCommandHasOneHandler) {
    std::set<int> ids;
    for (const CommandRow& row : command_table()) {
        // insert's second member is false when the id is already in the set, which flags a command
        // listed twice.
        EXPECT_TRUE(ids.insert(row.id).second) << "twice: " << row.id;
        EXPECT_NE(row.handler, nullptr) << row.id;
    }
    // Each button and menu command listed here must have its own row in the table.
    for (int id : {1500, 1501, 1502, 1023, 1005, 1045, 1039, 1043, 1042, 1040, 1041, 1047, 1044, 1048, 1049, 1050,
                   1051, 1071, 1054, 40031, 40032, 40035, 40008, 40009, 40002, 40028, 40033, 40034, 40037, 40036,
                   40019, 40017, 40024, 40025, 40011, 40001, 2})
        EXPECT_NE(find_command(id), nullptr) << id;
    // Menu commands that send a button's command, and only those.
    const std::pair<int, int> aliases[] = {{40012, 1500}, {40013, 1501}, {40014, 1502},
                                           {40015, 1023}, {40016, 1045}, {40021, 1044}};
    // The size check makes the list exhaustive: no menu command other than these six is an alias.
    EXPECT_EQ(command_aliases().size(), std::size(aliases));
    for (auto [menu, button] : aliases) {
        EXPECT_EQ(button_for_menu_command(menu), button) << menu;
        // An alias has no row of its own and reaches its handler only through the button it sends.
        EXPECT_EQ(find_command(menu), nullptr) << menu;
    }
    // Select/Unselect all share the button's handler.
    EXPECT_EQ(find_command(40008)->handler, find_command(1043)->handler);
    EXPECT_EQ(find_command(40009)->handler, find_command(1042)->handler);
}

TEST_F(MainWindowTest, SelectAndUnselectAllSetEveryMark) {
    MainWindow& w = open_window();
    // The menu command clears every mark, then a real click on button 1043 goes through the
    // button's own signal and sets every mark back to 1.
    w.dispatch_command(40009);
    for (int i = 0; i < track_table().count(); ++i) EXPECT_EQ(track_table().track(i).selected.load(), 0);
    control<QPushButton>(&w, 1043)->click();
    for (int i = 0; i < track_table().count(); ++i) EXPECT_EQ(track_table().track(i).selected.load(), 1);
}

TEST_F(MainWindowTest, OutputFormatChoiceWritesTheSettingIconAndMarks) {
    MainWindow& w = open_window();
    struct Case {
        int command;
        const char* value;
        int icon;
        RipFormat format;
    };
    // Each row gives the menu command, the name stored under COMPRESSION/Select, the resource
    // number of the icon the rip button 1502 must show, and the format that name maps to.
    const Case cases[] = {{40034, "OGG", 207, RipFormat::ogg},
                          {40037, "FLAC", 254, RipFormat::flac},
                          {40033, "MP3", 154, RipFormat::mp3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        w.menu_action(c.command)->trigger();
        EXPECT_EQ(read_setting("COMPRESSION", "Select"), c.value);
        EXPECT_EQ(w.compression_choice(), c.value);
        // Exactly one of the three format entries is checked: the one just triggered.
        for (int id : {40033, 40034, 40037}) EXPECT_EQ(w.menu_action(id)->isChecked(), id == c.command) << id;
        EXPECT_EQ(icon_image(control<QPushButton>(&w, 1502)->icon()), icon_image(pictures::icon(c.icon)));
        EXPECT_EQ(rip_format_for_choice(w.compression_choice()), c.format);
    }
    // A new window starts with the stored choice.
    w.menu_action(40034)->trigger();
    // Destroying the window and opening a new one shows the choice is read back from the settings,
    // not kept in the window.
    window.reset();
    MainWindow& again = open_window();
    EXPECT_TRUE(again.menu_action(40034)->isChecked());
    EXPECT_FALSE(again.menu_action(40033)->isChecked());
}

TEST_F(MainWindowTest, ListenWithoutAFocusedRowShowsEntry93FromButtonAndMenu) {
    MainWindow& w = open_window();
    // Button 1044 and its menu alias 40021 each show one box, and neither sends a play command.
    w.dispatch_command(1044);
    w.dispatch_command(40021);
    ASSERT_EQ(rec.boxes.size(), 2u);
    for (const auto& box : rec.boxes) {
        EXPECT_EQ(box.text, "E93");
        EXPECT_EQ(box.caption, "Quillon");
        EXPECT_EQ(box.icon, ui::Icon::Information);
    }
    EXPECT_TRUE(transport->sent(op::kPlayAudio12).empty());
}

TEST_F(MainWindowTest, ListenPlaysTheFocusedTrackAndShowsIt) {
    MainWindow& w = open_window();
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(2, 0));
    w.dispatch_command(1044);
    const auto plays = transport->sent(op::kPlayAudio12);
    ASSERT_EQ(plays.size(), 1u);
    // The play command holds the start LBA, disc_a_lba(2) = 750, in bytes 2 to 5 and the track's
    // length of 600 frames in bytes 6 to 9, both big-endian; the position bar spans those 600
    // frames from 0.
    EXPECT_EQ(plays[0].be32(2), static_cast<uint32_t>(disc_a_lba(2)));
    EXPECT_EQ(plays[0].be32(6), 600u);
    EXPECT_TRUE(player_state().playing.load());
    EXPECT_EQ(w.status(1), "E433");
    EXPECT_EQ(w.position_bar()->maximum(), 600);
    EXPECT_EQ(w.position_bar()->value(), 0);

    w.dispatch_command(1049);  // pause
    EXPECT_TRUE(player_state().paused.load());
    EXPECT_EQ(w.status(1), "E433E46");
    w.dispatch_command(1049);  // resume
    EXPECT_FALSE(player_state().paused.load());

    w.dispatch_command(1048);  // stop
    EXPECT_FALSE(player_state().playing.load());
    EXPECT_EQ(w.status(1), "4E45");
    // Stopping empties the position bar, with its maximum back at 0.
    EXPECT_EQ(w.position_bar()->maximum(), 0);
}

TEST_F(MainWindowTest, NextAndPreviousWrapAround) {
    MainWindow& w = open_window();
    // Row 3 is the last of disc A's four tracks, so the next command must wrap around.
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(3, 0));
    w.dispatch_command(1044);
    // Clearing the transport's record counts only the plays that next and previous send.
    transport->clear();

    w.dispatch_command(1050);  // next from the last: the first
    EXPECT_EQ(player_state().current_track.load(), 0);
    w.dispatch_command(1051);  // previous from the first: the last
    EXPECT_EQ(player_state().current_track.load(), 3);
    w.dispatch_command(1051);
    EXPECT_EQ(player_state().current_track.load(), 2);
    const auto plays = transport->sent(op::kPlayAudio12);
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].be32(2), static_cast<uint32_t>(disc_a_lba(0)));
    EXPECT_EQ(plays[1].be32(2), static_cast<uint32_t>(disc_a_lba(3)));
    EXPECT_EQ(plays[2].be32(2), static_cast<uint32_t>(disc_a_lba(2)));
    // The list's own focus stays where it was.
    EXPECT_EQ(w.track_list()->focused_row(), 3);

    // Without a current track nothing plays.
    player_state().current_track = -1;
    transport->clear();
    w.dispatch_command(1050);
    w.dispatch_command(1051);
    EXPECT_TRUE(transport->sent(op::kPlayAudio12).empty());
}

TEST_F(MainWindowTest, TimerAdvancesAndStopsAllDrivesWithin75FramesOfTheEnd) {
    MainWindow& w = open_window();
    // Stopping the timer leaves player_tick as the only source of ticks, so every position below
    // is exact.
    w.player_timer()->stop();  // ticks are driven by hand
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(0, 0));
    w.dispatch_command(1044);  // 300 frames
    ASSERT_TRUE(player_state().playing.load());

    w.player_tick();
    // Each tick adds 75 frames, one second of CD audio, which the status shows as 00:01.
    EXPECT_EQ(w.position_bar()->value(), 75);
    EXPECT_EQ(w.status(1), "E431 (00:01)");

    w.position_bar()->setValue(150);  // 150 + 75 = 225, not past 300 - 75
    transport->clear();
    w.player_tick();
    EXPECT_TRUE(player_state().playing.load());
    EXPECT_TRUE(transport->sent(op::kStopPlayScan).empty());

    w.position_bar()->setValue(151);  // 226 > 225: the end
    transport->clear();
    w.player_tick();
    EXPECT_FALSE(player_state().playing.load());
    const auto stops = transport->sent(op::kStopPlayScan);
    // The end sends one stop to every drive, in the drive table's order, not only to the drive
    // that plays.
    ASSERT_EQ(stops.size(), static_cast<size_t>(kDriveCount));
    for (int i = 0; i < kDriveCount; ++i) EXPECT_EQ(stops[static_cast<size_t>(i)].address, drive_table().drives[static_cast<size_t>(i)].address);

    // Stopped: the timer changes nothing.
    transport->clear();
    w.player_tick();
    // Once stopped, a tick sends no command at all.
    EXPECT_TRUE(transport->sent().empty());
}

// Track 2 of disc A starts at LBA 300 and is 450 frames long.
TEST_F(MainWindowTest, EachScrollCodeSendsItsPlayAddress) {
    MainWindow& w = open_window();
    w.player_timer()->stop();
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(1, 0));
    w.dispatch_command(1044);
    ASSERT_EQ(w.position_bar()->maximum(), 450);
    struct Case {
        const char* name;
        ScrollCode code;
        int before;
        int thumb;
        int lba;  // -1: nothing sent
        int after;
    };
    // As the rows show, a line step moves the bar 375 frames and a page step 75; a step back that
    // would reach 0 sends nothing and leaves the bar where it was; a step forward past the end
    // still plays from the computed address but the bar stops at its maximum of 450; dragging the
    // thumb only follows the drag, and letting it go plays from the thumb.
    const Case cases[] = {
        {"line right", ScrollCode::line_right, 0, 0, 300 + 375, 375},
        {"line right at the end", ScrollCode::line_right, 400, 0, 300 + 775, 450},
        {"page right", ScrollCode::page_right, 10, 0, 300 + 85, 85},
        {"line left", ScrollCode::line_left, 400, 0, 300 + 25, 25},
        {"line left too near the start", ScrollCode::line_left, 375, 0, -1, 375},
        {"page left", ScrollCode::page_left, 100, 0, 300 + 25, 25},
        {"page left too near the start", ScrollCode::page_left, 75, 0, -1, 75},
        {"thumb position", ScrollCode::thumb_position, 10, 200, 300 + 200, 200},
        {"thumb track", ScrollCode::thumb_track, 10, 200, -1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.position_bar()->setValue(c.before);
        transport->clear();
        // The code and the thumb value are passed in directly, as the scroll bar would report
        // them.
        w.position_scrolled(static_cast<int>(c.code), c.thumb);
        const auto plays = transport->sent(op::kPlayAudio12);
        if (c.lba < 0) {
            EXPECT_TRUE(plays.empty());
        } else {
            ASSERT_EQ(plays.size(), 1u);
            EXPECT_EQ(plays[0].be32(2), static_cast<uint32_t>(c.lba));
            EXPECT_EQ(plays[0].be32(6), 450u);  // the whole track's length
        }
        EXPECT_EQ(w.position_bar()->value(), c.after);
    }
    // The scroll bar's own arrows go the same way.
    w.position_bar()->setValue(0);
    transport->clear();
    // A page step from the bar itself, starting at 0, plays from 300 + 75 = 375 and moves the bar
    // to 75, as page_right does.
    w.position_bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(transport->sent(op::kPlayAudio12).size(), 1u);
    EXPECT_EQ(transport->sent(op::kPlayAudio12)[0].be32(2), 375u);
    EXPECT_EQ(w.position_bar()->value(), 75);

    // Paused: nothing.
    w.dispatch_command(1049);
    transport->clear();
    w.position_scrolled(static_cast<int>(ScrollCode::line_right), 0);
    EXPECT_TRUE(transport->sent(op::kPlayAudio12).empty());
}

TEST_F(MainWindowTest, ChangingTheDriveStopsEveryDriveFirstThenReadsTheNewDisc) {
    int stored = 0;
    // The stub counts the calls that store the custom record for the disc being left.
    main_window_targets().cddb_save_custom_record = [&] { ++stored; };
    MainWindow& w = open_window();
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(0, 0));
    w.dispatch_command(1044);
    ASSERT_TRUE(player_state().playing.load());
    transport->clear();

    choose_drive(kDriveDiscB);
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(player_state().playing.load());
    const auto sent = transport->sent();
    // The log must open with one stop for each drive in table order, followed by the TOC read on
    // the newly chosen drive.
    ASSERT_GE(sent.size(), static_cast<size_t>(kDriveCount + 1));
    for (int i = 0; i < kDriveCount; ++i) {
        EXPECT_EQ(sent[static_cast<size_t>(i)].opcode(), op::kStopPlayScan) << i;
        EXPECT_EQ(sent[static_cast<size_t>(i)].address, drive_table().drives[static_cast<size_t>(i)].address);
    }
    EXPECT_EQ(sent[kDriveCount].opcode(), op::kReadToc);
    EXPECT_EQ(sent[kDriveCount].address, drive_table().drives[kDriveDiscB].address);
    EXPECT_EQ(track_table().count(), 2);
    EXPECT_EQ(w.track_list()->model()->rowCount(), 2);
    EXPECT_EQ(w.status(1), "E922E45");
    // The new disc starts with no current track.
    EXPECT_EQ(player_state().current_track.load(), -1);

    // An empty drive shows no track count, not the count of the disc before.
    choose_drive(kDriveEmpty);
    EXPECT_EQ(track_table().count(), 0);
    EXPECT_EQ(w.status(1), "");
}

TEST_F(MainWindowTest, BinCueRequestOnAnEmptyDriveClearsTheListThenSaysNoCd) {
    int images = 0;
    main_window_targets().start_image_creation = [&](QWidget*) { ++images; };
    MainWindow& w = open_window();
    w.dispatch_command(40031);  // disc A: the image creation starts
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(rec.boxes.empty());

    choose_drive(kDriveEmpty);
    // Put a row back so the request has something to clear.
    choose_drive(kDriveDiscA);
    // Choosing the empty drive and then disc A again puts four rows back; setting the box's index
    // alone does not read the disc, so the rows stay and the request must notice the empty drive
    // by itself.
    auto* drives = control<QComboBox>(&w, 1054);
    drives->setCurrentIndex(kDriveEmpty);  // selected without reading
    ASSERT_EQ(w.track_list()->model()->rowCount(), 4);
    w.dispatch_command(40031);
    // The count stays at 1: no image creation starts for the empty drive.
    EXPECT_EQ(images, 1);
    EXPECT_EQ(w.track_list()->model()->rowCount(), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "No Audio CD in the device. Can't process !");
    EXPECT_EQ(rec.boxes[0].caption, "No cd");
    EXPECT_EQ(rec.boxes[0].icon, ui::Icon::Information);
    // The box belongs to the main window.
    EXPECT_EQ(rec.boxes[0].owner, &w);
}

TEST_F(MainWindowTest, ReadAndClearViewFromButtonAndMenu) {
    MainWindow& w = open_window();
    // Text is put in field 1022 so the clear can be seen to empty it.
    control<QLineEdit>(&w, 1022)->setText("1999");
    w.dispatch_command(40016);  // sends 1045
    EXPECT_EQ(track_table().count(), 0);
    EXPECT_EQ(w.track_list()->model()->rowCount(), 0);
    EXPECT_TRUE(w.track_list()->background_shown());
    EXPECT_EQ(w.status(2), "Length : ");
    EXPECT_EQ(w.status(1), "");
    for (int id : {1016, 1017, 1022}) EXPECT_EQ(control_text(&w, id), "") << id;

    transport->clear();
    w.menu_action(40012)->trigger();  // sends 1500
    // Triggering 40012 reads the TOC exactly once and fills the list again with disc A's four
    // tracks.
    EXPECT_EQ(transport->sent(op::kReadToc).size(), 1u);
    EXPECT_EQ(track_table().count(), 4);
    EXPECT_EQ(w.status(2), "E4400:30.00");
    EXPECT_FALSE(w.track_list()->background_shown());
}

TEST_F(MainWindowTest, EjectWaitsThenClearsTheView) {
    MainWindow& w = open_window();
    choose_drive(kDriveDiscC);
    ASSERT_EQ(track_table().count(), 3);
    transport->clear();
    w.dispatch_command(1039);
    const auto ejects = transport->sent(op::kStartStopUnit);
    ASSERT_EQ(ejects.size(), 1u);
    // In the SCSI START STOP UNIT command, byte 4 set to 0x02 means load/eject with start off,
    // which opens the tray.
    EXPECT_EQ(ejects[0].cdb[4], 0x02);
    EXPECT_EQ(ejects[0].address, drive_table().drives[kDriveDiscC].address);
    EXPECT_EQ(track_table().count(), 0);
    EXPECT_TRUE(w.track_list()->background_shown());
    EXPECT_EQ(w.status(1), "");
    // The tray is open now: reading finds no disc.
    w.dispatch_command(1500);
    // The virtual drive now reports no disc, so reading gives no rows.
    EXPECT_EQ(track_table().count(), 0);
}

// Records, in order, every change of a control's or menu command's enabled
// state: "control 1502 0", "menu 40028 1".
struct EnableLog : QObject {
    // Holds changes of controls and menu entries in one list, in the order they happen.
    std::vector<std::string> changes;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::EnabledChange) {
            auto* w = static_cast<QWidget*>(o);
            changes.push_back("control " + w->objectName().toStdString() + (w->isEnabled() ? " 1" : " 0"));
        }
        return false;
    }
    void watch(MainWindow& w) {
        for (QWidget* child : w.findChildren<QWidget*>()) {
            bool numeric = false;
            // Only controls whose object name is a number, their id, are watched.
            child->objectName().toInt(&numeric);
            if (numeric) child->installEventFilter(this);
        }
        for (QAction* a : w.findChildren<QAction*>()) {
            // Unnamed actions are skipped; every named action's enabledChanged signal is logged.
            if (a->objectName().isEmpty()) continue;
            QObject::connect(a, &QAction::enabledChanged, this, [this, a](bool on) {
                changes.push_back("menu " + a->objectName().toStdString() + (on ? " 1" : " 0"));
            });
        }
    }
};

// A job tells the window that it starts and ends; the window locks the
// commands a job depends on, in their fixed order, and unlocks them in the
// same order.
TEST_F(MainWindowTest, AJobLocksTheCommandsItDependsOnInTheirOrder) {
    MainWindow& w = open_window();
    auto sequence = [](bool on) {
        // The expected log: the controls, then the menu entries, then the player controls, then
        // menu 40028, in the same order for locking and unlocking, with only the state flag
        // differing.
        std::vector<std::string> seq;
        const char* v = on ? " 1" : " 0";
        for (int id : {1502, 1500, 1501, 1023, 1040, 1041, 1045, 1016, 1017, 1054, 1021, 1022, 1047, 1039})
            seq.push_back("control " + std::to_string(id) + v);
        for (int id :
             {40011, 40002, 40012, 40013, 40014, 40015, 40016, 40031, 40032, 40033, 40034, 40037, 40038, 40035})
            seq.push_back("menu " + std::to_string(id) + v);
        for (int id : {1044, 1048, 1049, 1051, 1050}) seq.push_back("control " + std::to_string(id) + v);
        seq.push_back(std::string("menu 40028") + v);
        return seq;
    };
    EnableLog log;
    log.watch(w);
    // The job side reaches the window through this RipWindow; calling its methods directly locks
    // and unlocks without running any job.
    RipWindow& job_window = *w.bridge_ptr();
    job_window.job_started();
    EXPECT_EQ(log.changes, sequence(false));
    log.changes.clear();
    job_window.job_finished();
    EXPECT_EQ(log.changes, sequence(true));
}

TEST_F(MainWindowTest, RipWithoutMarksWarnsAndAWavRipRunsWithTheWindowLocked) {
    MainWindow& w = open_window();
    // With every mark cleared, the rip button 1023 and its menu alias 40014 each give one warning
    // and start no job.
    w.dispatch_command(40009);
    w.dispatch_command(1023);
    w.dispatch_command(40014);
    ASSERT_EQ(rec.boxes.size(), 2u);
    for (const auto& box : rec.boxes) {
        EXPECT_EQ(box.text, "E47");
        EXPECT_EQ(box.caption, "E48");
        EXPECT_EQ(box.icon, ui::Icon::Warning);
    }
    EXPECT_FALSE(w.job_running());

    // Tracks 1 and 3 to WAV.
    rec.boxes.clear();
    track_table().track(0).selected = 1;
    track_table().track(2).selected = 1;
    EnableWatch watch;
    // Watching button 1500 shows the job locks it once and unlocks it once.
    control<QWidget>(&w, 1500)->installEventFilter(&watch);
    w.dispatch_command(1023);
    EXPECT_TRUE(w.job_running());
    // wait_until polls until the job has ended; the test stops here if it never does.
    ASSERT_TRUE(wait_until([&] { return !w.job_running(); }));
    EXPECT_EQ(watch.disabled, 1);
    EXPECT_EQ(watch.enabled, 1);
    EXPECT_TRUE(rec.boxes.empty());
    for (int id : {1502, 1500, 1501, 1023, 1054, 1044}) EXPECT_TRUE(control<QWidget>(&w, id)->isEnabled()) << id;
    EXPECT_TRUE(w.menu_action(40028)->isEnabled());
    EXPECT_EQ(track_table().track(0).selected.load(), 0);
    EXPECT_EQ(track_table().track(2).selected.load(), 0);
    // The ripped tracks lose their marks and reach at least 99, while track 2, which was not
    // marked, stays at 1.
    EXPECT_GE(track_table().track(0).progress.load(), 99);
    EXPECT_EQ(track_table().track(1).progress.load(), 1);
    EXPECT_EQ(w.track_list()->model()->index(0, 4).data().toString(), "100%");
    // The files are where the output folder says, with the pattern's names.
    const std::string folder = read_output_folder();
    // Both joined forms are accepted because the stored folder may or may not end in a separator.
    EXPECT_TRUE(std::filesystem::exists(folder + "/E42/E42/01 - E41 01.wav") ||
                std::filesystem::exists(folder + "E42/E42/01 - E41 01.wav"));
}

// A drive another program works on (a rip from the command line holds its
// lock) is refused with a message, and no job starts; once it is free, the
// rip holds the drive until it ends.
TEST_F(MainWindowTest, ARipIsRefusedADriveAnotherProgramHolds) {
    MainWindow& w = open_window();
    track_table().track(0).selected = 1;
    const DriveAddress address = drive_table().drives.front().address;
    {
        // The lock is held only within this block; the rip after it finds the drive free.
        DriveLock other;
        std::string owner;
        ASSERT_TRUE(other.take(address, owner));
        w.dispatch_command(1023);
        EXPECT_FALSE(w.job_running());
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_NE(rec.boxes[0].text.find("in use by another program (PID "), std::string::npos) << rec.boxes[0].text;
    }
    rec.boxes.clear();
    w.dispatch_command(1023);
    EXPECT_TRUE(w.job_running());
    DriveLock during;
    std::string owner;
    // While the rip runs, a second lock on its drive is refused.
    EXPECT_FALSE(during.take(address, owner));
    ASSERT_TRUE(wait_until([&] { return !w.job_running(); }));
    EXPECT_TRUE(rec.boxes.empty());
    // Free again once the job has ended (each try with a lock of its own).
    EXPECT_TRUE(wait_until([&] {
        DriveLock after;
        return after.take(address, owner);
    }));
}

// The disc is the rip's while it runs: Eject is locked, and the command (a
// key or a late click) does nothing; the rip reads on and the rows stay.
TEST_F(MainWindowTest, EjectDuringARipDoesNothing) {
    MainWindow& w = open_window();
    // The slow-eject drive gives the rip time to still be running when Eject is tried.
    choose_drive(kDriveSlowEject);
    ASSERT_EQ(track_table().count(), 2);
    w.dispatch_command(1023);
    ASSERT_TRUE(wait_until([&] { return track_table().track(0).progress.load() > 1; }));
    EXPECT_FALSE(control<QWidget>(&w, 1039)->isEnabled());
    EXPECT_FALSE(w.menu_action(40035)->isEnabled()) << "Erase Disk";
    // The command is sent directly, as a key or a late click would send it, even though button
    // 1039 is disabled.
    w.dispatch_command(1039);
    EXPECT_EQ(w.track_list()->model()->rowCount(), 2);
    EXPECT_TRUE(w.job_running());
    const int progress = track_table().track(0).progress.load();
    ASSERT_TRUE(wait_until([&] { return track_table().track(0).progress.load() > progress; }))
        << "the rip reads on";
    rip_stop_flag() = kStopConfirmed;  // as the window closing does after yes
    ASSERT_TRUE(wait_until([&] { return !w.job_running(); }));
    // The streamed text is built only when the expectation fails, so front() is reached only when
    // a box exists.
    EXPECT_TRUE(rec.boxes.empty()) << rec.boxes.front().text;
    EXPECT_EQ(track_table().count(), 2);
    EXPECT_TRUE(control<QWidget>(&w, 1039)->isEnabled());
}

TEST_F(MainWindowTest, ShellRequestsOpenTheHelpPages) {
    MainWindow& w = open_window();
    const std::string site = maker_web_address();
    w.dispatch_command(40025);
    w.dispatch_command(40024);
    w.dispatch_command(1071);
    w.dispatch_command(1047);
    // Four commands open four addresses, in the order they were sent.
    ASSERT_EQ(rec.opened.size(), 4u);
    EXPECT_EQ(rec.opened[0], site + "E94");
    EXPECT_EQ(rec.opened[1].rfind(site, 0), 0u);
    EXPECT_NE(rec.opened[1].find("aspi.html"), std::string::npos);
    // The banner link: the page written with the status inside it.
    EXPECT_EQ(rec.opened[2], status_page_address("E91", "?ASPI=ASPI ok."));
    // The status page is a local file address; toLocalFile gives the path to read it back.
    const QString page = QUrl(QString::fromStdString(rec.opened[2])).toLocalFile();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    EXPECT_TRUE(file.readAll().contains("data-query=\"?ASPI=ASPI ok.\""));
    // The output folder's last character, its separator, is dropped, so the match holds with or
    // without one in the opened address.
    EXPECT_NE(rec.opened[3].find(read_output_folder().substr(0, read_output_folder().size() - 1)), std::string::npos);
}

TEST_F(MainWindowTest, DialogsAndLaterTargetsAreReachedByTheirCommands) {
    std::vector<std::string> reached;
    auto& t = main_window_targets();
    t.cddb_start_lookup = [&](QWidget*) { reached.push_back("cddb"); };
    t.run_burner = [&] { reached.push_back("burner"); };
    t.run_erase = [&](QWidget*) { reached.push_back("erase"); };
    t.run_configuration = [&](QWidget*) { reached.push_back("configuration"); };
    t.run_compression_dialog = [&](QWidget*) {
        reached.push_back("compression");
        return std::string("OGG");
    };
    t.run_tag_editor = [&](QWidget*) { reached.push_back("tag editor"); };
    MainWindow& w = open_window();
    // Each command reaches its stub once and in order; 1501 and 40013 both reach the lookup, and
    // 1040 and 40002 both reach the configuration.
    for (int id : {1501, 40013, 40032, 40035, 1040, 40002, 1041, 40011}) w.dispatch_command(id);
    EXPECT_EQ(reached, (std::vector<std::string>{"cddb", "cddb", "burner", "erase", "configuration",
                                                 "configuration", "compression", "tag editor"}));
    // After the compression dialog the button shows the choice's icon.
    EXPECT_EQ(icon_image(control<QPushButton>(&w, 1502)->icon()), icon_image(pictures::icon(207)));

    w.dispatch_command(40036);
    w.dispatch_command(40017);
    // These two commands open dialogs 230 and 168, and the main window stays enabled afterwards.
    EXPECT_EQ(rec.dialogs, (std::vector<std::string>{"dialog230", "dialog168"}));
    EXPECT_TRUE(w.isEnabled());

    // Without targets these commands do nothing visible.
    main_window_targets() = MainWindowTargets{};
    for (int id : {1501, 40032, 40035, 1040, 1041, 40011}) w.dispatch_command(id);
    EXPECT_TRUE(rec.boxes.empty());
}

}  // namespace
}  // namespace quillon::test
