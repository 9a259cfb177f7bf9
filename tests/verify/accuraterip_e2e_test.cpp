// Rips through the real drive-access manager and virtual drives, checked
// against an AccurateRip database the test runs on 127.0.0.1 with records
// made from the disc's own audio: accurate, not accurate, not in the
// database, lookup failed; and the log beside the files read line by line as
// a tracker's user reads it. The manager reads its drive list once per
// process, so this is its own program.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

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
#include "tests/support/temp_home.h"
#include "tests/support/read_counter.h"
#include "tests/support/rip_job_context.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"
#include "verify/lookup.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::vector<vdrive::AudioTrackSpec> kTracks = {{900}, {300}, {450}};
// Drive 0 reads the disc as it is; drive 1 with a read offset of +6 samples;
// drive 2 has sectors that read differently each time in track 2; drive 3
// has them too, and a sector in track 3 read with C2 errors every other time.
const char* const kDrives[] = {"", ",offset=+6", ",flaky=1000-1001", ",flaky=1000-1001,c2=1300,seekms=0"};
constexpr int kC2Drive = 3;

using test::CountingTransport;
// Drive 3 (after those) holds the same audio as a CD-Extra: a second session
// with a data track follows it.
constexpr int kCdExtraDrive = static_cast<int>(std::size(kDrives));
constexpr int kDriveCount = kCdExtraDrive + 1;

class AccurateRipE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        make_app_paths();
        const std::string dir = test::make_temp_dir("disc");
        const std::string cue = vdrive::write_audio_disc(dir, "disc", kTracks);
        bin = new Bytes(test::read_file(dir + "/disc.bin"));
        std::string list;
        for (const char* options : kDrives) list += "cue:" + cue + options + ";";
        std::ofstream(dir + "/data.bin", std::ios::binary) << std::string(300 * 2352, '\x5A');
        std::ofstream(dir + "/extra.cue") << "REM SESSION 01\nFILE \"disc.bin\" BINARY\n"
                                             "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                             "  TRACK 02 AUDIO\n    INDEX 01 00:12:00\n"
                                             "  TRACK 03 AUDIO\n    INDEX 01 00:16:00\n"
                                             "REM SESSION 02\nFILE \"data.bin\" BINARY\n"
                                             "  TRACK 04 MODE1/2352\n    INDEX 01 00:00:00\n";
        list += "cue:" + dir + "/extra.cue;";
        started = test::start_virtual_drive_layer(list);
    }
    static void TearDownTestSuite() {
        test::stop_virtual_drive_layer();
        delete bin;
    }

    void SetUp() override {
        ASSERT_TRUE(started);
        out_dir = test::make_temp_dir("out");
        write_setting("AccurateRip", "Server", server.base_url());
        fs::remove_all(accuraterip_settings().cache_folder);
        store_extraction_settings({false, kDefaultRetries});
        window.album_text = "Ein Album: Teil 1";
        window.artist_text = "Band";
        use_drive(0);
    }

    void use_drive(int n) {
        drive = drive_table().count() - kDriveCount + n;
        test::NullDriveWindow drive_window;
        track_table().clear();
        ASSERT_TRUE(read_toc(drive_window, drive_table().drives[static_cast<size_t>(drive)].address));
        window.drive = drive;
        layout = disc_layout(track_table());
        ids = accuraterip_ids(layout);
    }

    // rip() with every READ CD counted.
    RipReport counted_rip(std::shared_ptr<CountingTransport>& counter) {
        const std::shared_ptr<ScsiTransport> manager = current_transport();
        counter = std::make_shared<CountingTransport>(manager);
        set_transport(counter);
        RipReport report = rip();
        set_transport(manager);
        return report;
    }

    // Rips every track to WAV as the window starts a job; returns the report
    // the window was shown.
    RipReport rip() {
        // Every audio track.
        for (int i = 0; i < track_table().count(); ++i)
            track_table().track(i).selected = (track_table().track(i).control & 4) == 0 ? 1 : 0;
        RipJobContext ctx = test::window_rip_context(stop, window, out_dir);
        std::promise<int> done;
        auto finished = done.get_future();
        ctx.on_finished = [&done](int result) { done.set_value(result); };
        window.reports.clear();
        start_rip_job(RipFormat::wav, std::move(ctx));
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(window.reports.size(), 1u);
        return window.reports.empty() ? RipReport{} : window.reports.back();
    }

    std::vector<std::string> log_lines() const {
        std::ifstream in(out_dir + "/Ein Album_ Teil 1.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The value after "<key>: " on the first line that starts with `key`
    // after line `from` (blanks before the key ignored).
    static std::string field(const std::vector<std::string>& lines, const std::string& key, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i) {
            const size_t at = lines[i].find_first_not_of(' ');
            if (at != std::string::npos && lines[i].compare(at, key.size() + 2, key + ": ") == 0)
                return lines[i].substr(at + key.size() + 2);
        }
        return "<missing " + key + ">";
    }
    static size_t line_of(const std::vector<std::string>& lines, const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return i;
        return lines.size();
    }
    std::string file_name(int i) const {
        char name[64];
        std::snprintf(name, sizeof name, "%02d - %s.wav", i + 1, track_table().track(i).title.c_str());
        return name;
    }
    std::string hex_crc_of_file(int i) const {
        const Bytes wav = test::read_file(out_dir + "/" + file_name(i));
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(crc32_z(0, wav.data() + 44, wav.size() - 44)));
        return text;
    }

    static inline bool started = false;
    static inline Bytes* bin = nullptr;
    test::AccurateRipServer server;
    std::string out_dir;
    test::FakeRipWindow window;
    std::atomic<uint8_t> stop{0};
    int drive = 0;
    DiscLayout layout;
    DiscIds ids;
};

