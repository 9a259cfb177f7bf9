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
#include "burn/image_job.h"
#include "rip/offset_finder.h"
#include "rip/rip_job.h"
#include "rip_fakes.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/accuraterip_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// Track 1: LBA 0-1199, track 2: 1200-1999, track 3: 2000-2039.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{1200}, {800}, {40}};
// Drive 0 has read offset +6; drives 1 and 2 flaky and C2 sectors in track 2;
// drive 3 read offset -1200.
const char* const kDrives[] = {"offset=+6", "flaky=1300-1301,c2=1500", "flaky=1300-1301,c2=1500", "offset=-1200"};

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
        // The database knows the disc, with records made from its true audio.
        server = new test::AccurateRipServer;
        load_disc(0);
        const DiscLayout layout = disc_layout(track_table());
        server->serve_disc(accuraterip_ids(layout), test::dbar_from_image(layout, *bin, 5));
        write_setting("AccurateRip", "Server", server->base_url());
    }
    static void TearDownTestSuite() {
        test::stop_virtual_drive_layer();
        delete server;
        delete bin;
    }

    // The AccurateRip verdict of each track of the last rip.
    std::vector<ArResult> verdicts() const {
        std::vector<ArResult> out;
        if (!window.reports.empty())
            for (const RipTrackReport& t : window.reports.back().tracks) out.push_back(t.match.result);
        return out;
    }

    void SetUp() override {
        ASSERT_TRUE(started);
        out_dir = test::make_temp_dir("out");
        store_extraction_settings({false, kDefaultRetries});
    }

    static const DriveEntry& drive(int n) {
        return drive_table().drives[drive_table().drives.size() - std::size(kDrives) + static_cast<size_t>(n)];
    }

    // Reads the table of contents of drive n into the track table.
    static void load_disc(int n) {
        test::NullDriveWindow drive_window;
        track_table().clear();
        EXPECT_TRUE(read_toc(drive_window, drive(n).address));
    }

    // The database's record of the disc as its true audio gives it: the
    // sector-450 sum of each track long enough (the other sums are not
    // needed here).
    static DbarRecord disc_record() {
        DbarRecord record;
        int first = 0;
        for (const vdrive::AudioTrackSpec& t : kTracks) {
            DbarTrack entry;
            entry.confidence = 5;
            if (t.frames > kArFrame450)
                entry.frame450 = frame450_sum(std::span<const uint8_t>(*bin).subspan(
                    static_cast<size_t>(first + kArFrame450) * kBytesPerFrame, kBytesPerFrame));
            record.tracks.push_back(entry);
            first += t.frames;
        }
        return record;
    }

    // Rips every track of drive n to WAV as the window does; returns the
    // audio of each file and records the reading's reports.
    std::vector<Bytes> rip(int n) {
        load_disc(n);
        window.drive = drive_table().count() - static_cast<int>(std::size(kDrives)) + n;
        reports.clear();
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir);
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
    static inline test::AccurateRipServer* server = nullptr;
    std::string out_dir;
    test::FakeRipWindow window;
    std::atomic<uint8_t> stop{0};
    std::map<int, TrackReadReport> reports;
};

