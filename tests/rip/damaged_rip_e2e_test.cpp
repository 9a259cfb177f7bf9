// Rips of damaged discs through the real drive-access manager and virtual
// drives, one table of damage patterns in secure and burst mode: unreadable
// sectors (also where the drive refuses the whole block), flaky sectors (also
// under a read cache), sectors that never read the same, C2-flagged sectors
// (also flags that persist), a long scratch, and damage that falls on silence.
// Each rip is checked against the disc's audio outside the damage, its log's
// lines, and which tracks it counts as damaged. The AccurateRip records are
// the disc's own sums. The manager reads its drive list once per process, so
// this is its own program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/app_paths.h"
#include "core/language.h"
#include "core/read_offset.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "rip/rip_job.h"
#include "rip_fakes.h"
#include "tests/rip/null_drive_window.h"
#include "tests/support/accuraterip_records.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"
#include "verify/rip_report.h"

namespace quillon {
namespace {

using Bytes = std::vector<uint8_t>;

// Track 1: LBA 0-1199, track 2: 1200-2999 (silent from 2500 to 2599),
// track 3: 3000-3299.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{1200}, {1800}, {300}};
constexpr int kSilenceFirst = 2500, kSilenceEnd = 2600;

struct Case {
    const char* name;
    const char* options;                 // the drive's damage
    std::set<int> damage;                // sectors a secure rip may get wrong
    std::string unrecoverable;           // the log's line for track 2 in secure mode
    std::string suspicious;              // the same
    bool damaged;                        // secure mode counts track 2 as damaged
    bool burst_stops;                    // a burst rip stops at track 2
};

std::set<int> range(int first, int last) {
    std::set<int> s;
    for (int i = first; i <= last; ++i) s.insert(i);
    return s;
}

const Case kCases[] = {
    {"unreadable", "bad=1300-1305", range(1300, 1305), "6 (00:17.25-00:17.30)", "6 (00:17.25-00:17.30)", true, true},
    {"whole block refused", "bad=1300-1305,blockerror=1", range(1300, 1305), "6 (00:17.25-00:17.30)",
     "6 (00:17.25-00:17.30)", true, true},
    {"flaky", "flaky=1300-1301", {}, "none", "2 (00:17.25-00:17.26)", false, false},
    {"flaky under a cache", "flaky=1300-1301+1310,cache=500", {}, "none", "3 (00:17.25-00:17.26, 00:17.35)", false,
     false},
    {"never the same", "unstable=1300", {1300}, "1 (00:17.25)", "1 (00:17.25)", true, false},
    // Flags that clear after a read, and flags that persist.
    {"C2", "c2=1300-1301,c2stuck=1320", {1320}, "none", "3 (00:17.25-00:17.26, 00:17.45)", false, false},
    {"long scratch", "bad=1400-1799", range(1400, 1799), "400 (00:18.50-00:23.74)", "400 (00:18.50-00:23.74)", true,
     true},
    {"damage on silence", "bad=2520-2529", {}, "10 (00:33.45-00:33.54)", "10 (00:33.45-00:33.54)", false, true},
};

class DamagedRip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        make_app_paths();
        load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
        const std::string dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", kTracks, [](int track, size_t at) {
            const int first = track == 0 ? 0 : track == 1 ? 1200 : 3000;
            const int lba = first + static_cast<int>(at / kBytesPerFrame);
            return lba >= kSilenceFirst && lba < kSilenceEnd ? uint8_t{0} : vdrive::default_sample(track, at);
        });
        bin = new Bytes(test::read_file(dir + "/disc.bin"));
        // One drive per case (a virtual adapter has eight targets).
        static_assert(std::size(kCases) <= 8);
        std::string list;
        for (const Case& c : kCases) list += "cue:" + cue + "," + c.options + ";";
        started = test::start_virtual_drive_layer(list);
        // The drive reads without an offset, and the user said so.
        store_read_offset("QUILLON", "VIRTUAL CD-ROM", 0, kOffsetSourceUser, false);
    }
    static void TearDownTestSuite() {
        test::stop_virtual_drive_layer();
        delete bin;
    }

    struct Rip {
        std::vector<Bytes> files;   // the audio of each track's file, empty when none
        std::string log;
        RipReport report;
        std::vector<test::BoxCall> boxes;
        std::vector<std::string> events;
    };

    // Rips every track of drive n to WAV.
    static Rip rip(int n, bool secure) {
        store_extraction_settings({secure, kDefaultRetries});
        const int index = drive_table().count() - static_cast<int>(std::size(kCases)) + n;
        test::NullDriveWindow drive_window;
        track_table().clear();
        EXPECT_TRUE(read_toc(drive_window, drive_table().drives[static_cast<size_t>(index)].address));
        for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected.store(1);
        const std::string out = test::make_temp_dir("out");
        test::FakeRipWindow window;
        window.drive = index;
        window.album_text = "Damaged";
        std::atomic<uint8_t> stop{0};
        RipJobContext ctx = test::window_rip_context(stop, window, out + "/");
        const ArLookup records{ArLookupStatus::found,
                               test::dbar_records_from_image(disc_layout(track_table()), *bin)};
        ctx.services.accuraterip_lookup = [records](const DiscIds&) { return records; };
        rip_wav_mp3_thread(ctx);

        Rip r;
        for (int i = 0; i < track_table().count(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/%02d - %s.wav", i + 1, track_table().track(i).title.c_str());
            const Bytes wav = test::read_file(out + name);
            r.files.emplace_back(wav.size() >= 44 ? wav.begin() + 44 : wav.end(), wav.end());
        }
        for (const auto& f : std::filesystem::directory_iterator(out)) {
            if (f.path().extension() == ".log") {
                const Bytes log = test::read_file(f.path().string());
                r.log.assign(log.begin(), log.end());
            }
        }
        if (!window.reports.empty()) r.report = window.reports.back();
        r.boxes = window.boxes;
        r.events = window.events;
        return r;
    }

    static Bytes disc_track(int i) {
        const int first = i == 0 ? 0 : i == 1 ? 1200 : 3000;
        const auto begin = bin->begin() + first * kBytesPerFrame;
        return Bytes(begin, begin + kTracks[static_cast<size_t>(i)].frames * kBytesPerFrame);
    }

    // The sectors of track 2's file that differ from the disc.
    static std::set<int> differing(const Bytes& file) {
        std::set<int> out;
        const Bytes disc = disc_track(1);
        for (int s = 0; s < kTracks[1].frames && size_t(s + 1) * kBytesPerFrame <= file.size(); ++s)
            if (!std::equal(file.begin() + s * kBytesPerFrame, file.begin() + (s + 1) * kBytesPerFrame,
                            disc.begin() + s * kBytesPerFrame))
                out.insert(1200 + s);
        return out;
    }

    static std::vector<int> damaged_tracks(const RipReport& report) {
        std::vector<int> out;
        for (const RipTrackReport& t : report.tracks)
            if (track_damaged(t)) out.push_back(t.index + 1);
        return out;
    }

    static inline bool started = false;
    static inline Bytes* bin = nullptr;
};

