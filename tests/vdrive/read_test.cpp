// Reading a disc: the table of contents bytes, READ CD and READ(10) contents,
// unreadable sectors, addresses past the lead-out, and read pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/support/temp_home.h"
#include "vdrive/disc_image.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Three tracks of odd lengths; track 2 has a two-second pre-gap in the bin.
class AudioDisc : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillon::test::make_temp_dir("disc");
        cue = write_audio_disc(dir, "disc", {{1037}, {523, 150}, {777}});
        bin = read_file(dir + "/disc.bin");
        ASSERT_EQ(bin.size(), 2487u * 2352);
    }
    Bytes frames(int first, int count) const {
        return {bin.begin() + first * 2352, bin.begin() + (first + count) * 2352};
    }
    std::string dir, cue;
    Bytes bin;
};

TEST_F(AudioDisc, TableOfContentsInMsfAndLbaForm) {
    auto d = make_drive("cue:" + cue);
    Reply msf = read_toc(*d, true);
    ASSERT_TRUE(msf.good()) << msf.sense();
    EXPECT_EQ(msf.result.transferred, 36u);
    EXPECT_EQ(Bytes(msf.data.begin(), msf.data.begin() + 36),
              (Bytes{0x00, 0x22, 0x01, 0x03,                          //
                     0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // 00:02:00
                     0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x11, 0x3E,  // 00:17:62 (after the pre-gap)
                     0x00, 0x10, 0x03, 0x00, 0x00, 0x00, 0x18, 0x3C,  // 00:24:60
                     0x00, 0x10, 0xAA, 0x00, 0x00, 0x00, 0x23, 0x0C}));
    EXPECT_EQ(msf.data[36], 0xEE);  // nothing written past the answer

    Reply lba = read_toc(*d, false);
    ASSERT_TRUE(lba.good());
    EXPECT_EQ(Bytes(lba.data.begin() + 4, lba.data.begin() + 36),
              (Bytes{0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                     0x00, 0x10, 0x02, 0x00, 0x00, 0x00, 0x04, 0xA3,  // 1187
                     0x00, 0x10, 0x03, 0x00, 0x00, 0x00, 0x06, 0xAE,  // 1710
                     0x00, 0x10, 0xAA, 0x00, 0x00, 0x00, 0x09, 0xB7}));  // 2487
}

