// The CD player: bytes of the play commands, the player state and the window
// after success and failure, next/previous, the timer and the scroll bar.
#include <gtest/gtest.h>

#include "drive/disc_commands.h"
#include "drive/player.h"
#include "tests/drive/drive_fakes.h"

namespace quillon {
namespace {

using test::install_recording_transport;
using test::RecordingWindow;

// The second entry of the drive table filled in SetUp, so a timer stop that reaches every drive
// sends to 0:0:0 before this one.
constexpr DriveAddress kDrive{1, 0, 0};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The transport is installed before the tables are filled, because installing it resets
        // the drive layer and would empty them.
        transport = install_recording_transport();
        // Three tracks; track 3 starts at absolute frame 30150 with 20000 frames.
        const int starts[] = {150, 10150, 30150};
        // Commands carry the start minus 150, so track 3 (30150) is sent as LBA 30000, or 0x7530,
        // with length 20000, or 0x4E20.
        const int lengths[] = {10000, 20000, 20000};
        for (int i = 0; i < 3; ++i) {
            auto t = std::make_unique<TrackEntry>();
            t->number = i + 1;
            t->start = starts[i];
            t->length = lengths[i];
            track_table().tracks.push_back(std::move(t));
        }
        // Two listed drives, so index 2 is the first index outside the table.
        drive_table().drives = {{{0, 0, 0}, "0:0:0 A"}, {{1, 0, 0}, "1:0:0 B"}};
    }
    // Resets the layer so the tables and the player state do not carry over into the next test.
    void TearDown() override { reset_drive_layer(); }

    void fail_every_request() {
        // With this answer every request is refused, so the tests can check which state changes
        // happen before the drive answers.
        transport->answer = [](ScsiRequest&) { return kScsiStatusError; };
    }
    // Needs at least one recorded request; the bytes are cut to the request's CDB length, so a
    // 12-byte PLAY compares as 12 values.
    std::vector<uint8_t> last_cdb() { return transport->snapshot().back().cdb; }

    std::shared_ptr<test::RecordingTransport> transport;
    RecordingWindow window;
};

TEST_F(PlayerTest, PlayTrackSendsStartAndLengthAndStartsPlaying) {
    player_state().paused = true;
    play_track(window, kDrive, 2);
    EXPECT_EQ(last_cdb(),
              (std::vector<uint8_t>{0xA5, 0, 0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0x4E, 0x20, 0, 0}));
    EXPECT_TRUE(player_state().playing);
    EXPECT_FALSE(player_state().paused);
    // Track index 2 starts at 30150, which minus 150 gives 30000.
    EXPECT_EQ(player_state().play_start_lba, 30000);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"status1|<43>3", "range|20000", "position|0"}));
}

TEST_F(PlayerTest, FailedPlayKeepsTheStateButStoresTheStartAddress) {
    fail_every_request();
    play_track(window, kDrive, 1);
    EXPECT_FALSE(player_state().playing);
    EXPECT_EQ(player_state().play_start_lba, 10000);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(PlayerTest, PlayTrackOutsideTheTableSendsNothing) {
    // With three tracks, only indices 0 to 2 are valid; 3 and -1 are refused before any request is
    // built.
    play_track(window, kDrive, 3);
    play_track(window, kDrive, -1);
    play_from(kDrive, 7, 0);
    EXPECT_TRUE(transport->snapshot().empty());
}

TEST_F(PlayerTest, PlayFromKeepsTheWholeTrackLength) {
    // The given LBA 10500 (0x2904) is sent as it is, but the length is the track's full 20000
    // frames and not the part left to play.
    play_from(kDrive, 1, 10000 + 500);
    EXPECT_EQ(last_cdb(), (std::vector<uint8_t>{0xA5, 0, 0, 0, 0x29, 0x04, 0, 0, 0x4E, 0x20, 0, 0}));
    EXPECT_FALSE(player_state().playing);
}

TEST_F(PlayerTest, StopSuccessResetsTheStateAndFailureKeepsIt) {
    player_state().playing = true;
    player_state().paused = true;
    window.status[1] = "playing";
    fail_every_request();
    stop_play(&window, kDrive);
    EXPECT_TRUE(player_state().playing);
    EXPECT_TRUE(player_state().paused);
    EXPECT_TRUE(window.calls.empty());

    transport->answer = nullptr;
    stop_play(&window, kDrive);
    EXPECT_FALSE(player_state().playing);
    EXPECT_FALSE(player_state().paused);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"status1|3<45>", "range|0", "position|0"}));
}

