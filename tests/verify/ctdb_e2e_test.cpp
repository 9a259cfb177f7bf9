// Rips through the real drive-access manager and virtual drives, checked
// against a CUETools database the test runs on 127.0.0.1, whose entries
// carry CRCs computed here straight from the disc image (not by the
// program): the request and the TOC id, every track's verdict and
// confidence, a track no entry holds, a disc the database does not know, a
// drive whose read offset differs, a rip of part of the disc, and secure
// mode keeping a track the database proves. The manager reads its drive list
// once per process, so this is its own program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "core/app_paths.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "drive/discovery.h"
#include "drive/drive_state.h"
#include "drive/scsi.h"
#include "drive/toc.h"
#include "rip/rip_job.h"
#include "tests/rip/null_drive_window.h"
#include "tests/rip/rip_fakes.h"
#include "tests/support/accuraterip_server.h"
#include "tests/support/ctdb_server.h"
#include "tests/support/read_counter.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"
#include "verify/ctdb.h"
#include "verify/lookup.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Track lengths in sectors: tracks start at 0, 900 and 1200, and the disc ends at 1650, as the TOC
// in the query shows.
const std::vector<vdrive::AudioTrackSpec> kTracks = {{900}, {300}, {450}};
// Drive 0 reads the disc as it is; drive 1 with a read offset of +6 samples.
const char* const kDrives[] = {"", ",offset=+6"};

using test::CountingTransport;