TEST_F(AudioDisc, TableOfContentsFields) {
    auto d = make_drive("cue:" + cue);
    Reply from2 = run(*d, {0x43, 0, 0, 0, 0, 0, 2, 0x03, 0x24, 0}, 804);
    EXPECT_EQ(Bytes(from2.data.begin(), from2.data.begin() + 7), (Bytes{0x00, 0x1A, 1, 3, 0, 0x10, 2}));
    Reply leadout = run(*d, {0x43, 0, 0, 0, 0, 0, 0xAA, 0x03, 0x24, 0}, 804);
    EXPECT_EQ(Bytes(leadout.data.begin(), leadout.data.begin() + 7), (Bytes{0x00, 0x0A, 1, 3, 0, 0x10, 0xAA}));
    EXPECT_EQ(run(*d, {0x43, 0, 0, 0, 0, 0, 4, 0x03, 0x24, 0}, 804).sense(), "5/24/00");
    Reply short_buffer = run(*d, {0x43, 0x02, 0, 0, 0, 0, 0, 0, 12, 0}, 804);
    EXPECT_EQ(short_buffer.result.transferred, 12u);
    EXPECT_EQ(short_buffer.data[1], 0x22);  // the length field still tells the whole answer
    Reply session = run(*d, {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_EQ(session.data, (Bytes{0x00, 0x0A, 1, 1, 0, 0x10, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run(*d, {0x43, 0, 4, 0, 0, 0, 0, 0x03, 0x24, 0}, 804).sense(), "5/24/00");
}

TEST_F(AudioDisc, ReadCdReturnsTheImageSectors) {
    auto d = make_drive("cue:" + cue);
    // Whole tracks in the program's steps: blocks of 10, then single sectors.
    for (int first : {0, 1187, 1710}) {
        Reply r = read_cd(*d, first, 10);
        ASSERT_TRUE(r.good()) << r.sense();
        EXPECT_EQ(r.result.transferred, 23520u);
        EXPECT_EQ(r.data, frames(first, 10)) << first;
    }
    EXPECT_EQ(read_cd(*d, 1037, 1).data, frames(1037, 1));  // pre-gap of track 2
    EXPECT_EQ(read_cd(*d, 2486, 1).data, frames(2486, 1));  // last sector
    EXPECT_EQ(read_cd(*d, 2477, 10).data, frames(2477, 10));
    Reply all = run(*d, {0xBE, 0x04, 0, 0, 0, 0, 0, 0x09, 0xB7, 0x10, 0, 0}, bin.size());
    ASSERT_TRUE(all.good()) << all.sense();
    EXPECT_EQ(all.data, bin);  // the whole disc, CD-DA asked for, user data only
}

TEST_F(AudioDisc, ReadCdRefusals) {
    auto d = make_drive("cue:" + cue);
    EXPECT_EQ(read_cd(*d, 2487, 1).sense(), "5/21/00");  // the lead-out
    EXPECT_EQ(read_cd(*d, 2480, 10).sense(), "5/21/00");  // runs past it
    EXPECT_EQ(read_cd(*d, -1, 1).sense(), "5/21/00");
    EXPECT_EQ(run(*d, {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x02, 0}, 2352).sense(), "5/24/00");  // sub-channel
    EXPECT_EQ(run(*d, {0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0xF8, 0, 0}, 2352).sense(), "5/24/00");  // buffer too small
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048).sense(), "5/64/00");  // READ(10) on audio
    EXPECT_EQ(run(*d, {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0}, 2352).sense(), "5/24/00");  // 11-byte CDB
    EXPECT_EQ(run(*d, {0xFF, 0, 0, 0, 0, 0}, 0).sense(), "5/20/00");
    EXPECT_EQ(run(*d, {0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0xFE, 0, 0}, 2 * 2352).sense(), "5/24/00");  // C2 field 11b
    Reply with_c2 = run(*d, {0xBE, 0, 0, 0, 0, 5, 0, 0, 1, 0xFA, 0, 0}, 2352 + 294);
    ASSERT_TRUE(with_c2.good());
    EXPECT_EQ(with_c2.result.transferred, 2352u + 294);
    EXPECT_EQ(Bytes(with_c2.data.begin(), with_c2.data.begin() + 2352), frames(5, 1));
}

TEST_F(AudioDisc, BadSectorsGiveMediumErrorWithTheirAddress) {
    auto d = make_drive("cue:" + cue + ",bad=1200-1201+2000");
    Reply r = read_cd(*d, 1195, 10);
    EXPECT_EQ(r.sense(), "3/11/00");
    EXPECT_EQ(r.result.transferred, 5u * 2352);  // the sectors before the bad one
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 5 * 2352), frames(1195, 5));
    uint8_t sense[14];
    r.result.fill_sense(sense, sizeof sense);
    EXPECT_EQ(Bytes(sense, sense + 14),
              (Bytes{0xF0, 0, 0x03, 0x00, 0x00, 0x04, 0xB0, 10, 0, 0, 0, 0, 0x11, 0x00}));
    EXPECT_EQ(read_cd(*d, 1202, 10).sense(), "good");
    EXPECT_EQ(read_cd(*d, 2000, 1).sense(), "3/11/00");
    // A retry of the same block fails the same way: the sector stays unreadable.
    EXPECT_EQ(read_cd(*d, 1195, 10).sense(), "3/11/00");
}

TEST_F(AudioDisc, SpeedPacesReads) {
    // speed=10: 150 sectors take 150 / 750 s = 0.2 s.
    auto d = make_drive("cue:" + cue + ",speed=10");
    const auto start = std::chrono::steady_clock::now();
    for (int lba = 0; lba < 150; lba += 10) ASSERT_TRUE(read_cd(*d, lba, 10).good());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(195));
}

