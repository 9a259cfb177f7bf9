// WAV rips from a virtual drive through the real drive-access manager
// (libwnaspi32.so from the application folder): a generated disc image,
// marked tracks, the job started on its own thread as the window starts it.
// The manager reads its drive list once per process, so this is its own
// program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/rip_job.h"
#include "rip_fakes.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/temp_home.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::le32;
using test::read_file;

// Sectors per track: a long one, a 7-sector and a 25-sector track (tail
// mode), one of exactly 20 and one more with a pre-gap of 75 sectors. On the
// disc the pre-gap (INDEX 00 to 01) belongs to the track before it, which is
// therefore 95 sectors long.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{1000}, {7}, {25}, {20}, {150, 75}};
const std::vector<int> kTocLengths = {1000, 7, 25, 95, 150};
// The second drive cannot read this sector (60 sectors into track 5).
constexpr int kBadLba = 1000 + 7 + 25 + 95 + 60;

class RipE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        disc_dir = test::make_temp_dir("disc");
        cue = vdrive::write_audio_disc(disc_dir, "disc", kTracks);
        bin = read_file(disc_dir + "/disc.bin");
        const std::string drives =
            "cue:" + cue + ";cue:" + cue + ",bad=" + std::to_string(kBadLba) + "-" + std::to_string(kBadLba);
        started = test::start_virtual_drive_layer(drives);
    }
    static void TearDownTestSuite() { test::stop_virtual_drive_layer(); }

    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_GE(drive_table().count(), 2);
        out_dir = test::make_temp_dir("out");
        use_drive(0);
    }

    // Reads the table of contents of virtual drive n (0 good, 1 with the bad
    // sector) and selects it in the fake drive list; every track is marked.
    void use_drive(int n) {
        const int index = drive_table().count() - 2 + n;
        test::NullDriveWindow drive_window;
        track_table().clear();
        ASSERT_TRUE(read_toc(drive_window, drive_table().drives[static_cast<size_t>(index)].address));
        ASSERT_EQ(track_table().count(), static_cast<int>(kTracks.size()));
        window.drive = index;
    }

    // Starts the WAV job as the window does and waits for its end.
    void rip() {
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir);
        ctx.services.language_text = [](int n) { return "entry " + std::to_string(n); };
        std::promise<int> done;
        auto finished = done.get_future();
        ctx.on_finished = [&done](int result) { done.set_value(result); };
        stop = 0;
        start_rip_job(RipFormat::wav, std::move(ctx));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(finished.get(), 0);
    }

    int files_ending(const std::string& tail) const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(out_dir)) n += e.path().filename().string().ends_with(tail);
        return n;
    }
    int files_containing(const std::string& part) const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(out_dir))
            n += e.path().filename().string().find(part) != std::string::npos;
        return n;
    }
    std::string path(int i) const {
        char name[64];
        std::snprintf(name, sizeof name, "/%02d - %s.wav", i + 1, track_table().track(i).title.c_str());
        return out_dir + name;
    }

    // The bin file's bytes of the first `sectors` sectors of track i (the
    // bin file starts at address 0).
    static std::vector<uint8_t> bin_audio(int i, int sectors) {
        const size_t offset = static_cast<size_t>(track_table().track(i).start_lba()) * kBytesPerFrame;
        return std::vector<uint8_t>(bin.begin() + static_cast<long>(offset),
                                    bin.begin() + static_cast<long>(offset + static_cast<size_t>(sectors) * kBytesPerFrame));
    }

    // The file of track i: a consistent header and the first `sectors`
    // sectors of the track exactly.
    void expect_wav(int i, int sectors) {
        const auto bytes = read_file(path(i));
        const uint32_t data = static_cast<uint32_t>(sectors) * kBytesPerFrame;
        ASSERT_EQ(bytes.size(), 44u + data) << path(i);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(le32(bytes, 4), data + 36);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(bytes, 24), 44100u);
        EXPECT_EQ(le32(bytes, 40), data);
        // sox reads the same from the header.
        int status = 0;
        const std::string info = test::run_command("soxi '" + path(i) + "' 2>&1", status);
        EXPECT_EQ(status, 0) << info;
        for (const std::string part : {"Channels       : 2", "Sample Rate    : 44100", "Precision      : 16-bit",
                                       "Sample Encoding: 16-bit Signed Integer PCM"})
            EXPECT_NE(info.find(part), std::string::npos) << part << " in\n" << info;
        EXPECT_NE(info.find("= " + std::to_string(data / 4) + " samples"), std::string::npos) << info;
        const auto audio = bin_audio(i, sectors);
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + 44)) << "audio of track " << i + 1;
    }

    static inline std::string disc_dir, cue;
    static inline std::vector<uint8_t> bin;
    static inline bool started = false;
    std::string out_dir;
    std::atomic<uint8_t> stop{0};
    test::FakeRipWindow window;
};