// The disc image and the virtual drives are set up once for the suite. Each test gets new local
// AccurateRip and CTDB servers, an output folder, and settings pointing at those servers.
class CtdbE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        make_app_paths();
        const std::string dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", kTracks);
        // The raw image is kept for the whole suite so CRCs can be computed from it without going
        // through the rip.
        bin = new Bytes(test::read_file(dir + "/disc.bin"));
        std::string list;
        // One drive spec per kDrives entry, each the cue path plus its options and ending in ';'.
        for (const char* options : kDrives) list += "cue:" + cue + options + ";";
        // SetUp asserts on this, so a failed start fails each test instead of crashing later.
        started = test::start_virtual_drive_layer(list);
    }
    static void TearDownTestSuite() {
        test::stop_virtual_drive_layer();
        delete bin;
    }

    void SetUp() override {
        ASSERT_TRUE(started);
        out_dir = test::make_temp_dir("out");
        // AccurateRip does not know the disc: every verdict is the CTDB's.
        write_setting("AccurateRip", "Server", ar.base_url());
        // Removing the cache folder keeps an earlier test's AccurateRip answer from being reused.
        fs::remove_all(accuraterip_settings().cache_folder);
        write_setting("CTDB", "Server", ctdb.base_url());
        // Secure mode is off by default; the secure-mode test switches it on and restores it.
        store_extraction_settings({false, kDefaultRetries});
        window.album_text = "Album";
        window.artist_text = "Band";
        use_drive(0);
        // The database's rips of this disc, from the image itself.
        starts = {0, 900 * 588, 1200 * 588};
        truth = test::ctdb_direct_crcs(*bin, starts);
    }

    void use_drive(int n) {
        // The virtual drives are the last entries of the drive table, so drive n is counted back
        // from its end.
        drive = drive_table().count() - static_cast<int>(std::size(kDrives)) + n;
        test::NullDriveWindow drive_window;
        track_table().clear();
        // Reading the TOC fills track_table(), which disc_layout then turns into the layout used
        // for the TOC text and the ids.
        ASSERT_TRUE(read_toc(drive_window, drive_table().drives[static_cast<size_t>(drive)].address));
        window.drive = drive;
        layout = disc_layout(track_table());
    }

    // Two entries: the disc as it is (5 submissions) and a rip whose track
    // 2 differs (2 submissions).
    std::vector<test::CtdbTestEntry> entries() const {
        test::CtdbTestEntry good;
        good.id = "100";
        good.crc32 = truth.disc;
        good.confidence = 5;
        good.track_crcs = truth.tracks;
        good.toc = ctdb_toc_text(layout);
        test::CtdbTestEntry other = good;
        other.id = "101";
        // The second entry differs only in its disc CRC and track 2's CRC, so tracks 1 and 3 are
        // held by both entries.
        other.crc32 = truth.disc ^ 0x55;
        other.confidence = 2;
        other.track_crcs[1] ^= 0x1000;
        other.npar = 8;
        other.syndrome = "t8QZhJ3lAyZZZkSjASM7xA==";
        return {good, other};
    }

    // Rips the tracks `only` (every track when empty) to WAV as the window
    // starts a job; returns the report the window was shown.
    RipReport rip(const std::set<int>& only = {}) {
        // A track is selected when `only` is empty or holds its index.
        for (int i = 0; i < track_table().count(); ++i) track_table().track(i).selected = only.empty() || only.count(i);
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir);
        std::promise<int> done;
        auto finished = done.get_future();
        // The job reports its result through the promise, so the test can wait with a timeout
        // rather than indefinitely.
        ctx.on_finished = [&done](int result) { done.set_value(result); };
        window.reports.clear();
        start_rip_job(RipFormat::wav, std::move(ctx));
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(window.reports.size(), 1u);
        // Returns an empty report when the window got none, after the expectation above has
        // already failed.
        return window.reports.empty() ? RipReport{} : window.reports.back();
    }

    std::vector<std::string> log_lines() const {
        // The log is named after the album text set in SetUp.
        std::ifstream in(out_dir + "/Album.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The value after "<key>: " on the first line starting with `key` after line `from`.
    static std::string field(const std::vector<std::string>& lines, const std::string& key, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i) {
            const size_t at = lines[i].find_first_not_of(' ');
            // Leading spaces are skipped and the key must be followed by ": ". "CTDB: x" matches
            // the key "CTDB", but "CTDB CRC: y" does not, since "CTDB C" differs from "CTDB: ".
            if (at != std::string::npos && lines[i].compare(at, key.size() + 2, key + ": ") == 0)
                return lines[i].substr(at + key.size() + 2);
        }
        // A marker rather than an empty string, so a missing field shows up in the failure
        // message.
        return "<missing " + key + ">";
    }
    static size_t line_of(const std::vector<std::string>& lines, const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return i;
        // When the text is not found, lines.size() is returned, so field then searches nothing and
        // reports the key missing.
        return lines.size();
    }
    std::string track_field(const std::string& key, int track) const {
        const std::vector<std::string> log = log_lines();
        // The search starts at the "Track N" heading, so the first match is that track's field, or
        // a later track's if this one lacks it.
        return field(log, key, line_of(log, "Track " + std::to_string(track)));
    }

    // Static members are shared by every test and set only in SetUpTestSuite.
    static inline bool started = false;
    static inline Bytes* bin = nullptr;
    test::AccurateRipServer ar;
    test::CtdbServer ctdb;
    std::string out_dir;
    test::FakeRipWindow window;
    std::atomic<uint8_t> stop{0};
    int drive = 0;
    DiscLayout layout;
    std::vector<int64_t> starts;
    test::CtdbDirectCrcs truth;
};

