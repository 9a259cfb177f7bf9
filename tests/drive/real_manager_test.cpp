// The drive layer over the real drive-access manager (libwnaspi32.so from the
// application folder) with virtual drives: start-up and scan, the table of
// contents of a generated disc, and its audio read back byte for byte. The
// manager reads its drive list once per process, so this is its own program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/commands.h"
#include "drive/drive_state.h"
#include "drive/disc_commands.h"
#include "drive/player.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "tests/drive/drive_fakes.h"
#include "tests/support/temp_home.h"
#include "vdrive/disc_image.h"

namespace quillon {
namespace {

using test::RecordingWindow;

// Three tracks of 300, 200 and 25 sectors.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{300}, {200}, {25}};

// All start-up work happens once per suite, so every test shares the started flag and the drive
// lines recorded then; each test asserts started first because a failed start leaves no virtual
// drives to index.
class RealManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", kTracks);
        // Two drives on the same image, the second answering asynchronously, then a drive with no
        // disc; the tests rely on this order through virtual_drive(0), (1) and (2).
        const std::string drives = "cue:" + cue + ";cue:" + cue + ",async=1;empty";
        // The variable and the library override must be in place before aspi_initialise, as the
        // manager takes its drive list only once per process.
        setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
        dynlib::set_override("WNASPI32.DLL", QUILLON_APP_DIR "/libwnaspi32.so");
        reset_drive_layer();
        RecordingWindow window;
        started = aspi_initialise(window);
        // Kept for the first test, which expects one window line per drive in the table.
        drive_lines = window.calls;
    }
    static void TearDownTestSuite() {
        dynlib::clear_overrides();
        reset_drive_layer();
    }

    // The virtual drives come after any real ones, in the order configured.
    const DriveEntry& virtual_drive(int n) {
        const auto& drives = drive_table().drives;
        // Counts back three from the end: with two real drives the table holds five and n = 0
        // gives index 2. With fewer than three entries the unsigned subtraction wraps and at()
        // throws.
        return drives.at(drives.size() - 3 + static_cast<size_t>(n));
    }

    static inline bool started = false;
    static inline std::vector<std::string> drive_lines;
    RecordingWindow window;
};

TEST_F(RealManager, StartsAndListsTheVirtualDrives) {
    ASSERT_TRUE(started);
    EXPECT_EQ(aspi_status_text(), "ASPI ok.");
    ASSERT_GE(drive_table().count(), 3);
    ASSERT_EQ(drive_lines.size(), static_cast<size_t>(drive_table().count()));
    // The address as host:target:lun with a one-digit target and lun, a space, then exactly 27
    // characters of drive text.
    const std::regex shape(R"(\d+:\d:\d .{27})");
    for (int n = 0; n < 3; ++n) {
        const DriveEntry& drive = virtual_drive(n);
        EXPECT_TRUE(std::regex_match(drive.text, shape)) << drive.text;
        const std::string prefix = std::to_string(drive.address.host_adapter) + ":" +
                                   std::to_string(drive.address.target) + ":" + std::to_string(drive.address.lun) + " ";
        // rfind from position 0 can only match at the start, so this checks that the text begins
        // with the drive's own address.
        EXPECT_EQ(drive.text.rfind(prefix, 0), 0u) << drive.text;
    }
}

TEST_F(RealManager, TableOfContentsOfTheGeneratedDisc) {
    ASSERT_TRUE(started);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n == 0 ? "synchronous drive" : "asynchronous drive");
        track_table().clear();
        ASSERT_TRUE(read_toc(window, virtual_drive(n).address));
        const TrackTable& table = track_table();
        ASSERT_EQ(table.count(), 3);
        // Starts are absolute frames including the 150-frame lead-in: 150, 150 + 300 = 450, 450 +
        // 200 = 650, and the lead-out 650 + 25 = 675.
        EXPECT_EQ(table.track(0).start, 150);
        EXPECT_EQ(table.track(1).start, 450);
        EXPECT_EQ(table.track(2).start, 650);
        EXPECT_EQ(table.track(2).length, 25);
        EXPECT_EQ(table.leadout, 675);
        // 675 frames at 75 per second is 9 seconds and 0 frames.
        EXPECT_EQ(table.total_time_text, "00:09.00");
    }
    track_table().clear();
    window.calls.clear();
    EXPECT_FALSE(read_toc(window, virtual_drive(2).address));  // no disc
    // With no disc the window gets nothing but the background switched on.
    EXPECT_EQ(window.calls, std::vector<std::string>{"background|on"});
}

TEST_F(RealManager, AudioReadsBackAsWrittenWithTheTailMode) {
    ASSERT_TRUE(started);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        for (int track = 0; track < 3; ++track) {
            // First LBAs of the tracks: 0, 300, and 300 + 200 = 500, the absolute starts less 150.
            const int first = track == 0 ? 0 : track == 1 ? 300 : 500;
            size_t offset = 0;
            bool same = true;
            RangeReadCallbacks callbacks;
            // offset counts bytes across the whole track, so each byte is checked against the
            // sample generated for that position; returning true keeps the read going.
            callbacks.consume = [&](std::span<const uint8_t> audio, int, int) {
                for (uint8_t byte : audio) same = same && byte == vdrive::default_sample(track, offset++);
                return true;
            };
            const auto result =
                read_sector_range(virtual_drive(n).address, first, kTracks[static_cast<size_t>(track)].frames,
                                  ReadFailureRule::end, callbacks);
            EXPECT_EQ(result.outcome, ReadOutcome::done);
            EXPECT_EQ(offset, static_cast<size_t>(kTracks[static_cast<size_t>(track)].frames) * kBytesPerFrame);
            EXPECT_TRUE(same) << "track " << track;
        }
    }
    // Past the lead-out the drive refuses, and a rip ends there.
    const auto beyond = read_sector_range(virtual_drive(0).address, 520, 10, ReadFailureRule::end, {});
    EXPECT_EQ(beyond.outcome, ReadOutcome::failed);
    // The manager's sense data reach the caller: LBA out of range.
    EXPECT_EQ(beyond.failure.describe(), "READ CD: ILLEGAL REQUEST (05/21/00)");
}

TEST_F(RealManager, PlayerCommandsAndReadiness) {
    ASSERT_TRUE(started);
    // The asynchronous drive; its table of contents is read into the shared track table before
    // track 1 is played.
    const DriveAddress drive = virtual_drive(1).address;
    track_table().clear();
    ASSERT_TRUE(read_toc(window, drive));
    play_track(window, drive, 1);
    EXPECT_TRUE(player_state().playing);
    stop_play(&window, drive);
    EXPECT_FALSE(player_state().playing);
    EXPECT_TRUE(test_unit_ready(drive));
    // The drive without a disc is not ready.
    EXPECT_FALSE(test_unit_ready(virtual_drive(2).address));
}

}  // namespace
}  // namespace quillon
