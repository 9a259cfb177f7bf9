// The CD-Text packs a burner writes, read back as a drive's READ TOC format 5
// answer would hand them over, and through the lead-in's sub-channel.
#include "burn/cd_text.h"

#include <gtest/gtest.h>

#include "drive/disc_description.h"

namespace quillon::burn {
namespace {

// A READ TOC format 5 answer holding `packs`.
std::vector<uint8_t> toc_answer(const std::vector<uint8_t>& packs) {
    std::vector<uint8_t> answer = {static_cast<uint8_t>((packs.size() + 2) >> 8),
                                   static_cast<uint8_t>(packs.size() + 2), 0, 0};
    answer.insert(answer.end(), packs.begin(), packs.end());
    return answer;
}

TEST(CdTextPacks, RoundTripThroughTheDrivesParser) {
    const struct {
        const char* what;
        CdTextSource source;
    } cases[] = {
        {"album and tracks, texts over several packs",
         {{"A Night at the Opera", "Death on Two Legs", "Lazing on a Sunday Afternoon", "I'm in Love with My Car"},
          {"Queen", "Queen", "Queen", "Queen"},
          {"", "Mercury", "Mercury", "Taylor"},
          3}},
        {"titles only, Latin-1 letters, an empty track title",
         {{"Chansons d'été", "", "Où es-tu ?"}, {}, {}, 2}},
        {"a text of exactly twelve bytes and one track", {{"twelve bytes", "x"}, {"", "Ünïcødé → ?"}, {}, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> packs = build_cd_text_packs(c.source);
        ASSERT_FALSE(packs.empty()) << c.what;
        ASSERT_EQ(packs.size() % kCdTextPackBytes, 0u);
        // Sequence numbers count from 0; the last three are the size information.
        const size_t count = packs.size() / kCdTextPackBytes;
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(packs[i * kCdTextPackBytes + 2], i) << c.what;
        EXPECT_EQ(packs[(count - 3) * kCdTextPackBytes], 0x8F);
        EXPECT_EQ(packs[(count - 2) * kCdTextPackBytes + 4 + 8], count - 1) << "last sequence number of block 0";
        EXPECT_EQ(packs[(count - 1) * kCdTextPackBytes + 4 + 4], 0x09) << "block 0 is English";

        auto expect_same = [&](const CdText& back, const char* how) {
            for (int n = 0; n <= c.source.tracks; ++n) {
                auto want = [n](const std::vector<std::string>& v) {
                    return static_cast<size_t>(n) < v.size() ? v[static_cast<size_t>(n)] : std::string();
                };
                std::string title = want(c.source.title), performer = want(c.source.performer);
                if (title == "Ünïcødé → ?") title = "Ünïcødé ? ?";
                if (performer == "Ünïcødé → ?") performer = "Ünïcødé ? ?";
                EXPECT_EQ(back.title[static_cast<size_t>(n)], title) << c.what << ", " << how << ", " << n;
                EXPECT_EQ(back.performer[static_cast<size_t>(n)], performer) << c.what << ", " << how << ", " << n;
                EXPECT_EQ(back.songwriter[static_cast<size_t>(n)], want(c.source.songwriter)) << c.what << ", " << how;
            }
        };
        expect_same(parse_cd_text(toc_answer(packs), c.source.tracks), "READ TOC");
        // Through the lead-in: 5 sectors hold 20 packs, so some come round again.
        const std::vector<uint8_t> lead_in = cd_text_lead_in(packs, 5);
        ASSERT_EQ(lead_in.size(), 5 * kLeadInSubChannelBytes);
        for (uint8_t b : lead_in) ASSERT_LE(b, 0x3F) << "six bits a symbol";
        std::vector<uint8_t> back = packs_from_lead_in(lead_in);
        ASSERT_GE(back.size(), packs.size());
        back.resize(packs.size());
        EXPECT_EQ(back, packs) << c.what;
    }
}

// Packs as CDEmu encodes a songwriter of the album and of track 2 alone: no
// empty text for track 1, track 2's text begins in the album's pack, and
// the next pack names track 2 at character position 2.
TEST(CdTextPacks, TracksLeftOutOfAPackType) {
    auto pack = [](uint8_t track, uint8_t sequence, uint8_t position, const char (&text)[13]) {
        std::vector<uint8_t> p(kCdTextPackBytes, 0);
        p[0] = 0x82;
        p[1] = track;
        p[2] = sequence;
        p[3] = position;
        for (size_t i = 0; i < 12; ++i) p[4 + i] = static_cast<uint8_t>(text[i]);
        uint16_t crc = 0;
        for (size_t i = 0; i < 16; ++i) {
            crc ^= static_cast<uint16_t>(p[i] << 8);
            for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        crc = static_cast<uint16_t>(~crc);
        p[16] = static_cast<uint8_t>(crc >> 8);
        p[17] = static_cast<uint8_t>(crc);
        return p;
    };
    std::vector<uint8_t> packs = pack(0, 0, 0, "Q. Writer\0Bo");
    const std::vector<uint8_t> second = pack(2, 1, 2, " Example\0\0\0\0");
    packs.insert(packs.end(), second.begin(), second.end());
    const CdText text = parse_cd_text(toc_answer(packs), 3);
    EXPECT_EQ(text.songwriter, (std::vector<std::string>{"Q. Writer", "", "Bo Example", ""}));

    // The same second pack after a lost one still drops the text it began.
    std::vector<uint8_t> damaged = packs;
    damaged[5] ^= 0x01;
    EXPECT_EQ(parse_cd_text(toc_answer(damaged), 3).songwriter, (std::vector<std::string>{"", "", "", ""}));
}

TEST(CdTextPacks, NothingForNoTextOrTooMuch) {
    EXPECT_TRUE(build_cd_text_packs({{"", ""}, {""}, {}, 1}).empty());
    EXPECT_TRUE(build_cd_text_packs({{"Album"}, {}, {}, 0}).empty()) << "no tracks";
    // 99 tracks of 40-character titles need 339 packs: more than a block holds.
    CdTextSource big;
    big.tracks = 99;
    big.title.assign(100, std::string(40, 'x'));
    EXPECT_TRUE(build_cd_text_packs(big).empty());
    // A pack whose CRC is damaged does not come back from the lead-in.
    std::vector<uint8_t> packs = build_cd_text_packs({{"Album", "One"}, {}, {}, 1});
    std::vector<uint8_t> lead_in = cd_text_lead_in(packs, 1);
    lead_in[5] ^= 0x01;
    EXPECT_EQ(packs_from_lead_in(lead_in).size(), 3 * kCdTextPackBytes);
}

// The first `n` characters of a UTF-8 text.
std::string first_characters(const std::string& text, size_t n) {
    size_t end = 0;
    for (size_t k = 0; k < n && end < text.size(); ++k) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

// Texts longer than a block holds are cut, longest first, to the largest
// length that fits; shorter texts and the rest of each text stay as given.
TEST(CdTextFit, ShortensTheLongestTextsUntilTheyFit) {
    CdTextSource big;
    big.tracks = 99;
    big.title.assign(100, "");
    big.performer.assign(100, "");
    for (int n = 0; n <= 99; ++n) {
        // Odd tracks have long titles with letters outside ASCII; even ones short ones.
        big.title[static_cast<size_t>(n)] =
            n % 2 ? "Très longue chanson numéro " + std::to_string(n) + std::string(40, 'x') : "Song " + std::to_string(n);
        big.performer[static_cast<size_t>(n)] = "Band";
    }
    ASSERT_TRUE(build_cd_text_packs(big).empty());
    const CdTextFit fit = fit_cd_text(big);
    ASSERT_GT(fit.shortened, 0);
    EXPECT_EQ(fit.shortened, 50);  // the odd tracks' titles
    const std::vector<uint8_t> packs = build_cd_text_packs(fit.text);
    ASSERT_FALSE(packs.empty());
    EXPECT_LE(packs.size() / kCdTextPackBytes, 256u);
    // The largest length that fits: one character more does not.
    CdTextSource more = big;
    for (std::string& t : more.title) t = first_characters(t, fit.limit + 1);
    EXPECT_TRUE(build_cd_text_packs(more).empty()) << "limit " << fit.limit;

    const CdText back = parse_cd_text(toc_answer(packs), 99);
    ASSERT_EQ(back.title.size(), 100u);
    for (int n = 0; n <= 99; ++n) {
        SCOPED_TRACE(n);
        const std::string& original = big.title[static_cast<size_t>(n)];
        const std::string& written = back.title[static_cast<size_t>(n)];
        EXPECT_EQ(back.performer[static_cast<size_t>(n)], "Band");
        if (n % 2 == 0) {
            EXPECT_EQ(written, original);
        } else {
            // The beginning of the title, in whole characters.
            EXPECT_EQ(written, first_characters(original, fit.limit));
        }
    }
    // Texts that fit are left alone.
    const CdTextSource small{{"Album", "One"}, {"Band"}, {}, 1};
    const CdTextFit same = fit_cd_text(small);
    EXPECT_EQ(same.shortened, 0);
    EXPECT_EQ(same.text.title, small.title);
}

}  // namespace
}  // namespace quillon::burn
