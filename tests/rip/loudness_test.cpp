// The loudness values as the tags spell them, the measurement on known
// signals, and the rebuilt Ogg comment packet (order kept, names replaced,
// damaged packets refused).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rip/loudness.h"
#include "rip/ogg_comments.h"

namespace quillon {
namespace {

TEST(Loudness, GainAndPeakTexts) {
    const struct {
        double gain;
        const char* text;
    } gains[] = {{-3.774, "-3.77 dB"}, {0.0, "+0.00 dB"}, {-0.004, "+0.00 dB"}, {12.345, "+12.35 dB"},
                 {-12.0, "-12.00 dB"}};
    for (const auto& g : gains) EXPECT_EQ(replaygain_gain_text(g.gain), g.text) << g.gain;
    EXPECT_EQ(replaygain_peak_text(0.5), "0.500000");
    EXPECT_EQ(replaygain_peak_text(1.2), "1.000000");

    // ReplayGain to -18 LUFS; R128 to -23 LUFS in 1/256 dB, rounded.
    EXPECT_DOUBLE_EQ(replaygain_gain({-14.0, 0.9}), -4.0);
    EXPECT_EQ(r128_gain_q78({-14.0, 0.9}), -9 * 256);
    EXPECT_EQ(r128_gain_q78({-23.5, 0.9}), 128);
    EXPECT_EQ(r128_gain_q78({-30.001, 0.9}), 1792);
    // Too short or silent to measure: no more than the peak's headroom.
    EXPECT_NEAR(replaygain_gain({kLoudnessFloor, 0.5}), 6.02, 0.01);
    EXPECT_EQ(r128_gain_q78({kLoudnessFloor, 0.5}), 1541);
    EXPECT_DOUBLE_EQ(replaygain_gain({kLoudnessFloor, 0.0}), 52.0);
}

// A full-scale 997 Hz sine measures 0 LUFS on both channels, -3.01 LUFS on
// one alone; a track shorter than a block is the floor; the album over two
// tracks lies between them.
TEST(Loudness, MeasuresKnownSignals) {
    auto tone = [](double amplitude, int frames, bool both) {
        std::vector<uint8_t> pcm(static_cast<size_t>(frames) * 4);
        for (int i = 0; i < frames; ++i) {
            const auto v = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 997 * i / 44100.0)));
            for (int c = 0; c < 2; ++c) {
                const int16_t s = c == 0 || both ? v : 0;
                pcm[static_cast<size_t>(i) * 4 + 2 * static_cast<size_t>(c)] = static_cast<uint8_t>(s & 0xFF);
                pcm[static_cast<size_t>(i) * 4 + 2 * static_cast<size_t>(c) + 1] = static_cast<uint8_t>(s >> 8 & 0xFF);
            }
        }
        return pcm;
    };
    TrackLoudness loud, quiet, short_one;
    const auto a = tone(1.0, 44100 * 3, true), b = tone(0.5, 44100 * 3, false), c = tone(1.0, 10000, true);
    loud.add(a.data(), a.size());
    // Fed in odd pieces, and from an odd address.
    std::vector<uint8_t> shifted(b.size() + 1);
    std::copy(b.begin(), b.end(), shifted.begin() + 1);
    quiet.add(shifted.data() + 1, 4 * 1001);
    quiet.add(shifted.data() + 1 + 4 * 1001, b.size() - 4 * 1001);
    short_one.add(c.data(), c.size());
    EXPECT_NEAR(loud.result().lufs, 0.0, 0.05);
    EXPECT_NEAR(loud.result().peak, 1.0, 0.001);
    EXPECT_NEAR(quiet.result().lufs, -6.02 - 3.01, 0.05);
    EXPECT_EQ(loud.frames(), 44100u * 3);
    EXPECT_EQ(short_one.result().lufs, kLoudnessFloor);
    const TrackLoudness* both[] = {&loud, &quiet};
    const Loudness album = album_loudness(both);
    EXPECT_GT(album.lufs, quiet.result().lufs);
    EXPECT_LT(album.lufs, loud.result().lufs);
    EXPECT_NEAR(album.peak, 1.0, 0.001);
    loud.reset();
    EXPECT_EQ(loud.frames(), 0u);
    EXPECT_EQ(loud.result().lufs, kLoudnessFloor);
}

std::vector<unsigned char> comment_packet(const std::string& magic, const std::vector<std::string>& comments,
                                          const std::string& tail) {
    std::vector<unsigned char> p(magic.begin(), magic.end());
    auto put = [&p](const std::string& s) {
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(s.size() >> (8 * i) & 0xFF));
        p.insert(p.end(), s.begin(), s.end());
    };
    put("vendor");
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<unsigned char>(comments.size() >> (8 * i) & 0xFF));
    for (const std::string& c : comments) put(c);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

TEST(OggComments, RebuiltPacketKeepsTheOrderAndReplacesByName) {
    const std::string vorbis("\x03vorbis", 7);
    const auto before = comment_packet(vorbis, {"TITLE=a", "replaygain_track_gain=+1.00 dB", "ARTIST=b",
                                                "REPLAYGAIN_TRACK_GAIN=+2.00 dB"},
                                       std::string("\x01", 1));
    const auto after = rebuild_comment_packet(
        before, {{"REPLAYGAIN_TRACK_GAIN", "-3.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-4.00 dB"}});
    EXPECT_EQ(after, comment_packet(vorbis, {"TITLE=a", "REPLAYGAIN_TRACK_GAIN=-3.00 dB", "ARTIST=b",
                                             "REPLAYGAIN_ALBUM_GAIN=-4.00 dB"},
                                    std::string("\x01", 1)));

    // Opus: the padding gives the room the comments take; binary data after
    // them (its first bit set) is kept whole.
    const auto padded = comment_packet("OpusTags", {"TITLE=a"}, std::string(100, '\0'));
    const auto grown = rebuild_comment_packet(padded, {{"R128_TRACK_GAIN", "-512"}});
    EXPECT_EQ(grown.size(), padded.size());
    EXPECT_EQ(grown, comment_packet("OpusTags", {"TITLE=a", "R128_TRACK_GAIN=-512"},
                                    std::string(100 - 4 - 20, '\0')));
    const auto binary = comment_packet("OpusTags", {}, "\x01keep");
    EXPECT_EQ(rebuild_comment_packet(binary, {{"A", "1"}}), comment_packet("OpusTags", {"A=1"}, "\x01keep"));

    // Not a comment packet, or cut short: nothing.
    const std::vector<std::vector<unsigned char>> bad = {
        {},
        comment_packet("OpusHead", {"TITLE=a"}, ""),
        comment_packet(vorbis, {"TITLE=a"}, ""),  // no framing bit
        std::vector<unsigned char>(before.begin(), before.begin() + 20),
        comment_packet(vorbis, {"TITLE=a"}, std::string("\x01", 1)),
    };
    for (size_t i = 0; i + 1 < bad.size(); ++i) EXPECT_TRUE(rebuild_comment_packet(bad[i], {{"A", "1"}}).empty()) << i;
    auto lying = bad.back();
    lying[7 + 4 + 6] = 0xFF;  // a comment count far beyond the packet
    EXPECT_TRUE(rebuild_comment_packet(lying, {{"A", "1"}}).empty());
}

}  // namespace
}  // namespace quillon