TEST_F(RipE2e, EveryMarkedTrackEqualsItsBytesOfTheBinFile) {
    track_table().track(3).selected = 0;
    rip();
    EXPECT_TRUE(window.boxes.empty());
    for (int i : {0, 1, 2, 4}) {
        SCOPED_TRACE(i);
        expect_wav(i, kTocLengths[static_cast<size_t>(i)]);
        EXPECT_EQ(track_table().track(i).selected.load(), 0);
    }
    EXPECT_FALSE(fs::exists(path(3)));
    EXPECT_EQ(track_table().track(3).selected.load(), 0);
    // 1000 sectors reach 99 % at 990 and keep 99; the others jump from
    // below 99 straight to 100 with their last read.
    EXPECT_EQ(track_table().track(0).progress.load(), 99);
    EXPECT_EQ(track_table().track(1).progress.load(), 100);
    EXPECT_EQ(track_table().track(2).progress.load(), 100);
    EXPECT_EQ(track_table().track(3).progress.load(), 1);
}

TEST_F(RipE2e, StopAnsweredCancelKeepsTheFileExact) {
    bool asked = false;
    window.on_redraw = [&](int i) {
        if (i == 0 && !asked && track_table().track(0).progress.load() >= 50) {
            asked = true;
            stop = 1;
        }
    };
    window.answer = [](const test::BoxCall&) { return RipAnswer::cancel; };
    rip();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "entry 58");
    for (int i = 0; i < static_cast<int>(kTracks.size()); ++i) expect_wav(i, kTocLengths[static_cast<size_t>(i)]);
}

// A stopped track leaves nothing that looks finished: no file under its
// name, no temporary beside it.
TEST_F(RipE2e, StopAnsweredOkLeavesNoFileOfTheTrack) {
    window.on_redraw = [&](int i) {
        if (i == 0 && track_table().track(0).progress.load() == 50) stop = 1;
    };
    rip();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(path(0)));
    EXPECT_EQ(files_ending(".wav"), 0);
    EXPECT_EQ(files_containing(".quillon-tmp-"), 0);
    for (int i = 0; i < static_cast<int>(kTracks.size()); ++i) EXPECT_EQ(track_table().track(i).selected.load(), 1);
    EXPECT_FALSE(fs::exists(path(1)));
}

TEST_F(RipE2e, UnreadableSectorEndsTheJobWithEntry59) {
    use_drive(1);
    rip();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "entry 59");
    EXPECT_EQ(window.boxes[0].icon, RipIcon::error);
    for (int i = 0; i < 4; ++i) {
        expect_wav(i, kTocLengths[static_cast<size_t>(i)]);
        EXPECT_EQ(track_table().track(i).selected.load(), 0);
    }
    // The track that could not be read whole is not kept, and only the
    // finished tracks are in the folder.
    EXPECT_FALSE(fs::exists(path(4)));
    EXPECT_EQ(files_ending(".wav"), 4);
    EXPECT_EQ(files_containing(".quillon-tmp-"), 0);
    EXPECT_EQ(track_table().track(4).selected.load(), 1);
}

// bchunk ends a track where the next one's pre-gap begins (INDEX 00), while
// the disc's table of contents gives the pre-gap to the track before it: the
// track before a pre-gap is bchunk's audio followed by the pre-gap's sectors.
TEST_F(RipE2e, BchunkGivesTheSameAudio) {
    rip();
    const std::string base = out_dir + "/peer";
    const std::string command = "bchunk -w '" + disc_dir + "/disc.bin' '" + cue + "' '" + base + "' >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << command;
    for (int i = 0; i < static_cast<int>(kTracks.size()); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.wav", i + 1);
        const auto peer = read_file(base + name);
        const auto ours = read_file(path(i));
        ASSERT_GE(peer.size(), 44u) << base + name;
        ASSERT_EQ(std::string(peer.begin() + 36, peer.begin() + 40), "data");
        const size_t next = static_cast<size_t>(i) + 1;
        const uint32_t pregap = next < kTracks.size() ? static_cast<uint32_t>(kTracks[next].pregap_frames) : 0;
        EXPECT_EQ(le32(peer, 40) + pregap * kBytesPerFrame, le32(ours, 40));
        ASSERT_EQ(ours.size(), peer.size() + pregap * kBytesPerFrame);
        EXPECT_TRUE(std::equal(peer.begin() + 44, peer.end(), ours.begin() + 44)) << "track " << i + 1;
    }
}

}  // namespace
}  // namespace quillon