bool has_line(const std::string& log, const std::string& line) {
    return log.find("\n" + line + "\n") != std::string::npos;
}

TEST_F(DamagedRip, SecureModeGoesOnThroughDamageAndTheLogSaysWhere) {
    ASSERT_TRUE(started);
    for (int n = 0; n < static_cast<int>(std::size(kCases)); ++n) {
        const Case& c = kCases[n];
        SCOPED_TRACE(c.name);
        const Rip r = rip(n, true);
        EXPECT_TRUE(r.boxes.empty()) << r.boxes.front().text;
        ASSERT_EQ(r.files.size(), 3u);
        // Every track written whole; tracks 1 and 3 exact, track 2 exact
        // outside the damage.
        EXPECT_TRUE(r.files[0] == disc_track(0));
        EXPECT_TRUE(r.files[2] == disc_track(2));
        ASSERT_EQ(r.files[1].size(), disc_track(1).size());
        for (const int s : differing(r.files[1])) EXPECT_TRUE(c.damage.count(s)) << "sector " << s;
        // Unreadable sectors are silence.
        if (std::string(c.options).starts_with("bad=")) {
            for (const int s : c.damage) {
                EXPECT_TRUE(std::all_of(r.files[1].begin() + (s - 1200) * kBytesPerFrame,
                                        r.files[1].begin() + (s - 1199) * kBytesPerFrame,
                                        [](uint8_t b) { return b == 0; }))
                    << "sector " << s;
            }
        }

        EXPECT_TRUE(has_line(r.log, "Read mode: Secure (read once and proven by AccurateRip, else every sector read "
                                    "at least twice, up to 16 retries)"))
            << r.log;
        const size_t track2 = r.log.find("\nTrack 2\n");
        const size_t track3 = r.log.find("\nTrack 3\n");
        ASSERT_NE(track2, std::string::npos);
        const std::string entry = r.log.substr(track2, track3 - track2 + 1);
        EXPECT_TRUE(has_line(entry, "  Unrecoverable sectors: " + c.unrecoverable)) << entry;
        EXPECT_TRUE(has_line(entry, "  Suspicious sectors: " + c.suspicious)) << entry;
        EXPECT_NE(entry.find("\n  Re-reads: "), std::string::npos);
        EXPECT_EQ(damaged_tracks(r.report), c.damaged ? std::vector<int>{2} : std::vector<int>{});
        if (c.damaged) {
            const std::string count = c.unrecoverable.substr(0, c.unrecoverable.find(' '));
            const std::string times = c.unrecoverable.substr(c.unrecoverable.find('(') + 1,
                                                             c.unrecoverable.size() - c.unrecoverable.find('(') - 2);
            EXPECT_TRUE(has_line(entry, "  Status: Copy finished with errors")) << entry;
            EXPECT_TRUE(has_line(entry, "  Verdict: Copy finished with errors: " + count + " unrecoverable sector" +
                                            (count == "1" ? "" : "s") + " at " + times))
                << entry;
            EXPECT_NE(r.log.find("\nSummary: 2 of 3 tracks accurately ripped, 1 not accurate; " + count +
                                 " unrecoverable sector" + (count == "1" ? "" : "s") + " in track 2\n"),
                      std::string::npos)
                << r.log;
        } else {
            // Settled, or the damage fell on silence: AccurateRip proves the
            // track all the same (except where the C2 flags never cleared).
            const bool proven = c.damage.empty();
            EXPECT_EQ(r.report.tracks.at(1).match.result == ArResult::accurate, proven);
            if (proven) {
                EXPECT_TRUE(has_line(r.log, "Summary: All tracks accurately ripped")) << r.log;
            }
        }
        // Tracks 1 and 3 proven by their one read.
        EXPECT_TRUE(has_line(r.log.substr(0, track2), "  Read: once, proven by AccurateRip"));
    }
}