TEST_F(PlayerTest, PauseButtonTogglesFirstAndShowsPausedOnlyOnSuccess) {
    player_state().current_track = 1;
    toggle_pause(window, kDrive);
    EXPECT_TRUE(player_state().paused);
    // Byte 8 is 0 on the pausing call and 1 on the resuming call.
    EXPECT_EQ(last_cdb()[8], 0);
    EXPECT_EQ(window.status[1], "<43>2<46>");

    toggle_pause(window, kDrive);
    EXPECT_FALSE(player_state().paused);
    EXPECT_EQ(last_cdb()[8], 1);
    EXPECT_EQ(window.status[1], "<43>2");

    window.calls.clear();
    fail_every_request();
    toggle_pause(window, kDrive);
    EXPECT_TRUE(player_state().paused);  // toggled although the drive refused
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(PlayerTest, NextAndPreviousWrapAround) {
    player_state().current_track = 2;
    // From the last of three tracks, next wraps to index 0, which starts at 150 and is sent as LBA
    // 0.
    next_track(window, kDrive);
    EXPECT_EQ(player_state().current_track, 0);
    EXPECT_EQ(window.calls.front(), "redraw|0");
    EXPECT_EQ(last_cdb()[5], 0x00);  // LBA 0

    window.calls.clear();
    previous_track(window, kDrive);
    EXPECT_EQ(player_state().current_track, 2);
    // The first call is the status text and not a redraw, unlike next_track.
    EXPECT_EQ(window.calls.front(), "status1|<43>3");  // no row redrawn

    const size_t sent = transport->snapshot().size();
    // With no current track, neither direction sends a request.
    player_state().current_track = -1;
    next_track(window, kDrive);
    previous_track(window, kDrive);
    EXPECT_EQ(transport->snapshot().size(), sent);
}

TEST_F(PlayerTest, TimerAdvancesOneSecondAndStopsEveryDriveAtTheEnd) {
    player_state().current_track = 0;
    player_state().playing = true;
    window.range_maximum = 10000;
    // Each tick adds 75 frames (one second); 9075 / 75 = 121 s, shown as 02:01.
    window.position = 9000;
    player_timer_tick(window);
    EXPECT_EQ(window.position, 9075);
    EXPECT_EQ(window.status[1], "<43>1 (02:01)");
    EXPECT_TRUE(transport->snapshot().empty());

    // 9851 + 75 = 9926 passes 10000 - 75 = 9925, so this tick stops playback on every listed drive
    // in table order.
    window.position = 9851;  // 9926 > 10000 - 75
    player_timer_tick(window);
    const auto requests = transport->snapshot();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].address, (DriveAddress{0, 0, 0}));
    EXPECT_EQ(requests[1].address, (DriveAddress{1, 0, 0}));
    EXPECT_EQ(requests[0].cdb[0], 0x4E);
    EXPECT_FALSE(player_state().playing);

    // Paused or stopped: the timer does nothing.
    window.calls.clear();
    player_timer_tick(window);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(PlayerTest, ScrollBarMovesAndPlaysFromThePlayStart) {
    player_state().current_track = 1;
    player_state().playing = true;
    player_state().play_start_lba = 10000;
    // Line moves are 375 frames (five seconds), page moves 75; a move that would reach below one
    // step leaves the position and sends nothing, as the rows at 375 and 75 show.
    struct Row {
        ScrollCode code;
        int before, thumb, after;
        bool sends;
    } rows[] = {
        {ScrollCode::line_left, 1000, 0, 625, true},   {ScrollCode::line_left, 375, 0, 375, false},
        {ScrollCode::line_right, 1000, 0, 1375, true}, {ScrollCode::page_left, 1000, 0, 925, true},
        {ScrollCode::page_left, 75, 0, 75, false},     {ScrollCode::page_right, 1000, 0, 1075, true},
        {ScrollCode::thumb_position, 1000, 4242, 4242, true}, {ScrollCode::thumb_track, 1000, 4242, 1000, false},
    };
    for (const Row& row : rows) {
        window.position = row.before;
        const size_t sent = transport->snapshot().size();
        player_scroll(window, kDrive, row.code, row.thumb);
        EXPECT_EQ(window.position, row.after) << static_cast<int>(row.code);
        ASSERT_EQ(transport->snapshot().size(), sent + (row.sends ? 1 : 0));
        if (row.sends) {
            const auto cdb = last_cdb();
            // The LBA is the big-endian value in CDB bytes 2 to 5, and it must equal the play
            // start plus the new position.
            const uint32_t lba = uint32_t{cdb[2]} << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
            EXPECT_EQ(lba, 10000u + static_cast<uint32_t>(row.after));
            // 0x20 is the low byte of 0x4E20.
            EXPECT_EQ(cdb[9], 0x20);  // 20000 frames: the whole track
        }
    }
    player_state().paused = true;
    const size_t sent = transport->snapshot().size();
    // While paused, a scroll sends nothing.
    player_scroll(window, kDrive, ScrollCode::line_right, 0);
    EXPECT_EQ(transport->snapshot().size(), sent);
}

TEST_F(PlayerTest, EjectReturnsWhateverTheDriveAnswersAndBlankSetsThePendingFlag) {
    fail_every_request();
    // The eject result is not checked; only the failure to blank, with no pending flag set, is.
    eject_disc(kDrive);
    EXPECT_FALSE(blank_disc(kDrive).ok());
    EXPECT_EQ(erase_pending(), 0);
    transport->answer = nullptr;
    EXPECT_TRUE(blank_disc(kDrive).ok());
    // Only a blank the drive accepted sets the pending-erase flag.
    EXPECT_EQ(erase_pending(), 1);
    EXPECT_TRUE(test_unit_ready(kDrive));
}

TEST_F(PlayerTest, CurrentDriveAddressOnlyForAListedDrive) {
    window.drive_index = 1;
    EXPECT_EQ(current_drive_address(window), (DriveAddress{1, 0, 0}));
    window.drive_index = -1;
    // An index of -1 or one past the last listed drive gives no address.
    EXPECT_FALSE(current_drive_address(window));
    window.drive_index = 2;
    EXPECT_FALSE(current_drive_address(window));
}

}  // namespace
}  // namespace quillon
