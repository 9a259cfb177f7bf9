// Rips that give the disc's audio through the real drive-access manager and
// virtual drives: a drive with a read offset is corrected once its offset is
// stored, flaky sectors are settled in secure mode and kept in burst mode.
// The manager reads its drive list once per process, so this is its own
// program.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "core/app_paths.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "rip/rip_job.h"
#include "rip_fakes.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// Track 1: LBA 0-1199, track 2: 1200-1999, track 3: 2000-2039.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{1200}, {800}, {40}};
// Drive 0 has read offset +6; drives 1 and 2 flaky and C2 sectors in track 2.
const char* const kDrives[] = {"offset=+6", "flaky=1300-1301,c2=1500", "flaky=1300-1301,c2=1500"};

class VerifiedRip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        make_app_paths();
        const std::string dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", kTracks);
        bin = new Bytes(test::read_file(dir + "/disc.bin"));
        std::string list;
        for (const char* options : kDrives) list += "cue:" + cue + "," + options + ";";
        started = test::start_virtual_drive_layer(list);
    }
    static void TearDownTestSuite() {
        test::stop_virtual_drive_layer();
        delete bin;
    }

    void SetUp() override {
        ASSERT_TRUE(started);
        out_dir = test::make_temp_dir("out");
        store_extraction_settings({false, kDefaultRetries});
    }

    // Rips every track of drive n to WAV as the window does; returns the
    // audio of each file and records the reading's reports.
    std::vector<Bytes> rip(int n) {
        const int index = drive_table().count() - static_cast<int>(std::size(kDrives)) + n;
        test::NullDriveWindow drive_window;
        track_table().clear();
        EXPECT_TRUE(read_toc(drive_window, drive_table().drives[static_cast<size_t>(index)].address));
        window.drive = index;
        reports.clear();
        RipJobContext ctx;
        ctx.tracks = &track_table();
        ctx.drives = &drive_table();
        ctx.stop_flag = &stop;
        ctx.window = &window;
        ctx.subfolders = false;
        ctx.services = default_rip_services();
        ctx.services.output_folder = [this] { return out_dir; };
        ctx.on_track_read = [this](int track, const TrackReadReport& report) { reports[track] = report; };
        std::promise<int> done;
        auto finished = done.get_future();
        ctx.on_finished = [&done](int result) { done.set_value(result); };
        stop = 0;
        start_rip_job(RipFormat::wav, std::move(ctx));
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        std::vector<Bytes> files;
        for (int i = 0; i < track_table().count(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/%02d - %s.wav", i + 1, track_table().track(i).title.c_str());
            const Bytes wav = test::read_file(out_dir + name);
            files.emplace_back(wav.size() >= 44 ? wav.begin() + 44 : wav.end(), wav.end());
        }
        return files;
    }

    static Bytes disc_track(int i, int silent_tail_samples = 0) {
        int first = 0;
        for (int t = 0; t < i; ++t) first += kTracks[static_cast<size_t>(t)].frames;
        const auto begin = bin->begin() + first * kBytesPerFrame;
        Bytes out(begin, begin + kTracks[static_cast<size_t>(i)].frames * kBytesPerFrame);
        std::fill(out.end() - silent_tail_samples * 4, out.end(), 0);
        return out;
    }

    static inline bool started = false;
    static inline Bytes* bin = nullptr;
    std::string out_dir;
    test::FakeRipWindow window;
    std::atomic<uint8_t> stop{0};
    std::map<int, TrackReadReport> reports;
};

TEST_F(VerifiedRip, DriveWithAReadOffsetGivesTheDiscOnlyOnceTheOffsetIsStored) {
    std::vector<Bytes> files = rip(0);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(files[1] == disc_track(1)) << "the drive's shifted audio";

    store_read_offset("QUILLON", "VIRTUAL CD-ROM", 6, kOffsetSourceUser, false);
    files = rip(0);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[0] == disc_track(0));
    EXPECT_TRUE(files[1] == disc_track(1));
    // The last 6 samples lie past the lead-out for this drive: silence.
    EXPECT_TRUE(files[2] == disc_track(2, 6));
    EXPECT_FALSE(reports.at(1).test_crc.has_value()) << "burst mode";
    write_setting(kOffsetsSection, read_offset_key("QUILLON", "VIRTUAL CD-ROM"), "");
}

TEST_F(VerifiedRip, SecureModeSettlesFlakySectorsAndBurstModeKeepsThem) {
    store_extraction_settings({true, kDefaultRetries});
    std::vector<Bytes> files = rip(1);
    ASSERT_EQ(files.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(files[static_cast<size_t>(i)] == disc_track(i)) << "track " << i + 1;
    EXPECT_EQ(reports.at(1).suspicious_lbas, (std::vector<int>{1300, 1301, 1500}));
    EXPECT_TRUE(reports.at(1).unrecoverable_lbas.empty());
    EXPECT_TRUE(reports.at(0).suspicious_lbas.empty());
    EXPECT_TRUE(reports.at(0).test_crc.has_value());

    store_extraction_settings({false, kDefaultRetries});
    files = rip(2);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[0] == disc_track(0));
    EXPECT_FALSE(files[1] == disc_track(1));
    EXPECT_TRUE(reports.at(1).suspicious_lbas.empty());
}

}  // namespace
}  // namespace quillon
