// The rip log and the summary line from reports made by hand: every field a
// tracker reads, unknown offsets said as unknown, the reader's findings when
// it reports them, and the summary for each mix of verdicts.
#include "verify/rip_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tests/support/temp_home.h"
#include "verify/sha256.h"

namespace quillon {
namespace {

// Builds a track report with fixed sums and a full-scale peak. Only an accurate result gets match
// details: a v1 match at confidence 12 of 20, and two database sums, the first equal to the
// track's own v1.
RipTrackReport track(int index, ArResult result, bool complete = true) {
    RipTrackReport t;
    t.index = index;
    // The file name is "0" followed by the 1-based number, so index 0 gives "01 - Song.flac".
    t.file = "0" + std::to_string(index + 1) + " - Song.flac";
    t.complete = complete;
    t.v1 = 0x284fc705;
    t.v2 = 0xdc77f9ab;
    t.copy_crc = 0x8ce80129;
    // 32768 is logged as a peak level of 100.0 %.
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

// Builds a report for one fixed disc: audio tracks at sectors 0, 15537 and 31691, a data track at
// 50866, and the lead-out at 66466. The ids are derived from that layout, and lookup_done is set
// so the summary goes by `lookup`.
RipReport report_of(std::vector<RipTrackReport> tracks, ArLookupStatus lookup = ArLookupStatus::found) {
    RipReport r;
    r.date = "2009-09-30 12:00:00";
    r.format = "FLAC";
    for (const int start : {0, 15537, 31691}) r.disc.tracks.push_back({start, false});
    r.disc.tracks.push_back({50866, true});
    // The lead-out at 66466 makes the data track run from 50866 to 66465, as the log's track table
    // expects.
    r.disc.leadout = 66466;
    r.ids = accuraterip_ids(r.disc);
    r.tracks = std::move(tracks);
    r.lookup = lookup;
    r.lookup_done = true;
    return r;
}

TEST(RipSummary, OneLineForEachMixOfVerdicts) {
    using R = ArResult;
    // A stopped rip whose second track was never finished; only the first track has a verdict.
    RipReport stopped = report_of({track(0, R::accurate), track(1, R::not_checked, false)});
    stopped.end = RipEnd::stopped;
    RipReport failed = report_of({track(0, R::accurate)});
    failed.end = RipEnd::failed;
    RipReport not_made = report_of({track(0, R::not_checked)});
    // lookup_done false must read as "never checked", even though the lookup status itself still
    // says found.
    not_made.lookup_done = false;
    RipReport data_only = report_of({track(3, R::not_checked)});
    // The only track is marked data, so no audio track was ripped at all.
    data_only.tracks[0].data = true;

    // Each report is paired with its exact summary line. When a rip stopped or failed, the reason
    // comes first and is joined to the verdict counts by "; ".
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

// With the CUETools database's entries at hand, a track accurate by either
// database is accurate, and the summary and verdicts say by which.
TEST(RipSummary, BothDatabasesSayWhichProvedWhat) {
    using R = ArResult;
    // Gives a track a CTDB result with confidence 5 of 7.
    const auto with = [](RipTrackReport t, CtdbResult c) {
        t.ctdb.result = c;
        t.ctdb.confidence = 5;
        t.ctdb.total = 7;
        return t;
    };
    // Marks the CTDB lookup as made and found, so the CTDB results in the track reports count.
    const auto found = [](RipReport r) {
        r.ctdb.lookup_done = true;
        r.ctdb.status = CtdbLookupStatus::found;
        return r;
    };
    // Each case checks the summary and the first track's verdict. A verdict names the database
    // that proved it only while CTDB results count at all.
    const struct {
        const char* name;
        RipReport report;
        const char* summary;
        const char* first_verdict;
    } cases[] = {
        {"both", found(report_of({with(track(0, R::accurate), CtdbResult::accurate)})),
         "Track accurately ripped (by AccurateRip and CTDB)",
         "Accurately ripped by AccurateRip (confidence 12 of 20) and CTDB (confidence 5 of 7)"},
        {"each one", found(report_of({with(track(0, R::not_in_database), CtdbResult::accurate),
                                      with(track(1, R::accurate), CtdbResult::no_match)})),
         "All tracks accurately ripped (AccurateRip 1, CTDB 1)", "Accurately ripped by CTDB (confidence 5 of 7)"},
        {"neither", found(report_of({with(track(0, R::not_accurate), CtdbResult::no_match),
                                     with(track(1, R::accurate), CtdbResult::accurate),
                                     with(track(2, R::lookup_failed), CtdbResult::not_checked)})),
         "1 of 3 tracks accurately ripped (by AccurateRip and CTDB), 1 not accurate, 1 not checked",
         "Not accurately ripped (the AccurateRip database holds other sums: another pressing, or a read error)"},
        {"CTDB failed: AccurateRip alone",
         [&] {
             // CTDB answered nothing usable, so the texts must read exactly as with AccurateRip
             // alone, with no "by" part.
             RipReport r = report_of({with(track(0, R::accurate), CtdbResult::lookup_failed)});
             r.ctdb.lookup_done = true;
             r.ctdb.status = CtdbLookupStatus::failed;
             return r;
         }(),
         "Track accurately ripped", "Accurately ripped (confidence 12 of 20)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rip_summary(c.report), c.summary) << c.name;
        // track_log_verdict gives the verdict text without the "  Verdict: " prefix that the log
        // puts before it.
        EXPECT_EQ(track_log_verdict(c.report.tracks[0], c.report), c.first_verdict) << c.name;
    }
}

// Fills every field a log reader might parse: drive identity, a negative read offset with its
// source, overread, secure mode with 16 retries, and reader findings for both tracks.
TEST(RipLog, HoldsEveryFieldATrackerReads) {
    RipReport r = report_of({track(0, ArResult::accurate), track(1, ArResult::not_accurate)});
    r.drive = DriveIdentity{"PLEXTOR", "DVDR   PX-716A", "1.07"};
    r.setup.offset = -1164;
    r.setup.offset_source = "AccurateRip";
    r.setup.overread = true;
    r.setup.secure = true;
    r.setup.retries = 16;
    r.tracks[0].reader_checked = true;
    // The test CRC equals the copy CRC, so the log says "same as the copy"; track 2's differs.
    r.tracks[0].test_crc = 0x8ce80129;
    r.tracks[1].reader_checked = true;
    r.tracks[1].test_crc = 0x12345678;
    r.tracks[1].suspicious_lbas = {15600, 15601};
    // Sector 15601 is both suspicious and unrecoverable. The log then counts 2 suspicious and 1
    // unrecoverable, so unrecoverable sectors are counted among the suspicious ones as well.
    r.tracks[1].unrecoverable_lbas = {15601};
    const std::string log = rip_log_text(r);

    // Each part must appear somewhere in the log; their order is not checked. Times are
    // minutes:seconds.frames at 75 sectors a second, counted from the disc's start. For example,
    // sector 15600 is 208 s, so 03:28.00; track 1's 15537 sectors are 207 s plus 12, so 03:27.12;
    // and track 4 starts at 50866, which is 678 s plus 16, so 11:18.16.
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
        "  Test CRC: 12345678 (differs from the copy)\n  Suspicious sectors: 2 (03:28.00-03:28.01)\n"
        "  Unrecoverable sectors: 1 (03:28.01)\n  Re-reads: 0\n",
        "  Status: Copy finished with errors\n",
        "  Verdict: Copy finished with errors: 1 unrecoverable sector at 03:28.01\n",
        "Summary: 1 of 2 tracks accurately ripped, 1 not accurate; 1 unrecoverable sector in track 2\n",
        "Read errors: 2 suspicious sectors, 1 unrecoverable\n",
        "End of log\n",
    };
    // A missing part prints that part and then the whole log.
    for (const std::string& part : expected) EXPECT_NE(log.find(part), std::string::npos) << part << "\n---\n" << log;
}

TEST(RipLog, UnknownOffsetAndAnUnidentifiedDriveAreSaidSo) {
    // The default setup: no known offset, burst mode, no drive identity and no reader findings.
    const std::string log = rip_log_text(report_of({track(0, ArResult::accurate)}));
    EXPECT_NE(log.find("Read offset: unknown\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Read mode: Burst\n"), std::string::npos);
    EXPECT_NE(log.find("(the drive did not identify itself)"), std::string::npos);
    EXPECT_EQ(log.find("Test CRC"), std::string::npos) << "no reader findings without a reader that reports them";
    EXPECT_EQ(log.find("Read errors"), std::string::npos);
}

// The file must hold exactly rip_log_text's bytes.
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
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    EXPECT_FALSE(write_rip_log(r, folder + "/missing/Album.log"));
    // A write into a folder that does not exist fails, and the folder keeps only the first log,
    // with no partial file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1)
        << "no temporary file left";
}

// The standard output of a shell command; its exit status in `status`.
std::string run_command(const std::string& command, int& status) {
    // Reads the pipe in 4096-byte chunks until fread returns 0. `status` is pclose's wait status,
    // which is 0 only for a zero exit, or -1 when popen fails.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = ::pclose(pipe);
    return out;
}

// The log's lines, in order.
std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    // getline drops each newline. A final newline adds no empty line, and a last line without one
    // is still kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a log from the block of track `number` to the next blank line.
std::vector<std::string> track_block(const std::vector<std::string>& lines, int number) {
    std::vector<std::string> block;
    bool in = false;
    for (const std::string& line : lines) {
        // The comparison is exact, so "Track 1" cannot start track 10's block. The header line
        // itself is the first line of the block, and a missing header gives an empty block.
        if (line == "Track " + std::to_string(number)) in = true;
        else if (in && line.empty()) break;
        if (in) block.push_back(line);
    }
    return block;
}

// Each track ends with one verdict a reader can take at its word, whatever
// the CRC lines above it say: a first read that differed (test CRC) but was
// corrected and matches the database is accurate.
TEST(RipLog, EachTrackEndsWithItsVerdict) {
    using R = ArResult;
    // The first read differed from the copy and one sector was suspicious, yet the copy matches
    // the database, so the verdict must still be accurate.
    RipTrackReport corrected = track(0, R::accurate);
    corrected.reader_checked = true;
    corrected.test_crc = 0x12345678;
    corrected.suspicious_lbas = {400};
    RipTrackReport suspicious = track(1, R::not_accurate);
    suspicious.reader_checked = true;
    suspicious.suspicious_lbas = {16000, 16001, 16025};
    // A copy of the suspicious track whose sectors are now also unrecoverable, so the damage is
    // what the verdict reports.
    RipTrackReport unrecoverable = suspicious;
    unrecoverable.suspicious_lbas = {16001, 16002};
    unrecoverable.unrecoverable_lbas = {16001, 16002};
    // The damage fell on silence: the track matches all the same.
    RipTrackReport unrecoverable_accurate = track(1, R::accurate);
    unrecoverable_accurate.reader_checked = true;
    unrecoverable_accurate.suspicious_lbas = unrecoverable_accurate.unrecoverable_lbas = {16001};
    // Positions follow the log's minutes:seconds.frames. For example, 16000 sectors is 213 s plus
    // 25, so 03:33.25. Neighbouring sectors 16000 and 16001 merge into "03:33.25-03:33.26", while
    // 16025 stands alone as 03:33.50.
    const struct {
        const char* name;
        RipTrackReport track;
        ArLookupStatus lookup;
        const char* verdict;
    } cases[] = {
        {"accurate", track(0, R::accurate), ArLookupStatus::found, "  Verdict: Accurately ripped (confidence 12 of 20)"},
        {"corrected", corrected, ArLookupStatus::found, "  Verdict: Accurately ripped (confidence 12 of 20)"},
        {"not in the database", track(1, R::not_in_database), ArLookupStatus::not_in_database,
         "  Verdict: Copy OK, not in the AccurateRip database"},
        {"suspicious", suspicious, ArLookupStatus::found,
         "  Verdict: Suspicious positions: 03:33.25-03:33.26, 03:33.50"},
        {"unrecoverable", unrecoverable, ArLookupStatus::found,
         "  Verdict: Copy finished with errors: 2 unrecoverable sectors at 03:33.26-03:33.27"},
        {"unrecoverable but accurate", unrecoverable_accurate, ArLookupStatus::found,
         "  Verdict: Accurately ripped (confidence 12 of 20)"},
        {"not accurate", track(1, R::not_accurate), ArLookupStatus::found,
         "  Verdict: Not accurately ripped (the AccurateRip database holds other sums: another pressing, or a "
         "read error)"},
        {"lookup failed", track(1, R::lookup_failed), ArLookupStatus::failed,
         "  Verdict: Copy OK, not verified (the AccurateRip lookup failed)"},
        {"switched off", track(1, R::not_checked), ArLookupStatus::disabled,
         "  Verdict: Copy OK, not verified with AccurateRip"},
        {"failed", track(2, R::not_checked, false), ArLookupStatus::found,
         "  Verdict: Copy failed (the track could not be read or written whole)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A one-track log; that track's block is found under its 1-based number.
        const auto block = track_block(lines_of(rip_log_text(report_of({c.track}, c.lookup))), c.track.index + 1);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(block.back(), c.verdict);
        // The verdict must be the block's last line and appear only once.
        EXPECT_EQ(std::count_if(block.begin(), block.end(), [](const std::string& l) { return l.starts_with("  Verdict: "); }), 1);
        // The lines readers and tests rely on stay.
        const char* status = !c.track.complete       ? "Copy incomplete"
                             : track_damaged(c.track) ? "Copy finished with errors"
                                                      : "Copy finished";
        // Only the unrecoverable case counts as damaged. The case with unrecoverable sectors that
        // still matched the database is not damaged.
        EXPECT_EQ(track_damaged(c.track), std::string(c.name) == "unrecoverable");
        EXPECT_NE(std::find(block.begin(), block.end(), std::string("  Status: ") + status), block.end());
    }
}

// The head of the log: metadata, the output settings, why a lookup failed;
// the tracks the read offset filled with silence at the disc's edges.
TEST(RipLog, SaysTheMetadataTheSettingsTheLookupAndTheSilence) {
    using R = ArResult;
    // All three audio tracks failed the lookup, and the failure reason is set for the log's head.
    RipReport r = report_of({track(0, R::lookup_failed), track(1, R::lookup_failed), track(2, R::lookup_failed)},
                            ArLookupStatus::failed);
    // The artist holds non-ASCII UTF-8 bytes, which must pass into the log unchanged.
    r.artist = "Bj\xC3\xB6rk";
    r.album = "Homogenic";
    r.year = "1997";
    r.format = "MP3";
    r.format_settings = "CBR 160 kbit/s, Joint-Stereo";
    r.lookup_failure = "no connection to the server";
    // Nothing known of the disc's catalogue number and ISRCs: no such lines.
    std::string log = rip_log_text(r);
    EXPECT_EQ(log.find("Catalogue number"), std::string::npos);
    EXPECT_EQ(log.find("ISRC"), std::string::npos);
    r.catalog = "0731453906421";
    // Once known, the catalogue number appears in the head and the ISRC only in track 2's block.
    // The count below proves that no other line mentions ISRC.
    r.tracks[1].isrc = "GBAAN9700012";
    const auto lines = lines_of(rip_log_text(r));
    for (const char* expected : {"Artist: Bj\xC3\xB6rk", "Album: Homogenic", "Year: 1997",
                                 "Catalogue number: 0731453906421", "Output format: MP3",
                                 "Output settings: CBR 160 kbit/s, Joint-Stereo",
                                 "AccurateRip lookup: failed (no connection to the server)"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    const auto track2 = track_block(lines, 2);
    EXPECT_NE(std::find(track2.begin(), track2.end(), "  ISRC: GBAAN9700012"), track2.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("ISRC") != l.npos; }),
              1);

    // Track 3 is the last audio track (a data track follows): a positive
    // offset fills its end with silence, a negative one track 1's start; an
    // overreading drive reads the lead-in, but never a data track as audio.
    const struct {
        int offset;
        bool overread;
        int track;  // the one with the silence line, 0 for none
        const char* line;
    } cases[] = {
        {667, false, 3, "  Silence: the last 667 samples (the read offset reaches past the disc's audio)"},
        {667, true, 3, "  Silence: the last 667 samples (the read offset reaches past the disc's audio)"},
        {-30, false, 1, "  Silence: the first 30 samples (the read offset reaches before the disc's audio)"},
        {-30, true, 0, ""},
        {0, false, 0, ""},
    };
    // Each case rewrites the same report and checks all three audio blocks, so a silence line
    // under the wrong track also fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        r.setup.offset = c.offset;
        r.setup.overread = c.overread;
        const auto log = lines_of(rip_log_text(r));
        for (int n = 1; n <= 3; ++n) {
            const auto block = track_block(log, n);
            const auto silence = std::find_if(block.begin(), block.end(),
                                              [](const std::string& l) { return l.starts_with("  Silence: "); });
            if (n == c.track) {
                ASSERT_NE(silence, block.end()) << n;
                EXPECT_EQ(*silence, c.line);
            } else {
                EXPECT_EQ(silence, block.end()) << n;
            }
        }
    }
}

// The last line is the SHA-256 of every byte above it: the log as written
// checks out, any edited byte (a verdict changed, a line removed) does not.
TEST(RipLog, EndsWithTheChecksumOfTheLinesAboveIt) {
    const std::string log = rip_log_text(report_of({track(0, ArResult::not_accurate)}));
    // Searching back from size() - 2 skips the log's final newline and finds the one that ends the
    // line before the checksum. Adding 1 gives the checksum line's first byte.
    const size_t last = log.rfind('\n', log.size() - 2) + 1;
    EXPECT_EQ(log.substr(last), "Log checksum (SHA-256): " + sha256_hex(log.substr(0, last)) + "\n");
    // 11 is the length of "End of log\n", the line just above the checksum.
    EXPECT_EQ(log.substr(last - 11, 11), "End of log\n");
    EXPECT_TRUE(rip_log_checksum_ok(log));
    std::string edited = log;
    const size_t at = edited.find("Not accurately ripped");
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same 21 characters, so only the bytes change and the length stays
    // the same.
    edited.replace(at, 21, "Accurately ripped    ");
    EXPECT_FALSE(rip_log_checksum_ok(edited));
    // A log without its checksum line must not check out either.
    EXPECT_FALSE(rip_log_checksum_ok(log.substr(0, last)));
    // sha256sum, a tool nobody here wrote, agrees.
    const std::string file = test::make_temp_dir("log") + "/above";
    std::ofstream(file, std::ios::binary) << log.substr(0, last);
    int status = 0;
    // sha256sum prints the 64 hex digits first, then the file name.
    const std::string out = run_command("sha256sum '" + file + "'", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.substr(0, 64), sha256_hex(log.substr(0, last)));
}

// FIPS 180-4 examples, and lengths at the padding's block edges checked
// against sha256sum.
TEST(Sha256, KnownVectorsAndBlockEdges) {
    // Empty input, a three-byte input, a 56-byte input and a million bytes cover a single padding
    // block, two blocks and many blocks.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    const std::string dir = test::make_temp_dir("sha");
    // Padding adds at least 9 bytes: one marker byte and an 8-byte length. So 55 bytes fit in one
    // 64-byte block while 56 need two, and 119 fit in two while 120 need three.
    for (const size_t n : {55, 56, 63, 64, 65, 119, 120, 128}) {
        SCOPED_TRACE(n);
        std::string text;
        for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
        // trunc makes each length overwrite the previous text, so the file never holds a longer
        // earlier input.
        std::ofstream(dir + "/t", std::ios::binary | std::ios::trunc) << text;
        int status = 0;
        const std::string out = run_command("sha256sum '" + dir + "/t'", status);
        EXPECT_EQ(out.substr(0, 64), sha256_hex(text));
    }
}

}  // namespace
}  // namespace quillon
