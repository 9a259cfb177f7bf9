// The rip log and the summary line from reports made by hand: every field a
// tracker reads, unknown offsets said as unknown, the reader's findings when
// it reports them, and the summary for each mix of verdicts.
#include "verify/rip_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tests/support/temp_home.h"

namespace quillon {
namespace {

RipTrackReport track(int index, ArResult result, bool complete = true) {
    RipTrackReport t;
    t.index = index;
    t.file = "0" + std::to_string(index + 1) + " - Song.flac";
    t.complete = complete;
    t.v1 = 0x284fc705;
    t.v2 = 0xdc77f9ab;
    t.copy_crc = 0x8ce80129;
    t.peak = 32768;
    t.match.result = result;
    if (result == ArResult::accurate) {
        t.match.v1_match = true;
        t.match.v1_confidence = 12;
        t.match.max_confidence = 20;
        t.match.db_crcs = {0x284fc705, 0x9cc1f32e};
    }
    return t;
}

RipReport report_of(std::vector<RipTrackReport> tracks, ArLookupStatus lookup = ArLookupStatus::found) {
    RipReport r;
    r.date = "2009-09-30 12:00:00";
    r.format = "FLAC";
    for (const int start : {0, 15537, 31691}) r.disc.tracks.push_back({start, false});
    r.disc.tracks.push_back({50866, true});
    r.disc.leadout = 66466;
    r.ids = accuraterip_ids(r.disc);
    r.tracks = std::move(tracks);
    r.lookup = lookup;
    r.lookup_done = true;
    return r;
}

TEST(RipSummary, OneLineForEachMixOfVerdicts) {
    using R = ArResult;
    RipReport stopped = report_of({track(0, R::accurate), track(1, R::not_checked, false)});
    stopped.end = RipEnd::stopped;
    RipReport failed = report_of({track(0, R::accurate)});
    failed.end = RipEnd::failed;
    RipReport not_made = report_of({track(0, R::not_checked)});
    not_made.lookup_done = false;
    RipReport data_only = report_of({track(3, R::not_checked)});
    data_only.tracks[0].data = true;

    const struct {
        const char* name;
        RipReport report;
        const char* summary;
    } cases[] = {
        {"all", report_of({track(0, R::accurate), track(1, R::accurate), track(2, R::accurate)}),
         "All tracks accurately ripped"},
        {"one", report_of({track(1, R::accurate)}), "Track accurately ripped"},
        {"mixed", report_of({track(0, R::accurate), track(1, R::not_accurate), track(2, R::not_in_database)}),
         "1 of 3 tracks accurately ripped, 1 not accurate, 1 not in the database"},
        {"not in database", report_of({track(0, R::not_in_database)}, ArLookupStatus::not_in_database),
         "Disc not in the AccurateRip database"},
        {"lookup failed", report_of({track(0, R::lookup_failed)}, ArLookupStatus::failed), "AccurateRip lookup failed"},
        {"switched off", report_of({track(0, R::not_checked)}, ArLookupStatus::disabled),
         "AccurateRip lookup switched off"},
        {"not made", not_made, "Not checked with AccurateRip"},
        {"data track only", data_only, "No audio track ripped whole"},
        {"stopped", stopped, "Rip stopped before the end; Track accurately ripped"},
        {"failed", failed, "Rip ended by an error; Track accurately ripped"},
    };
    for (const auto& c : cases) EXPECT_EQ(rip_summary(c.report), c.summary) << c.name;
}

TEST(RipLog, HoldsEveryFieldATrackerReads) {
    RipReport r = report_of({track(0, ArResult::accurate), track(1, ArResult::not_accurate)});
    r.drive = DriveIdentity{"PLEXTOR", "DVDR   PX-716A", "1.07"};
    r.setup.offset = -1164;
    r.setup.offset_source = "AccurateRip";
    r.setup.overread = true;
    r.setup.secure = true;
    r.setup.retries = 16;
    r.tracks[0].reader_checked = true;
    r.tracks[0].test_crc = 0x8ce80129;
    r.tracks[1].reader_checked = true;
    r.tracks[1].test_crc = 0x12345678;
    r.tracks[1].suspicious_lbas = {15600, 15601};
    r.tracks[1].unrecoverable_lbas = {15601};
    const std::string log = rip_log_text(r);

    const std::string expected[] = {
        "Quillon 1.9 rip log\n",
        "Date: 2009-09-30 12:00:00\n",
        "  Vendor: PLEXTOR\n  Product: DVDR   PX-716A\n  Revision: 1.07\n",
        "Read offset: -1164 samples (source: AccurateRip)\n",
        "Overread into lead-in and lead-out: Yes\n",
        "Read mode: Secure (every sector read at least twice, up to 16 retries)\n",
        "Output format: FLAC\n",
        "      1  00:00.00  03:27.12             0       15536\n",
        "      4  11:18.16  03:28.00         50866       66465  data\n",
        "Lead-out sector: 66466\n",
        "AccurateRip disc id: 003-",
        "Track 1\n  File: 01 - Song.flac\n  Peak level: 100.0 %\n  Copy CRC: 8CE80129\n"
        "  Test CRC: 8CE80129 (same as the copy)\n  Suspicious sectors: none\n",
        "  AccurateRip v1: 284FC705 (accurate, confidence 12 of 20)\n  AccurateRip v2: DC77F9AB\n"
        "  AccurateRip database: 284FC705, 9CC1F32E\n"
        "  AccurateRip result: Accurately ripped (v1, confidence 12 of 20)\n  Status: Copy finished\n",
        "  Test CRC: 12345678 (differs from the copy)\n  Suspicious sectors: 15600, 15601\n"
        "  Unrecoverable sectors: 15601\n",
        "Summary: 1 of 2 tracks accurately ripped, 1 not accurate\n",
        "Read errors: 2 suspicious sectors, 1 unrecoverable\n",
        "End of log\n",
    };
    for (const std::string& part : expected) EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
}

TEST(RipLog, UnknownOffsetAndAnUnidentifiedDriveAreSaidSo) {
    const std::string log = rip_log_text(report_of({track(0, ArResult::accurate)}));
    EXPECT_NE(log.find("Read offset: unknown\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Read mode: Burst\n"), std::string::npos);
    EXPECT_NE(log.find("(the drive did not identify itself)"), std::string::npos);
    EXPECT_EQ(log.find("Test CRC"), std::string::npos) << "no reader findings without a reader that reports them";
    EXPECT_EQ(log.find("Read errors"), std::string::npos);
}

TEST(RipLog, WrittenWholeOrNotAtAll) {
    const std::string folder = test::make_temp_dir("log");
    const std::string path = folder + "/Album.log";
    const RipReport r = report_of({track(0, ArResult::accurate)});
    ASSERT_TRUE(write_rip_log(r, path));
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), rip_log_text(r));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    EXPECT_FALSE(write_rip_log(r, folder + "/missing/Album.log"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1)
        << "no temporary file left";
}

}  // namespace
}  // namespace quillon
