// Cue sheets as discs: where each track lands, what is read where, and cue
// files that give a drive without a disc.
#include <gtest/gtest.h>

#include "tests/support/temp_home.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

// A bin of `frames` sectors whose every byte tells its file and sector.
std::vector<uint8_t> pattern_bin(int frames, int sector_bytes, uint8_t tag) {
    std::vector<uint8_t> b(static_cast<size_t>(frames) * static_cast<size_t>(sector_bytes));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(tag + (i / static_cast<size_t>(sector_bytes)) * 7 + i % 251);
    return b;
}

struct TocEntry {
    int number, control, lba;
    friend bool operator==(const TocEntry&, const TocEntry&) = default;
};
std::ostream& operator<<(std::ostream& o, const TocEntry& e) {
    return o << "{" << e.number << ", 0x" << std::hex << e.control << std::dec << ", " << e.lba << "}";
}

std::vector<TocEntry> toc_of(VirtualDrive& d) {
    Reply r = read_toc(d, false);
    EXPECT_TRUE(r.good()) << r.sense();
    std::vector<TocEntry> out;
    const size_t length = static_cast<size_t>(r.data[0] << 8 | r.data[1]) + 2;
    for (size_t at = 4; at + 8 <= length; at += 8) {
        const uint8_t* p = &r.data[at];
        out.push_back({p[2], p[1], int32_t(uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7])});
    }
    return out;
}

class CueLayout : public ::testing::Test {
protected:
    std::string dir = quillon::test::make_temp_dir("cue");
    std::string cue(const std::string& text) {
        write_file(dir + "/disc.cue", text);
        return "cue:" + dir + "/disc.cue";
    }
    std::vector<uint8_t> sector(VirtualDrive& d, int lba) {
        Reply r = read_cd(d, lba, 1);
        EXPECT_TRUE(r.good()) << r.sense() << " at " << lba;
        return r.data;
    }
    static std::vector<uint8_t> slice(const std::vector<uint8_t>& b, int frame) {
        return {b.begin() + frame * 2352, b.begin() + (frame + 1) * 2352};
    }
};

TEST_F(CueLayout, QuotedNameCrLfCommentsAndIndex00) {
    auto bin = pattern_bin(1000, 2352, 1);
    write_file(dir + "/my disc.bin", bin);
    auto d = make_drive(cue("REM GENRE Test\r\nPERFORMER \"Someone\"\r\nTITLE \"Album\"\r\n"
                            "FILE \"my disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
                            "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    FLAGS PRE\r\n"
                            "    INDEX 00 00:05:00\r\n    INDEX 01 00:07:00\r\n"));
    // FLAGS PRE sets the pre-emphasis bit of track 2, which the lead-out repeats.
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x10, 0}, {2, 0x11, 525}, {0xAA, 0x11, 1000}}));
    EXPECT_EQ(sector(*d, 0), slice(bin, 0));
    EXPECT_EQ(sector(*d, 375), slice(bin, 375));  // the pre-gap is on the disc
    EXPECT_EQ(sector(*d, 999), slice(bin, 999));
}

TEST_F(CueLayout, PregapAddsSilenceNotInTheFile) {
    auto bin = pattern_bin(1000, 2352, 2);
    write_file(dir + "/plain.bin", bin);
    auto d = make_drive(cue("FILE plain.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                            "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:05:25\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x10, 0}, {2, 0x10, 550}, {0xAA, 0x10, 1150}}));
    EXPECT_EQ(sector(*d, 399), slice(bin, 399));
    EXPECT_EQ(sector(*d, 400), std::vector<uint8_t>(2352, 0));
    EXPECT_EQ(sector(*d, 549), std::vector<uint8_t>(2352, 0));
    EXPECT_EQ(sector(*d, 550), slice(bin, 400));
    EXPECT_EQ(sector(*d, 1149), slice(bin, 999));
}