TEST_F(AccurateRipE2e, ADiscWhoseRecordsComeFromItsOwnAudioIsAccurateAndTheLogSaysSoInFull) {
    server.serve_disc(ids, test::dbar_from_image(layout, *bin, 5));
    const RipReport report = rip();
    ASSERT_EQ(report.tracks.size(), 3u);
    for (const RipTrackReport& t : report.tracks) {
        EXPECT_EQ(t.match.result, ArResult::accurate) << t.index;
        EXPECT_TRUE(t.match.v1_match && t.match.v2_match);
    }
    ASSERT_EQ(server.paths(), std::vector<std::string>{"/accuraterip/" + dbar_path(ids)});
    EXPECT_EQ(server.user_agents().front(), "Quillon/1.9 ( http://quillon.example.org )");

    // The log, read as a tracker's user reads it.
    const std::vector<std::string> log = log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Quillon 1.9 rip log");
    EXPECT_EQ(field(log, "Date").size(), 19u);
    const auto identity = identify_drive(drive_table().drives[static_cast<size_t>(drive)].address);
    ASSERT_TRUE(identity);
    EXPECT_EQ(field(log, "Vendor"), identity->vendor);
    EXPECT_EQ(field(log, "Product"), identity->product);
    EXPECT_EQ(field(log, "Revision"), identity->revision);
    EXPECT_EQ(field(log, "Read offset"), "unknown");
    EXPECT_EQ(field(log, "Read mode"), "Burst");
    EXPECT_EQ(field(log, "Output format"), "WAV");
    const size_t toc = line_of(log, "Table of contents");
    ASSERT_LT(toc + 4, log.size());
    EXPECT_EQ(log[toc + 2], "      1  00:00.00  00:12.00             0         899");
    EXPECT_EQ(log[toc + 3], "      2  00:12.00  00:04.00           900        1199");
    EXPECT_EQ(log[toc + 4], "      3  00:16.00  00:06.00          1200        1649");
    std::string disc_id = dbar_name(ids);
    EXPECT_EQ(field(log, "AccurateRip disc id"), disc_id.substr(5, disc_id.size() - 9));
    EXPECT_EQ(field(log, "AccurateRip lookup"), "found");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const size_t at = line_of(log, "Track " + std::to_string(i + 1));
        ASSERT_LT(at, log.size());
        const RipTrackReport& t = report.tracks[static_cast<size_t>(i)];
        EXPECT_EQ(field(log, "File", at), file_name(i));
        EXPECT_NE(field(log, "Peak level", at).find(" %"), std::string::npos);
        EXPECT_EQ(field(log, "Copy CRC", at), hex_crc_of_file(i));
        char v1[64], v2[64];
        std::snprintf(v1, sizeof v1, "%08X (accurate, confidence 5 of 5)", t.v1);
        std::snprintf(v2, sizeof v2, "%08X (accurate, confidence 5 of 5)", t.v2);
        EXPECT_EQ(field(log, "AccurateRip v1", at), v1);
        EXPECT_EQ(field(log, "AccurateRip v2", at), v2);
        EXPECT_EQ(field(log, "AccurateRip result", at), "Accurately ripped (v2, confidence 5 of 5)");
        EXPECT_EQ(field(log, "Status", at), "Copy finished");
    }
    EXPECT_EQ(field(log, "Summary"), "All tracks accurately ripped");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "End of log");
    EXPECT_EQ(log.back().substr(0, 24), "Log checksum (SHA-256): ");
    EXPECT_NE(std::find(log.begin(), log.end(), "  Verdict: Accurately ripped (confidence 5 of 5)"), log.end());

    // Once per disc: the next rip of the disc asks the cache, not the server.
    rip();
    EXPECT_EQ(server.paths().size(), 1u);
}