// The disc's audio shifted as a drive with read offset N delivers it: sample
// p of the result is the disc's sample p - N, silence outside the disc.
Bytes shifted(const Bytes& disc, int64_t first_sample, int samples, int offset) {
    Bytes out(static_cast<size_t>(samples) * 4, 0);
    const int64_t disc_samples = static_cast<int64_t>(disc.size() / 4);
    for (int i = 0; i < samples; ++i) {
        const int64_t q = first_sample + i - offset;
        if (q >= 0 && q < disc_samples) std::copy_n(disc.begin() + q * 4, 4, out.begin() + i * 4);
    }
    return out;
}

TEST_F(AudioDisc, ReadOffsetShiftsTheAudioAndOverreadReachesTheEdges) {
    for (int offset : {6, -6, 700, -1200, 588}) {
        SCOPED_TRACE(offset);
        auto d = make_drive("cue:" + cue + ",offset=" + (offset > 0 ? "+" : "") + std::to_string(offset));
        for (int first : {0, 1, 1186, 2477}) {
            Reply r = read_cd(*d, first, 10);
            ASSERT_TRUE(r.good()) << r.sense();
            EXPECT_EQ(r.data, shifted(bin, int64_t{first} * 588, 5880, offset)) << first;
        }
        EXPECT_EQ(read_cd(*d, -1, 1).sense(), "5/21/00");
        EXPECT_EQ(read_cd(*d, 2487, 1).sense(), "5/21/00");

        auto over = make_drive("cue:" + cue + ",overread=1,offset=" + std::to_string(offset));
        for (int first : {-3, -150, 2487, 2627}) {
            Reply r = read_cd(*over, first, 10);
            ASSERT_TRUE(r.good()) << first << " " << r.sense();
            EXPECT_EQ(r.data, shifted(bin, int64_t{first} * 588, 5880, offset)) << first;
        }
        EXPECT_EQ(read_cd(*over, -151, 1).sense(), "5/21/00");
        EXPECT_EQ(read_cd(*over, 2637, 1).sense(), "5/21/00");
    }
}

// READ CD with the C2 error bits (byte 9 = 0xFA: 294 bytes after each sector).
Reply read_with_c2(VirtualDrive& d, int lba) {
    return run(d, {0xBE, 0, (lba >> 24) & 0xFF, (lba >> 16) & 0xFF, (lba >> 8) & 0xFF, lba & 0xFF, 0, 0, 1, 0xFA, 0, 0},
               2352 + 294);
}

TEST_F(AudioDisc, FlakyAndC2SectorsReadDamagedEveryOtherTime) {
    auto d = make_drive("cue:" + cue + ",flaky=20-21,c2=40");
    // A flaky sector: damaged on the first, third, ... read, each time
    // differently, the disc's data in between; its neighbours never change.
    std::vector<Bytes> flaky;
    for (int i = 0; i < 4; ++i) flaky.push_back(read_cd(*d, 20, 2).data);
    EXPECT_NE(Bytes(flaky[0].begin(), flaky[0].begin() + 2352), frames(20, 1));
    EXPECT_EQ(flaky[1], frames(20, 2));
    EXPECT_NE(flaky[2], flaky[0]);
    EXPECT_NE(flaky[2], frames(20, 2));
    EXPECT_EQ(flaky[3], frames(20, 2));
    EXPECT_EQ(read_cd(*d, 22, 1).data, frames(22, 1));
    // A C2 sector: the same damage each time, with the damaged bytes flagged.
    Reply first = read_with_c2(*d, 40), second = read_with_c2(*d, 40), third = read_with_c2(*d, 40);
    ASSERT_TRUE(first.good()) << first.sense();
    Bytes bits(first.data.begin() + 2352, first.data.end());
    EXPECT_EQ(bits[12], 0x0F);  // bytes 100-103
    EXPECT_EQ(bits[13], 0xF0);  // bytes 104-107
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0), 292);
    EXPECT_NE(Bytes(first.data.begin(), first.data.begin() + 2352), frames(40, 1));
    EXPECT_EQ(Bytes(second.data.begin(), second.data.begin() + 2352), frames(40, 1));
    EXPECT_EQ(Bytes(second.data.begin() + 2352, second.data.end()), Bytes(294, 0));
    EXPECT_EQ(third.data, first.data);
    // The 296-byte form adds the block error byte (on the next damaged read).
    EXPECT_TRUE(read_with_c2(*d, 40).good());
    Reply block = run(*d, {0xBE, 0, 0, 0, 0, 40, 0, 0, 1, 0xFC, 0, 0}, 2352 + 296);
    EXPECT_EQ(block.result.transferred, 2352u + 296);
    EXPECT_EQ(block.data[2352 + 294], 0xFF);
}

