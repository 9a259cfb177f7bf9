// What a disc carries beside its audio, from its cue sheet: the Q sub-channel
// of READ CD (track, index, times, catalogue number and ISRC), READ
// SUB-CHANNEL formats 2 and 3, and the CD-Text packs of READ TOC format 5.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/temp_home.h"
#include "vdrive/sub_channel.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Hidden audio before track 1 (INDEX 00 at 0, INDEX 01 at 5 s), a gap before
// track 2, an INDEX 02 in track 2, a catalogue number, ISRCs and CD-Text with
// a character outside ASCII.
constexpr const char* kCue =
    "CATALOG 0724384260927\n"
    "PERFORMER \"The Band\"\nTITLE \"Caf\xC3\xA9 Album\"\n"
    "FILE \"disc.bin\" BINARY\n"
    "  TRACK 01 AUDIO\n    TITLE \"First\"\n    ISRC USABC1234567\n"
    "    INDEX 00 00:00:00\n    INDEX 01 00:05:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"A second title longer than twelve\"\n    PERFORMER \"Guest\"\n"
    "    SONGWRITER \"Writer\"\n    FLAGS PRE\n"
    "    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n    INDEX 02 00:14:00\n";

class SubChannel : public ::testing::Test {
protected:
    std::string dir = quillon::test::make_temp_dir("subq");
    std::unique_ptr<VirtualDrive> drive;
    void SetUp() override {
        write_file(dir + "/disc.bin", std::vector<uint8_t>(1500 * 2352, 0));
        write_file(dir + "/disc.cue", std::string(kCue));
        drive = make_drive("cue:" + dir + "/disc.cue,overread=1");
    }
    // READ CD of one sector with the formatted Q sub-channel; its 16 bytes.
    std::vector<uint8_t> q_at(int lba) {
        const auto l = static_cast<uint32_t>(lba);
        Reply r = run(*drive, {0xBE, 0, int(l >> 24 & 0xFF), int(l >> 16 & 0xFF), int(l >> 8 & 0xFF), int(l & 0xFF), 0, 0,
                               1, 0xF8, 0x02, 0},
                      2368);
        EXPECT_TRUE(r.good()) << r.sense() << " at " << lba;
        return {r.data.begin() + 2352, r.data.begin() + 2368};
    }
};

TEST_F(SubChannel, QGivesTrackIndexAndTimesSectorBySector) {
    struct Case {
        int lba, track, index, relative;
    };
    const Case cases[] = {
        {-150, 1, 0, 525}, {0, 1, 0, 375},   {374, 1, 0, 1},  {375, 1, 1, 0},   {749, 1, 1, 374},
        {750, 2, 0, 150},  {899, 2, 0, 1},   {900, 2, 1, 0},  {1049, 2, 1, 149}, {1050, 2, 2, 150},
        {1499, 2, 2, 599}, {1500, 0xAA, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        std::vector<uint8_t> q = q_at(c.lba);
        EXPECT_EQ(q[0] & 0x0F, 1);                       // ADR 1: the position
        EXPECT_EQ(q[0] >> 4, c.track == 1 ? 0 : 1);  // pre-emphasis of track 2, which the lead-out repeats
        EXPECT_EQ(c.track == 0xAA ? q[1] : from_bcd(q[1]), c.track);
        EXPECT_EQ(from_bcd(q[2]), c.index);
        EXPECT_EQ(from_bcd(q[3]) * 4500 + from_bcd(q[4]) * 75 + from_bcd(q[5]), c.relative);
        EXPECT_EQ(from_bcd(q[7]) * 4500 + from_bcd(q[8]) * 75 + from_bcd(q[9]), c.lba + 150);
        EXPECT_EQ(sub_channel_crc(q.data(), 10), q[10] << 8 | q[11]);
    }
    // One sector in a hundred carries the catalogue number, another the ISRC.
    std::vector<uint8_t> mcn = q_at(410);
    EXPECT_EQ(mcn[0] & 0x0F, 2);
    EXPECT_EQ(mcn[1], 0x07);
    EXPECT_EQ(mcn[7], 0x70);
    EXPECT_EQ(q_at(460)[0] & 0x0F, 3);
    EXPECT_EQ(q_at(860)[0] & 0x0F, 1);  // track 2 has no ISRC
}

TEST_F(SubChannel, ReadSubChannelGivesCatalogAndIsrc) {
    Reply mcn = run(*drive, {0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24);
    ASSERT_TRUE(mcn.good()) << mcn.sense();
    EXPECT_EQ(mcn.data[8], 0x80);
    EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "0724384260927");
    Reply isrc = run(*drive, {0x42, 0, 0x40, 3, 0, 0, 1, 0, 24, 0}, 24);
    ASSERT_TRUE(isrc.good()) << isrc.sense();
    EXPECT_EQ(isrc.data[8], 0x80);
    EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "USABC1234567");
    Reply none = run(*drive, {0x42, 0, 0x40, 3, 0, 0, 2, 0, 24, 0}, 24);
    ASSERT_TRUE(none.good());
    EXPECT_EQ(none.data[8], 0);
    EXPECT_EQ(run(*drive, {0x42, 0, 0x40, 3, 0, 0, 3, 0, 24, 0}, 24).sense(), "5/24/00");
}

TEST_F(SubChannel, CdTextPacksCarryTheTextsInLatin1) {
    Reply r = run(*drive, {0x43, 0, 5, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
    ASSERT_TRUE(r.good()) << r.sense();
    const size_t length = size_t(r.data[0] << 8 | r.data[1]) + 2;
    ASSERT_EQ((length - 4) % 18, 0u);
    // type → texts of album, track 1, track 2
    std::map<int, std::string> joined;
    for (size_t at = 4; at < length; at += 18) {
        const uint8_t* p = &r.data[at];
        EXPECT_EQ(sub_channel_crc(p, 16), p[16] << 8 | p[17]);
        if (p[0] != 0x8F) joined[p[0]].append(reinterpret_cast<const char*>(p + 4), 12);
    }
    auto texts = [&](int type) {
        std::vector<std::string> out;
        std::string s = joined[type];
        for (size_t at = 0; out.size() < 3 && at < s.size(); at = s.find('\0', at) + 1) out.push_back(s.c_str() + at);
        return out;
    };
    EXPECT_EQ(texts(0x80), (std::vector<std::string>{"Caf\xE9 Album", "First", "A second title longer than twelve"}));
    EXPECT_EQ(texts(0x81), (std::vector<std::string>{"The Band", "", "Guest"}));
    EXPECT_EQ(texts(0x82), (std::vector<std::string>{"", "", "Writer"}));
}

TEST_F(SubChannel, DiscWithoutTextHasNoPacks) {
    write_file(dir + "/plain.cue", std::string("FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"));
    auto plain = make_drive("cue:" + dir + "/plain.cue");
    Reply r = run(*plain, {0x43, 0, 5, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
    ASSERT_TRUE(r.good());
    EXPECT_EQ(r.data[0] << 8 | r.data[1], 2);
    Reply mcn = run(*plain, {0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24);
    EXPECT_EQ(mcn.data[8], 0);
}

}  // namespace
}  // namespace quillon::vdrive::test