TEST_F(CueLayout, OneFilePerTrack) {
    auto a = pattern_bin(300, 2352, 3), b = pattern_bin(201, 2352, 4);
    write_file(dir + "/a.bin", a);
    write_file(dir + "/b.bin", b);
    auto d = make_drive(cue("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                            "FILE \"b.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x10, 0}, {2, 0x10, 300}, {0xAA, 0x10, 501}}));
    EXPECT_EQ(sector(*d, 299), slice(a, 299));
    EXPECT_EQ(sector(*d, 300), slice(b, 0));
}

TEST_F(CueLayout, GapAtTheEndOfThePreviousFile) {
    // Multiple files with gaps, each gap at the end of the file before: the
    // INDEX 01 of track 2 stands under the second FILE without a TRACK line,
    // and track 3's gap lies in the middle of that file.
    auto a = pattern_bin(575, 2352, 10), b = pattern_bin(400, 2352, 11), c = pattern_bin(90, 2352, 12);
    write_file(dir + "/01 First.bin", a);
    write_file(dir + "/02 Second.bin", b);
    write_file(dir + "/03 Third.bin", c);
    auto d = make_drive(cue("FILE \"01 First.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    TITLE \"12\" Single\"\n    INDEX 00 00:06:50\n"
                            "FILE \"02 Second.bin\" BINARY\n    INDEX 01 00:00:00\n"
                            "  TRACK 03 AUDIO\n    INDEX 00 00:04:00\n"
                            "FILE \"03 Third.bin\" BINARY\n    INDEX 01 00:00:00\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x10, 0}, {2, 0x10, 575}, {3, 0x10, 975}, {0xAA, 0x10, 1065}}));
    EXPECT_EQ(sector(*d, 500), slice(a, 500));  // track 2's gap, from the first file
    EXPECT_EQ(sector(*d, 575), slice(b, 0));
    EXPECT_EQ(sector(*d, 974), slice(b, 399));
    EXPECT_EQ(sector(*d, 975), slice(c, 0));
    // The sub-channel of the gap names track 2 at index 0.
    run(*d, {0xA5, 0, 0, 0, 0x01, 0xF4, 0, 0, 0, 10, 0, 0});  // play from LBA 500
    Reply q = run(*d, {0x42, 0, 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16);
    ASSERT_TRUE(q.good()) << q.sense();
    EXPECT_EQ(q.data[6], 2);
    EXPECT_EQ(q.data[7], 0);
}

TEST_F(CueLayout, FlagsSetTheControlBits) {
    write_file(dir + "/flags.bin", pattern_bin(400, 2352, 13));
    auto d = make_drive(cue("FILE flags.bin BINARY\n"
                            "TRACK 01 MODE1/2352\nFLAGS DCP 4CH PRE\nINDEX 01 00:00:00\n"  // data: DCP only
                            "TRACK 02 AUDIO\nFLAGS DCP\nINDEX 01 00:01:00\n"
                            "TRACK 03 AUDIO\nFLAGS PRE SCMS\nINDEX 01 00:02:00\n"
                            "TRACK 04 AUDIO\nFLAGS 4CH DCP PRE\nINDEX 01 00:03:00\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{
                              {1, 0x16, 0}, {2, 0x12, 75}, {3, 0x11, 150}, {4, 0x1B, 225}, {0xAA, 0x1B, 400}}));
    Reply msf = read_toc(*d, true);
    ASSERT_TRUE(msf.good());
    EXPECT_EQ(msf.data[4 + 8 * 2 + 1], 0x11);
}

TEST_F(CueLayout, WindowsPathFindsTheFileBesideTheCue) {
    auto bin = pattern_bin(80, 2352, 9);
    write_file(dir + "/win.bin", bin);
    auto d = make_drive(cue("FILE \"C:\\Rips\\win.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x10, 0}, {0xAA, 0x10, 80}}));
}

TEST_F(CueLayout, MixedModeDataTrackFirst) {
    // Track 1: 400 Mode 1 sectors; track 2 audio with a two-second pre-gap.
    std::vector<uint8_t> bin = pattern_bin(1000, 2352, 5);
    write_file(dir + "/mixed.bin", bin);
    auto d = make_drive(cue("FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 00 00:05:25\n    INDEX 01 00:07:25\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x14, 0}, {2, 0x10, 550}, {0xAA, 0x10, 1000}}));
    EXPECT_EQ(sector(*d, 10), slice(bin, 10));  // raw data sectors come as they are stored
    // READ(10) gives the user data of a data sector, and refuses audio.
    Reply r = run(*d, {0x28, 0, 0, 0, 0, 10, 0, 0, 1, 0}, 2048);
    ASSERT_TRUE(r.good()) << r.sense();
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), bin.begin() + 10 * 2352 + 16));
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0x02, 0x26, 0, 0, 1, 0}, 2048).sense(), "5/64/00");
    // READ CD asking for CD-DA sectors refuses the data track, and Mode 1 the audio.
    EXPECT_EQ(run(*d, {0xBE, 0x04, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0}, 2352).sense(), "5/64/00");
    EXPECT_EQ(run(*d, {0xBE, 0x08, 0, 0, 0x02, 0x26, 0, 0, 1, 0xF8, 0, 0}, 2352).sense(), "5/64/00");
}

TEST_F(CueLayout, CdExtraDataSessionStartsAfterTheGapBetweenSessions) {
    // Two audio tracks, then "REM SESSION 02" and a Mode 1 track in a file of
    // its own: the data start 11 400 sectors after the audio (lead-out,
    // lead-in, a two-second pre-gap), and the gap reads as nothing.
    std::vector<uint8_t> audio = pattern_bin(1000, 2352, 8);
    std::vector<uint8_t> data = pattern_bin(300, 2352, 9);
    write_file(dir + "/audio.bin", audio);
    write_file(dir + "/data.bin", data);
    auto d = make_drive(cue("REM SESSION 01\nFILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"
                            "REM SESSION 02\nFILE \"data.bin\" BINARY\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x10, 0}, {2, 0x10, 300}, {3, 0x14, 12400}, {0xAA, 0x14, 12700}}));
    // Session information: sessions 1 to 2, the last one opens with track 3.
    Reply info = run(*d, {0x43, 0, 0x01, 0, 0, 0, 0, 0, 12, 0}, 12);
    ASSERT_TRUE(info.good()) << info.sense();
    EXPECT_EQ(std::vector<uint8_t>(info.data.begin() + 2, info.data.begin() + 12),
              (std::vector<uint8_t>{1, 2, 0, 0x14, 3, 0, 0, 0, 0x30, 0x70}));
    EXPECT_EQ(sector(*d, 999), slice(audio, 999));
    EXPECT_EQ(sector(*d, 12400), slice(data, 0));
    // The lead-out and lead-in between the sessions cannot be read.
    for (const int lba : {1000, 6000, 12249}) EXPECT_EQ(read_cd(*d, lba, 1).sense(), "5/21/00") << lba;
    EXPECT_EQ(read_cd(*d, 995, 10).sense(), "5/21/00");
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0x13, 0x88, 0, 0, 1, 0}, 2048).sense(), "5/21/00");  // READ(10) at 5000
    // The pre-gap of the data track reads as empty data sectors.
    EXPECT_TRUE(read_cd(*d, 12250, 1).good());
    // Disc information: two sessions, the last holds track 3 alone.
    Reply disc = run(*d, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
    ASSERT_TRUE(disc.good()) << disc.sense();
    EXPECT_EQ(disc.data[4], 2);
    EXPECT_EQ(disc.data[5], 3);
    EXPECT_EQ(disc.data[6], 3);
}

TEST_F(CueLayout, Mode1UserDataFilesAreReadAsRawSectors) {
    auto user = pattern_bin(40, 2048, 6);
    write_file(dir + "/data.iso", user);
    auto d = make_drive(cue("FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"));
    EXPECT_EQ(toc_of(*d), (std::vector<TocEntry>{{1, 0x14, 0}, {0xAA, 0x14, 40}}));
    auto raw = sector(*d, 17);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_TRUE(std::equal(sync, sync + 12, raw.begin()));
    EXPECT_EQ(raw[12], 0x00);  // 00:02:17 in BCD: LBA 17 is absolute frame 167
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x17);
    EXPECT_EQ(raw[15], 0x01);
    EXPECT_TRUE(std::equal(raw.begin() + 16, raw.begin() + 2064, user.begin() + 17 * 2048));
}

TEST_F(CueLayout, MalformedCueGivesADriveWithoutDisc) {
    write_file(dir + "/small.bin", pattern_bin(100, 2352, 7));
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"FILE \"nothere.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "nothere.bin"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "TRACK before any FILE"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", "bad time"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\n", "no INDEX 01"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:01:00\n",
         "consecutive"},
        {"FILE small.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", "not supported"},
        {"FILE small.bin WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "not supported"},
        {"REM nothing here\n", "no TRACK"},
        {"FILE \"small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "quote"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:50\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n",
         "before"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 10:00:00\n",
         "ends before"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:25\n",
         "no sectors"},
        {"REM SESSION 02\nFILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "first session"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION \"\"\n", "bad session"},
        {"FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 02\nREM SESSION 01\n", "bad session"},
    };
    for (const auto& c : cases) {
        std::string warning;
        auto d = make_drive(cue(c.text), &warning);
        EXPECT_NE(warning.find(c.why), std::string::npos) << c.text << " -> " << warning;
        EXPECT_EQ(run(*d, {0, 0, 0, 0, 0, 0}).sense(), "2/3A/00") << c.text;
        EXPECT_EQ(read_toc(*d, true).sense(), "2/3A/00");
    }
    // The size limit: a sheet of exactly 1 MiB loads, one byte more is refused.
    const std::string sheet = "FILE small.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM ";
    const std::string at_limit = sheet + std::string((1 << 20) - sheet.size() - 1, 'x') + "\n";
    for (const std::string& text : {at_limit, at_limit + "\n"}) {
        std::string warning;
        auto d = make_drive(cue(text), &warning);
        EXPECT_EQ(warning.find("too large") != std::string::npos, text.size() > at_limit.size()) << warning;
    }
    std::string warning;
    auto d = make_drive("cue:" + dir + "/absent.cue", &warning);
    EXPECT_NE(warning.find("absent.cue"), std::string::npos);
    EXPECT_EQ(run(*d, {0, 0, 0, 0, 0, 0}).sense(), "2/3A/00");
}

}  // namespace
}  // namespace quillon::vdrive::test