TEST_F(AccurateRipE2e, ACdExtraLastAudioTrackEndsWithTheAudioSession) {
    // The data track opens the second session, 11 400 sectors after the
    // audio: the last audio track is as long as its audio, the ids count the
    // data track and the real lead-out, and the rip is accurate.
    use_drive(kCdExtraDrive);
    ASSERT_EQ(track_table().count(), 4);
    EXPECT_EQ(track_table().track(2).length, 450);
    EXPECT_EQ(track_table().track(3).start_lba(), 1650 + 11400);
    EXPECT_EQ(ids.audio_tracks, 3);
    EXPECT_EQ(ids.id1, 0u + 900 + 1200 + (1650 + 11400 + 300));
    server.serve_disc(ids, test::dbar_from_image(layout, *bin, 5));
    const RipReport report = rip();
    ASSERT_EQ(report.tracks.size(), 3u);
    for (const RipTrackReport& t : report.tracks) EXPECT_EQ(t.match.result, ArResult::accurate) << t.index;
    const Bytes wav = test::read_file(out_dir + "/" + file_name(2));
    ASSERT_EQ(wav.size(), 44u + 450 * 2352);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), bin->begin() + 1200 * 2352));
}

TEST_F(AccurateRipE2e, EveryOtherAnswerGivesItsVerdict) {
    auto records = test::dbar_records_from_image(layout, *bin, 2);
    for (DbarRecord& r : records) r.tracks[1].crc ^= 0x10;
    Bytes wrong;
    for (const DbarRecord& r : records) {
        const Bytes bytes = encode_dbar_record(r);
        wrong.insert(wrong.end(), bytes.begin(), bytes.end());
    }
    server.serve_disc(ids, wrong);
    RipReport report = rip();
    ASSERT_EQ(report.tracks.size(), 3u);
    EXPECT_EQ(report.tracks[1].match.result, ArResult::not_accurate);
    EXPECT_EQ(field(log_lines(), "Summary"), "2 of 3 tracks accurately ripped, 1 not accurate");
    EXPECT_EQ(field(log_lines(), "AccurateRip result", line_of(log_lines(), "Track 2")),
              "Not accurate (2 database entries, confidence up to 2)");

    const struct {
        const char* name;
        test::AccurateRipServer::Reply reply;
        ArResult result;
        const char* summary;
    } cases[] = {
        {"404", {404, "Not Found", "text/plain"}, ArResult::not_in_database, "Disc not in the AccurateRip database"},
        {"HTML", {200, "<html><body>Nothing</body></html>", "text/html"}, ArResult::not_in_database,
         "Disc not in the AccurateRip database"},
        {"truncated", {200, std::string(wrong.begin(), wrong.begin() + 20)}, ArResult::lookup_failed,
         "AccurateRip lookup failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(accuraterip_settings().cache_folder);
        server.serve(ids, c.reply);
        report = rip();
        for (const RipTrackReport& t : report.tracks) EXPECT_EQ(t.match.result, c.result);
        EXPECT_EQ(field(log_lines(), "Summary"), c.summary);
    }

    // The server down.
    fs::remove_all(accuraterip_settings().cache_folder);
    server.stop();
    report = rip();
    for (const RipTrackReport& t : report.tracks) EXPECT_EQ(t.match.result, ArResult::lookup_failed);
    EXPECT_EQ(field(log_lines(), "AccurateRip lookup"), "failed (no connection to the server)");
    EXPECT_EQ(field(log_lines(), "Summary"), "AccurateRip lookup failed");
}

TEST_F(AccurateRipE2e, TheLogNamesTheStoredOffsetAndWhatSecureReadingFound) {
    server.serve_disc(ids, test::dbar_from_image(layout, *bin, 5));
    use_drive(1);
    const auto identity = identify_drive(drive_table().drives[static_cast<size_t>(drive)].address);
    ASSERT_TRUE(identity);
    store_read_offset(identity->vendor, identity->product, 6, kOffsetSourceUser, false);
    RipReport report = rip();
    // The last 6 samples lie past the lead-out for this drive: silence, but
    // those are among the samples the last track leaves out of its sums.
    for (const RipTrackReport& t : report.tracks) EXPECT_EQ(t.match.result, ArResult::accurate) << t.index;
    EXPECT_EQ(field(log_lines(), "Read offset"), "+6 samples (source: user)");
    write_setting(kOffsetsSection, read_offset_key(identity->vendor, identity->product), "");

    use_drive(2);
    store_extraction_settings({true, kDefaultRetries});
    report = rip();
    const std::vector<std::string> log = log_lines();
    EXPECT_EQ(field(log, "Read mode"), "Secure (every sector read at least twice, up to 16 retries)");
    const size_t track2 = line_of(log, "Track 2");
    EXPECT_EQ(field(log, "Suspicious sectors", track2), "2 (00:13.25-00:13.26)");
    EXPECT_EQ(field(log, "Unrecoverable sectors", track2), "none");
    // The first pass read the flaky sectors as they came: its CRC differs.
    const std::string test_crc = field(log, "Test CRC", track2);
    EXPECT_NE(test_crc.substr(0, 8), field(log, "Copy CRC", track2));
    EXPECT_EQ(test_crc.substr(8), " (differs from the copy)");
    const size_t track1 = line_of(log, "Track 1");
    EXPECT_EQ(field(log, "Test CRC", track1), field(log, "Copy CRC", track1) + " (same as the copy)");
    EXPECT_EQ(field(log, "Read errors"), "2 suspicious sectors, 0 unrecoverable");
    EXPECT_EQ(field(log, "Summary"), "All tracks accurately ripped");
}

// Secure mode on a disc the database knows reads each track once and keeps
// it when its sums match; a track whose first read does not match, or came
// with C2 errors, is read again as secure mode reads a disc it cannot prove.
TEST_F(AccurateRipE2e, SecureModeReadsAProvenTrackOnceAndReadsTheOthersAgain) {
    store_extraction_settings({true, kDefaultRetries});
    const auto offset_known = [&] {
        const auto identity = identify_drive(drive_table().drives[static_cast<size_t>(drive)].address);
        ASSERT_TRUE(identity);
        store_read_offset(identity->vendor, identity->product, 0, kOffsetSourceUser, false);
    };
    std::shared_ptr<CountingTransport> counter;
    offset_known();
    server.serve_disc(ids, test::dbar_from_image(layout, *bin, 5));
    RipReport report = counted_rip(counter);
    ASSERT_EQ(report.tracks.size(), 3u);
    EXPECT_EQ(counter->reads(0, 1650), (std::pair<int, int>{1, 1}));
    std::vector<std::string> log = log_lines();
    EXPECT_EQ(field(log, "Read mode"),
              "Secure (read once and proven by AccurateRip, else every sector read at least twice, up to 16 retries)");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(field(log, "Read", line_of(log, "Track " + std::to_string(i + 1))), "once, proven by AccurateRip");
        EXPECT_TRUE(report.tracks[static_cast<size_t>(i)].proven);
    }
    EXPECT_EQ(field(log, "Summary"), "All tracks accurately ripped");
    EXPECT_EQ(server.paths().size(), 1u) << "one lookup for the disc";

    // Flaky sectors in track 2 and a C2 error in track 3: both read again
    // (twice, the flaky ones more often), track 1 once; every file is the disc's audio.
    use_drive(kC2Drive);
    offset_known();
    report = counted_rip(counter);
    // Sector 0 is also where the re-reads go to defeat the drive's cache.
    EXPECT_EQ(counter->reads(1, 900), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(counter->reads(900, 1000).first, 3);
    EXPECT_GT(counter->reads(1000, 1002).second, 3);
    EXPECT_EQ(counter->reads(1302, 1650).first, 3);
    log = log_lines();
    const size_t track2 = line_of(log, "Track 2"), track3 = line_of(log, "Track 3");
    EXPECT_EQ(field(log, "Read", track2),
              "once, not proven by AccurateRip (no sum matches the records), then again in secure mode");
    EXPECT_EQ(field(log, "Suspicious sectors", track2), "2 (00:13.25-00:13.26)");
    EXPECT_EQ(field(log, "Read", track3),
              "once, not proven by AccurateRip (C2 errors in sectors 1300), then again in secure mode");
    EXPECT_EQ(field(log, "Suspicious sectors", track3), "1 (00:17.25)");
    EXPECT_EQ(field(log, "Summary"), "All tracks accurately ripped");
    for (int i = 0; i < 3; ++i) {
        const Bytes wav = test::read_file(out_dir + "/" + file_name(i));
        const int first = i == 0 ? 0 : i == 1 ? 900 : 1200;
        ASSERT_EQ(wav.size(), 44u + static_cast<size_t>(kTracks[static_cast<size_t>(i)].frames) * 2352) << i;
        EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), bin->begin() + first * 2352)) << i;
    }

    // Not in the database: every sector read twice, as secure mode always did.
    use_drive(0);
    fs::remove_all(accuraterip_settings().cache_folder);
    server.serve(ids, {404, "Not Found", "text/plain"});
    report = counted_rip(counter);
    // (Sectors 0 and 1649 are where the re-reads defeat the drive's cache.)
    EXPECT_EQ(counter->reads(1, 1649), (std::pair<int, int>{2, 2}));
    EXPECT_EQ(field(log_lines(), "Read", line_of(log_lines(), "Track 1")), "<missing Read>");
    const auto identity = identify_drive(drive_table().drives[static_cast<size_t>(drive)].address);
    write_setting(kOffsetsSection, read_offset_key(identity->vendor, identity->product), "");
}

}  // namespace
}  // namespace quillon