TEST_F(AudioDisc, UnstableSectorsNeverReadTheSameAndStuckC2FlagsPersist) {
    auto d = make_drive("cue:" + cue + ",unstable=30,c2stuck=50");
    // Unstable: every read damaged, no two alike; the neighbours intact.
    std::vector<Bytes> reads;
    for (int i = 0; i < 5; ++i) reads.push_back(read_cd(*d, 30, 1).data);
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_NE(reads[i], frames(30, 1)) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(reads[i], reads[j]) << i << " " << j;
    }
    EXPECT_EQ(read_cd(*d, 31, 1).data, frames(31, 1));
    // Stuck C2: every read the same damaged bytes, flagged every time.
    for (int i = 0; i < 3; ++i) {
        const Reply r = read_with_c2(*d, 50);
        ASSERT_TRUE(r.good()) << r.sense();
        EXPECT_NE(Bytes(r.data.begin(), r.data.begin() + 2352), frames(50, 1));
        EXPECT_EQ(r.data[2352 + 12], 0x0F) << i;
        EXPECT_EQ(r.data[2352 + 13], 0xF0) << i;
        EXPECT_EQ(r.data, read_with_c2(*d, 50).data);
    }
}

TEST_F(AudioDisc, BlockErrorFailsTheWholeReadWithoutNamingTheSector) {
    auto d = make_drive("cue:" + cue + ",bad=1200,blockerror=1");
    EXPECT_TRUE(d->options().block_error);
    Reply r = read_cd(*d, 1195, 10);
    EXPECT_EQ(r.sense(), "3/11/00");
    EXPECT_EQ(r.result.transferred, 0u);
    EXPECT_FALSE(r.result.information_valid);
    // One sector at a time the good ones read and the bad one fails.
    EXPECT_EQ(read_cd(*d, 1199, 1).data, frames(1199, 1));
    EXPECT_EQ(read_cd(*d, 1200, 1).sense(), "3/11/00");
    EXPECT_EQ(read_cd(*d, 1201, 1).data, frames(1201, 1));
}

TEST_F(AudioDisc, ReadCacheRepeatsWhatItHoldsUntilAReadFarAway) {
    auto d = make_drive("cue:" + cue + ",flaky=500,cache=100");
    const Bytes damaged = read_cd(*d, 500, 1).data;
    EXPECT_NE(damaged, frames(500, 1));
    EXPECT_EQ(read_cd(*d, 500, 1).data, damaged);  // from the cache
    EXPECT_EQ(read_cd(*d, 550, 1).data, frames(550, 1));
    EXPECT_EQ(read_cd(*d, 500, 1).data, damaged);  // the window still holds it
    ASSERT_TRUE(read_cd(*d, 2000, 1).good());      // far away: the cache is refilled
    EXPECT_EQ(read_cd(*d, 500, 1).data, frames(500, 1));
}