TEST_F(CtdbE2e, EveryTrackAccurateWithItsConfidenceAndTheLogSaysSo) {
    ctdb.serve_toc(ctdb_toc_text(layout), test::ctdb_answer(entries()));
    const RipReport report = rip();
    ASSERT_EQ(report.tracks.size(), 3u);

    ASSERT_EQ(ctdb.queries().size(), 1u);
    const auto query = ctdb.queries()[0];
    // The track starts and the disc end in sectors, from kTracks.
    EXPECT_EQ(query.find("toc")->second, "0:900:1200:1650");
    EXPECT_EQ(query.find("version")->second, "3");
    EXPECT_EQ(query.find("fuzzy")->second, "1");
    EXPECT_EQ(ctdb.user_agents()[0], "Quillon 1.9 (Linux)");

    // Tracks 1 and 3 match both entries (5 + 2 = 7); track 2 matches only the first (5).
    const int confidence[] = {7, 5, 7};
    for (int i = 0; i < 3; ++i) {
        const CtdbMatch& m = report.tracks[static_cast<size_t>(i)].ctdb;
        EXPECT_EQ(m.result, CtdbResult::accurate) << i;
        EXPECT_EQ(m.confidence, confidence[i]);
        // The total is the submissions over both entries, 5 + 2.
        EXPECT_EQ(m.total, 7);
        EXPECT_EQ(m.offset, 0);
        EXPECT_EQ(m.crc, truth.tracks[static_cast<size_t>(i)]);
        EXPECT_EQ(track_field("CTDB", i + 1),
                  "Accurately ripped (confidence " + std::to_string(confidence[i]) + " of 7)");
        EXPECT_EQ(track_field("CTDB CRC", i + 1), test::ctdb_hex(truth.tracks[static_cast<size_t>(i)]));
        EXPECT_EQ(track_field("Verdict", i + 1),
                  "Accurately ripped by CTDB (confidence " + std::to_string(confidence[i]) + " of 7)");
    }
    const std::vector<std::string> log = log_lines();
    EXPECT_EQ(field(log, "CTDB TOC id"), ctdb_toc_id(layout));
    // The two entries from entries(), with 5 + 2 submissions.
    EXPECT_EQ(field(log, "CTDB lookup"), "found (2 entries, 7 submissions)");
    EXPECT_EQ(field(log, "CTDB disc CRC"), test::ctdb_hex(truth.disc));
    EXPECT_EQ(field(log, "CTDB disc"), "Accurately ripped (confidence 5 of 7) [" + test::ctdb_hex(truth.disc) + "]");
    EXPECT_EQ(field(log, "Summary"), "All tracks accurately ripped (by CTDB)");
    // The entries keep what repairing a rip needs.
    ASSERT_EQ(report.ctdb.entries.size(), 2u);
    EXPECT_EQ(report.ctdb.entries[0].syndrome.size(), 32u);
    EXPECT_EQ(report.ctdb.entries[0].parity_url, "http://p.cuetools.net/100");
}

TEST_F(CtdbE2e, ATrackNoEntryHoldsAndADiscTheDatabaseDoesNotKnow) {
    auto wrong = entries();
    // Track 3's CRC is changed in both entries, so no entry holds it.
    for (auto& e : wrong) e.track_crcs[2] ^= 0x10;
    ctdb.serve_toc(ctdb_toc_text(layout), test::ctdb_answer(wrong));
    RipReport report = rip();
    EXPECT_EQ(report.tracks[2].ctdb.result, CtdbResult::no_match);
    EXPECT_EQ(track_field("CTDB", 3), "No match (7 submissions)");
    EXPECT_EQ(track_field("Verdict", 3),
              "Not accurately ripped (the CTDB holds other CRCs: another pressing, or a read error)");
    EXPECT_EQ(field(log_lines(), "Summary"), "2 of 3 tracks accurately ripped (by CTDB), 1 not accurate");

    // A 404 reads as the disc being unknown, not as a failed lookup.
    ctdb.serve(ctdb_toc_text(layout), {404, "Not Found", "text/plain"});
    report = rip();
    for (const RipTrackReport& t : report.tracks) EXPECT_EQ(t.ctdb.result, CtdbResult::not_in_database);
    EXPECT_EQ(track_field("CTDB", 1), "not in the database");
    EXPECT_EQ(field(log_lines(), "CTDB lookup"), "disc not in the database");

    // Truncated XML with status 200 reads as a failed lookup rather than an unknown disc.
    ctdb.serve(ctdb_toc_text(layout), {200, "<ctdb><entry"});
    report = rip();
    EXPECT_EQ(report.tracks[0].ctdb.result, CtdbResult::lookup_failed);
    EXPECT_EQ(field(log_lines(), "CTDB lookup"), "failed (the server's answer is not well-formed XML)");

    write_setting("CTDB", "Enabled", "false");
    // The query count before the rip, so the next check shows that nothing was sent.
    const size_t asked = ctdb.queries().size();
    report = rip();
    EXPECT_EQ(ctdb.queries().size(), asked) << "switched off: nothing sent";
    EXPECT_EQ(field(log_lines(), "CTDB lookup"), "switched off");
    // Restored so that later tests in this process query the server again.
    write_setting("CTDB", "Enabled", "true");
}