TEST_F(VerifiedRip, DriveWithAReadOffsetGivesTheDiscOnlyOnceTheOffsetIsStored) {
    std::vector<Bytes> files = rip(0);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(files[1] == disc_track(1)) << "the drive's shifted audio";
    EXPECT_EQ(verdicts(), (std::vector<ArResult>{ArResult::not_accurate, ArResult::not_accurate, ArResult::not_accurate}));

    store_read_offset("QUILLON", "VIRTUAL CD-ROM", 6, kOffsetSourceUser, false);
    files = rip(0);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[0] == disc_track(0));
    EXPECT_TRUE(files[1] == disc_track(1));
    // The last 6 samples lie past the lead-out for this drive: silence.
    EXPECT_TRUE(files[2] == disc_track(2, 6));
    EXPECT_FALSE(reports.at(1).test_crc.has_value()) << "burst mode";
    EXPECT_EQ(verdicts(), (std::vector<ArResult>{ArResult::accurate, ArResult::accurate, ArResult::accurate}));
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
    EXPECT_TRUE(reports.at(0).secure);
    EXPECT_EQ(verdicts(), (std::vector<ArResult>{ArResult::accurate, ArResult::accurate, ArResult::accurate}));

    store_extraction_settings({false, kDefaultRetries});
    files = rip(2);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[0] == disc_track(0));
    EXPECT_FALSE(files[1] == disc_track(1));
    EXPECT_TRUE(reports.at(1).suspicious_lbas.empty());
    EXPECT_EQ(verdicts(), (std::vector<ArResult>{ArResult::accurate, ArResult::not_accurate, ArResult::accurate}));
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST_F(VerifiedRip, OffsetFinderFindsTheDrivesOffsetFromTheSector450Sums) {
    const std::vector<DbarRecord> records = {disc_record()};
    struct Case {
        int drive, offset;
    };
    for (const Case c : {Case{0, 6}, Case{3, -1200}, Case{1, 0}}) {
        load_disc(c.drive);
        const OffsetFinding found = find_read_offset(drive(c.drive).address, disc_layout(track_table()), records);
        EXPECT_EQ(found.status, OffsetFinderStatus::found) << "drive " << c.drive;
        EXPECT_EQ(found.offset, c.offset) << "drive " << c.drive;
        EXPECT_EQ(found.tracks_checked, 2);  // the third track is too short
        EXPECT_EQ(found.tracks_matched, 2);
    }
    // With the records from the test's database, as the dialog runs it.
    load_disc(0);
    const OffsetFinding looked_up = find_offset_with_database(drive(0).address, disc_layout(track_table()));
    EXPECT_EQ(looked_up.status, OffsetFinderStatus::found);
    EXPECT_EQ(looked_up.offset, 6);

    // Sums of another pressing match nowhere; no records, nothing to compare.
    std::vector<DbarRecord> other = records;
    for (DbarTrack& t : other[0].tracks) t.frame450 ^= 0x1234;
    load_disc(0);
    EXPECT_EQ(find_read_offset(drive(0).address, disc_layout(track_table()), other).status, OffsetFinderStatus::no_match);
    EXPECT_EQ(find_read_offset(drive(0).address, disc_layout(track_table()), {}).status, OffsetFinderStatus::no_records);
    // One track in the database: that one track decides.
    std::vector<DbarRecord> one = records;
    one[0].tracks[1].frame450 = 0;
    const OffsetFinding single = find_read_offset(drive(0).address, disc_layout(track_table()), one);
    EXPECT_EQ(single.status, OffsetFinderStatus::found);
    EXPECT_EQ(single.tracks_checked, 1);
    EXPECT_EQ(single.offset, 6);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

class QuietImageWindow : public burn::ImageWindow {
public:
    void set_sector_text(const std::string&) override {}
    void set_percent(int) override {}
    void set_retry_text(const std::string&) override {}
    void finished(const std::string& e) override { error = e; }
    std::string error;
};

TEST_F(VerifiedRip, ImageCopyCorrectsTheDrivesOffset) {
    load_disc(0);
    burn::ImageJob job;
    job.address = drive(0).address;
    job.chosen_path = out_dir + "/disc.bin";
    job.tracks = burn::image_tracks(track_table());
    job.sector_total = track_table().leadout - kLeadInFrames;
    auto window = std::make_shared<QuietImageWindow>();
    job.window = window;
    job.cancel = std::make_shared<std::atomic<uint8_t>>(0);
    AudioReadOptions options;
    options.offset = 6;
    job.read_options = [options](const DriveAddress&) { return options; };
    ASSERT_EQ(burn::run_image_job(job), burn::ImageOutcome::done) << window->error;
    Bytes expected = *bin;
    std::fill(expected.end() - 6 * 4, expected.end(), 0);  // past the lead-out for this drive
    EXPECT_TRUE(test::read_file(out_dir + "/disc.bin") == expected);
}

TEST(ImageRuns, AudioAndDataTracksReadApart) {
    const std::vector<burn::ImageTrack> tracks = {{150, 0}, {1150, 0}, {2150, 4}, {3150, 0}};
    const auto runs = burn::image_runs(tracks, 4000);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first_lba, 0);
    EXPECT_EQ(runs[0].end_lba, 2000);
    EXPECT_TRUE(runs[0].audio);
    EXPECT_EQ(runs[1].first_lba, 2000);
    EXPECT_EQ(runs[1].end_lba, 3000);
    EXPECT_FALSE(runs[1].audio);
    EXPECT_EQ(runs[2].end_lba, 4000);
}

}  // namespace
}  // namespace quillon