TEST_F(AudioDisc, ReadsFarFromTheLastOneAreSeeks) {
    auto d = make_drive("cue:" + cue + ",seekms=1");
    EXPECT_EQ(d->options().seek_ms, 1);
    const struct {
        int lba, count, seeks;
    } reads[] = {
        {0, 10, 0},      // the first read
        {10, 10, 0},     // reading on
        {4, 10, 0},      // a short step back: the drive's buffer
        {30, 10, 0},     // a short step ahead
        {2000, 1, 1},    // far ahead
        {40, 10, 2},     // and back
        {50, 10, 2},
        {1000, 1, 3},
    };
    for (const auto& r : reads) {
        ASSERT_TRUE(read_cd(*d, r.lba, r.count).good());
        EXPECT_EQ(d->seek_count(), r.seeks) << r.lba;
    }
    std::string warning;
    EXPECT_EQ(VirtualDrive::create("cue:" + cue + ",seekms=x", &warning)->options().seek_ms, 0);
    EXPECT_NE(warning.find("seekms"), std::string::npos);
}

TEST(CapabilitiesPage, SaysWhetherTheDriveReportsC2Pointers) {
    for (const char* entry : {"empty", "empty,c2report=1", "empty,c2report=0"}) {
        auto d = make_drive(entry);
        Reply r = run(*d, {0x1A, 0, 0x2A, 0, 0x24, 0}, 36);
        ASSERT_TRUE(r.good()) << r.sense();
        EXPECT_EQ((r.data[4 + 5] & 0x10) != 0, std::string(entry) != "empty,c2report=0") << entry;
    }
    std::string warning;
    make_drive("empty,offset=+-5,flaky=9-3,c2report=maybe,cache=-1", &warning);
    for (const char* ignored : {"offset=+-5", "flaky sector range 9-3", "c2report=maybe", "cache=-1"})
        EXPECT_NE(warning.find(ignored), std::string::npos) << warning;
}

TEST(IsoDisc, DataDiscReadsUserDataAndRawSectors) {
    const std::string dir = quillon::test::make_temp_dir("iso");
    Bytes iso(20 * 2048);
    for (size_t i = 0; i < iso.size(); ++i) iso[i] = static_cast<uint8_t>(i * 13 / 2048 + i);
    std::copy_n("\x01" "CD001", 6, iso.begin() + 16 * 2048);
    write_file(dir + "/d.iso", iso);
    auto d = make_drive("iso:" + dir + "/d.iso");
    Reply pvd = run(*d, {0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0}, 2048);
    ASSERT_TRUE(pvd.good()) << pvd.sense();
    EXPECT_EQ(pvd.data, Bytes(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048));
    Reply two = run(*d, {0x28, 0, 0, 0, 0, 18, 0, 0, 2, 0}, 4096);
    EXPECT_EQ(two.data, Bytes(iso.begin() + 18 * 2048, iso.end()));
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0, 19, 0, 0, 2, 0}, 4096).sense(), "5/21/00");
    Reply toc = read_toc(*d, false);
    EXPECT_EQ(Bytes(toc.data.begin(), toc.data.begin() + 20),
              (Bytes{0, 0x12, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0, 0, 0, 0, 20}));
    // READ CD of a data sector: header (user data) only, or the whole raw sector.
    Reply user = run(*d, {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x10, 0, 0}, 2048);
    EXPECT_EQ(user.data, Bytes(iso.begin() + 3 * 2048, iso.begin() + 4 * 2048));
    Reply raw = read_cd(*d, 3, 1);
    EXPECT_EQ(Bytes(raw.data.begin() + 12, raw.data.begin() + 16), (Bytes{0x00, 0x02, 0x03, 0x01}));
    EXPECT_EQ(Bytes(raw.data.begin() + 16, raw.data.begin() + 2064), user.data);

    std::string warning;
    write_file(dir + "/odd.iso", Bytes(3000));
    auto odd = make_drive("iso:" + dir + "/odd.iso", &warning);
    EXPECT_NE(warning.find("2048"), std::string::npos);
    EXPECT_EQ(run(*odd, {0, 0, 0, 0, 0, 0}).sense(), "2/3A/00");
}

}  // namespace
}  // namespace quillon::vdrive::test