TEST_F(DamagedRip, BurstModeStopsAtAnUnreadableSectorAndKeepsOtherDamage) {
    ASSERT_TRUE(started);
    for (int n = 0; n < static_cast<int>(std::size(kCases)); ++n) {
        const Case& c = kCases[n];
        SCOPED_TRACE(c.name);
        const Rip r = rip(n, false);
        ASSERT_EQ(r.files.size(), 3u);
        EXPECT_TRUE(r.files[0] == disc_track(0));
        EXPECT_TRUE(has_line(r.log, "Read mode: Burst")) << r.log;
        if (c.burst_stops) {
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].text, "Read error: the drive could not read the disc. Ripping has been stopped.");
            EXPECT_TRUE(r.files[1].empty());
            EXPECT_TRUE(r.files[2].empty());
            EXPECT_NE(r.log.find("\nSummary: Rip ended by an error; "), std::string::npos) << r.log;
        } else {
            EXPECT_TRUE(r.boxes.empty());
            EXPECT_TRUE(r.files[2] == disc_track(2));
            ASSERT_EQ(r.files[1].size(), disc_track(1).size());
            // One read each: the damaged sectors kept as read.
            EXPECT_FALSE(differing(r.files[1]).empty());
            for (const int s : differing(r.files[1])) EXPECT_TRUE(s >= 1300 && s <= 1320) << "sector " << s;
            EXPECT_TRUE(damaged_tracks(r.report).empty());
        }
    }
}

TEST_F(DamagedRip, ReReadsShowInTheStatusBarAndALongScratchTakesFewOfThem) {
    ASSERT_TRUE(started);
    const Rip unreadable = rip(0, true);
    bool shown = false;
    for (const std::string& e : unreadable.events)
        shown = shown || e.starts_with("status 1 Re-reading track 2, sector 00:17.");
    EXPECT_TRUE(shown);
    EXPECT_EQ(unreadable.events.back(), "job_finished");
    // A 400-sector scratch: only its two edges are re-read, Retries times each.
    const Rip scratch = rip(6, true);
    ASSERT_EQ(scratch.report.tracks.size(), 3u);
    EXPECT_EQ(scratch.report.tracks[1].rereads, 2 * kDefaultRetries);
}

}  // namespace
}  // namespace quillon
