// The files the library writes and the sectors it builds, checked against
// tools and rules that are not ours: bchunk and cuebreakpoints read the audio
// disc images, and the raw Mode 1 sectors satisfy the parity equations of the
// CD-ROM product code.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "tests/support/temp_home.h"
#include "vdrive/cd_sector.h"
#include "vdrive/disc_image.h"
#include "vdrive_test_util.h"

namespace quillon::vdrive::test {
namespace {

std::string command_output(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(AudioDiscImage, OtherToolsReadTheTracksWhereWeWroteThem) {
    const std::string dir = quillon::test::make_temp_dir("peer");
    const std::string cue = write_audio_disc(dir, "peer", {{100}, {250, 75}, {31}});
    // Track 2 starts at 175 (0:02.25), track 3 at 425 (0:05.50).
    EXPECT_EQ(command_output("cuebreakpoints '" + cue + "'"), "0:02.25\n0:05.50\n");
    ASSERT_EQ(command_output("cd '" + dir + "' && bchunk peer.bin peer.cue t >/dev/null 2>&1; echo $?"), "0\n");
    // bchunk cuts each track from its INDEX 01 to the next track's first index.
    EXPECT_EQ(std::filesystem::file_size(dir + "/t01.cdr"), 100u * 2352);
    EXPECT_EQ(std::filesystem::file_size(dir + "/t02.cdr"), 250u * 2352);
    EXPECT_EQ(std::filesystem::file_size(dir + "/t03.cdr"), 31u * 2352);
}

TEST(AudioDiscImage, DefaultPatternDiffersPerTrackAndSector) {
    const std::string dir = quillon::test::make_temp_dir("pattern");
    write_audio_disc(dir, "p", {{3}, {3}});
    const auto bin = read_file(dir + "/p.bin");
    ASSERT_EQ(bin.size(), 6u * 2352);
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_FALSE(std::equal(bin.begin() + a * 2352, bin.begin() + (a + 1) * 2352, bin.begin() + b * 2352))
                << a << " " << b;
    EXPECT_THROW(write_audio_disc(dir + "/missing/folder", "x", {{1}}), std::runtime_error);
}

// GF(2^8) with the CD's field polynomial x^8 + x^4 + x^3 + x^2 + 1, computed
// bit by bit.
uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Both syndromes of a code word c[0..n-1] whose check rows are (1 ... 1) and
// (a^(n-1) ... a^1 1) must be zero.
bool syndromes_zero(const std::vector<uint8_t>& c) {
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t v : c) {
        s0 ^= v;
        s1 = static_cast<uint8_t>(gf_mul(s1, 2) ^ v);  // Horner: sum of c[i] * a^(n-1-i)
    }
    return s0 == 0 && s1 == 0;
}

TEST(Mode1Sector, ParityAndEdcHold) {
    std::array<uint8_t, 2048> user{};
    for (size_t i = 0; i < user.size(); ++i) user[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    for (int lba : {0, 16, 333000}) {
        std::array<uint8_t, 2352> raw{};
        encode_mode1_sector(lba, user.data(), raw.data());
        EXPECT_TRUE(mode1_edc_ok(raw.data()));
        const uint8_t* s = raw.data() + 12;  // the product code covers the header on
        for (int col = 0; col < 86; ++col) {  // P: 86 columns of 24 bytes + 2 parity
            std::vector<uint8_t> word;
            for (int row = 0; row < 24; ++row) word.push_back(s[col + 86 * row]);
            word.push_back(s[2064 + col]);
            word.push_back(s[2064 + 86 + col]);
            ASSERT_TRUE(syndromes_zero(word)) << "P column " << col << " lba " << lba;
        }
        for (int diag = 0; diag < 52; ++diag) {  // Q: 52 diagonals of 43 bytes + 2 parity
            std::vector<uint8_t> word;
            int index = (diag >> 1) * 86 + (diag & 1);
            for (int k = 0; k < 43; ++k) {
                word.push_back(s[index]);
                index = (index + 88) % 2236;
            }
            word.push_back(s[2236 + diag]);
            word.push_back(s[2236 + 52 + diag]);
            ASSERT_TRUE(syndromes_zero(word)) << "Q diagonal " << diag << " lba " << lba;
        }
        raw[100] ^= 1;
        EXPECT_FALSE(mode1_edc_ok(raw.data()));
    }
}

}  // namespace
}  // namespace quillon::vdrive::test