TEST_F(CtdbE2e, ADriveWithAnotherReadOffsetStillMatchesAndTheOffsetIsReported) {
    // Drive 1 reads the same image with a +6 sample read offset.
    use_drive(1);
    ctdb.serve_toc(ctdb_toc_text(layout), test::ctdb_answer(entries()));
    const RipReport report = rip();
    ASSERT_EQ(report.tracks.size(), 3u);
    for (const RipTrackReport& t : report.tracks) {
        EXPECT_EQ(t.ctdb.result, CtdbResult::accurate) << t.index;
        EXPECT_EQ(t.ctdb.offset, 6) << "the drive's offset, not configured here";
    }
    EXPECT_EQ(report.ctdb.disc.result, CtdbResult::accurate);
    EXPECT_EQ(track_field("CTDB", 2),
              "Accurately ripped (confidence 5 of 7), with the read offset +6 samples from this rip's");
}

TEST_F(CtdbE2e, ARipOfPartOfTheDiscChecksTheTracksItRipped) {
    ctdb.serve_toc(ctdb_toc_text(layout), test::ctdb_answer(entries()));
    // Only index 1, the second track.
    const RipReport report = rip({1});
    ASSERT_EQ(report.tracks.size(), 1u);
    EXPECT_EQ(report.tracks[0].ctdb.result, CtdbResult::accurate);
    // Track 2 matches only the first entry, hence confidence 5.
    EXPECT_EQ(report.tracks[0].ctdb.confidence, 5);
    EXPECT_EQ(report.ctdb.disc.result, CtdbResult::not_checked);
    EXPECT_EQ(field(log_lines(), "CTDB disc"), "not checked (not every track was ripped whole)");
}

TEST_F(CtdbE2e, SecureModeKeepsATrackTheDatabaseProvesFromItsOneRead) {
    store_extraction_settings({true, kDefaultRetries});
    const auto identity = identify_drive(drive_table().drives[static_cast<size_t>(drive)].address);
    ASSERT_TRUE(identity);
    // A user read offset of 0 is stored for this drive model; it is cleared at the end by writing
    // an empty value.
    store_read_offset(identity->vendor, identity->product, 0, kOffsetSourceUser, false);
    ctdb.serve_toc(ctdb_toc_text(layout), test::ctdb_answer(entries()));

    const std::shared_ptr<ScsiTransport> manager = current_transport();
    auto counter = std::make_shared<CountingTransport>(manager);
    // The counting transport wraps the manager's transport for this rip only, and the manager's is
    // put back right after.
    set_transport(counter);
    const RipReport report = rip();
    set_transport(manager);
    ASSERT_EQ(report.tracks.size(), 3u);
    // In secure mode a track the CTDB proves keeps its single read, so no sector is read a second
    // time.
    EXPECT_EQ(counter->most_reads(1, 1649), 1) << "no sector read twice";
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(report.tracks[static_cast<size_t>(i)].proven_by_ctdb) << i;
        EXPECT_EQ(track_field("Read", i + 1), "once, proven by CTDB");
    }
    EXPECT_EQ(ctdb.queries().size(), 1u) << "one lookup for the disc";
    // Clears the stored offset and secure mode so later tests start from the defaults.
    write_setting(kOffsetsSection, read_offset_key(identity->vendor, identity->product), "");
    store_extraction_settings({false, kDefaultRetries});
}

}  // namespace
}  // namespace quillon
