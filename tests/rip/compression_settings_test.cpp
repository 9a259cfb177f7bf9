// The compression settings (keys, defaults, flags, the values a hand-edited
// file resolves to), the MP3 configuration record by its packed offsets, the
// FLAC levels and the sample conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/app_paths.h"
#include "core/settings.h"
#include "platform/profile/profile.h"
#include "rip/compression_settings.h"
#include "rip/flac_output.h"
#include "rip/mp3_output.h"

namespace quillon {
namespace {

// Deleting the settings file first means the load sees no stored values at all, so each of the 28
// keys it writes must carry its default, and the load reports "MP3" as the chosen format.
TEST(CompressionSettings, LoadingAnEmptyFileWritesEveryKeyWithItsDefault) {
    make_app_paths();
    const std::string ini = app_paths()->settings_path;
    std::filesystem::remove(ini);
    EXPECT_EQ(load_compression_settings(), "MP3");
    ASSERT_EQ(compression_keys().size(), 28u);
    // Each key is read with "missing" as the fallback, so a key the load did not write fails as
    // "missing" instead of matching its default by chance.
    for (const CompressionKey& k : compression_keys())
        EXPECT_EQ(profile::read(k.section, k.key, "missing", ini), k.default_value) << k.section << "/" << k.key;
    const CompressionSettings s = compression_settings();
    EXPECT_EQ(s.mp3.vbr_quality, "VBR-7");
    EXPECT_TRUE(s.ogg.quality);
    EXPECT_FALSE(s.mp3.vbr);

    // Flags: on unless the first character is "0"; the dialog's section and
    // key spelling of the FLAC level names the same key.
    write_setting("MP3", "CRC", "");
    // The CRC value written just before is empty, has no first character "0", and so reads on;
    // "01" begins with "0" and reads off, although as a number it is one.
    write_setting("MP3", "VBR", "01");
    // "no" does not begin with "0", so the Ogg flag stays on despite the word.
    write_setting("Ogg", "QUALITY", "no");
    write_setting("FLAC", "COMPRESSION", "Level 3");
    // The written values count only after this reload; the checks below read what the load
    // produced, not the raw file.
    load_compression_settings();
    EXPECT_TRUE(compression_settings().mp3.crc);
    EXPECT_FALSE(compression_settings().mp3.vbr);
    EXPECT_TRUE(compression_settings().ogg.quality);
    // The stored FLAC text comes back exactly as written here; mapping it to a list entry is what
    // effective_compression_settings does in the next test.
    EXPECT_EQ(compression_settings().flac.compression, "Level 3");

    // The loudness tags are on by default and read "true"/"false" as words
    // as well.
    EXPECT_TRUE(compression_settings().replaygain);
    const struct {
        const char* stored;
        bool on;
    } words[] = {{"true", true}, {"1", true}, {"", true}, {"false", false}, {"FALSE", false},
                 {"0", false},   {"no", false}, {"off", false}};
    // Unlike the plain flags, "false", "FALSE", "no" and "off" read off as well as "0"; the empty
    // value reads on, like the empty CRC above.
    for (const auto& w : words) {
        write_setting("ReplayGain", "Enabled", w.stored);
        load_compression_settings();
        EXPECT_EQ(compression_settings().replaygain, w.on) << w.stored;
    }
}

// What a value edited by hand resolves to: an exact entry (any case), else
// the first entry beginning with it from the second on, else the default.
TEST(CompressionSettings, HandEditedValuesResolveToAListEntry) {
    using S = CompressionSettings;
    // Each captureless lambda maps a settings object to one of its string fields and converts to
    // the table's function pointer, so one loop runs every field through the same resolution.
    auto mp3_bitrate = [](S& s) { return &s.mp3.bitrate; };
    auto mp3_channel = [](S& s) { return &s.mp3.channel; };
    auto mp3_preset = [](S& s) { return &s.mp3.preset; };
    auto mp3_quality = [](S& s) { return &s.mp3.vbr_quality; };
    auto mp3_method = [](S& s) { return &s.mp3.vbr_method; };
    auto mp3_frequency = [](S& s) { return &s.mp3.frequency; };
    auto ogg_frequency = [](S& s) { return &s.ogg.frequency; };
    auto ogg_channel = [](S& s) { return &s.ogg.channel; };
    auto ogg_quality = [](S& s) { return &s.ogg.quality_rate; };
    auto ogg_max = [](S& s) { return &s.ogg.max_bitrate; };
    auto flac = [](S& s) { return &s.flac.compression; };
    auto opus_bitrate = [](S& s) { return &s.opus.bitrate; };
    auto opus_mode = [](S& s) { return &s.opus.mode; };
    auto opus_complexity = [](S& s) { return &s.opus.complexity; };
    // Worked cases: bitrate "3" is no entry, so the first entry starting with "3" after the first
    // gives "32"; "0", "-5", "abc", "99999" and "" start no entry and give "160"; opus "8" gives
    // "80" the same way; "Level 12" gives the FLAC default; and "22050" is an Ogg rate but not an
    // MP3 one.
    const struct {
        std::string* (*field)(S&);
        const char* stored;
        const char* used;
    } cases[] = {
        {mp3_bitrate, "8", "8"},          {mp3_bitrate, "32", "32"},      {mp3_bitrate, "3", "32"},
        {mp3_bitrate, "0", "160"},        {mp3_bitrate, "-5", "160"},     {mp3_bitrate, "abc", "160"},
        {mp3_bitrate, "99999", "160"},    {mp3_bitrate, "", "160"},       {ogg_max, "32", "32"},
        {mp3_channel, "Joint-Stereo", "Joint-stereo"}, {mp3_channel, "mono", "Mono"},
        {mp3_channel, "Quad", "Joint-stereo"},
        {mp3_preset, "EXTREME", "EXTREME"}, {mp3_preset, "FAST", "FAST STANDARD"},
        {mp3_preset, "Best", "NORMAL"},   {mp3_quality, "Default", "VBR-7"}, {mp3_quality, "vbr-3", "VBR-3"},
        {mp3_method, "mtrh", "MTRH"},     {mp3_method, "Fast", "Default"},
        {mp3_frequency, "22050", "44100"}, {mp3_frequency, "", "44100"}, {mp3_frequency, "48000", "48000"},
        {ogg_frequency, "22050", "22050"}, {ogg_frequency, "", "44100"}, {ogg_frequency, "96000", "44100"},
        {ogg_channel, "Mono", "Stereo"},  {ogg_quality, "0.5", "0.50"},  {ogg_quality, "7", "0.50"},
        {flac, "Level 8", "Level 8 (Best)"}, {flac, "Level 12", "Level 5 (Recommanded)"},
        {flac, "level 0 (fast)", "Level 0 (Fast)"},
        {opus_bitrate, "32", "32"},       {opus_bitrate, "256", "256"},   {opus_bitrate, "320", "160"},
        {opus_bitrate, "8", "80"},        {opus_bitrate, "", "160"},      {opus_mode, "cbr", "CBR"},
        {opus_mode, "Constrained", "Constrained VBR"}, {opus_mode, "ABR", "VBR"},
        {opus_complexity, "0", "0"},      {opus_complexity, "11", "10"},  {opus_complexity, "-1", "10"},
    };
    // Each case starts from a default-constructed object with only one field changed, so no other
    // field can steer the result.
    for (const auto& c : cases) {
        S stored;
        *c.field(stored) = c.stored;
        S used = effective_compression_settings(stored);
        EXPECT_EQ(*c.field(used), c.used) << "stored \"" << c.stored << "\"";
    }
}

// Builds a little-endian unsigned value from width bytes, walking from the last byte down so p[0]
// ends up lowest; bytes 0x44 0xAC 0 0 at width 4 give 0xAC44, which is 44100.
uint32_t le(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The record's bytes: every field that is not listed must be zero.
void expect_record(const lame_enc::BE_CONFIG& config, const std::map<int, std::pair<int, uint32_t>>& fields,
                   int zero_up_to) {
    // Reading the record through a byte copy lets any offset be checked, whatever the record's
    // packing.
    uint8_t bytes[sizeof config];
    std::memcpy(bytes, &config, sizeof bytes);
    // listed marks every byte an expected field covers; offset plus width must stay inside the
    // record, since indexing is unchecked.
    std::vector<bool> listed(sizeof bytes);
    for (const auto& [offset, field] : fields) {
        EXPECT_EQ(le(bytes + offset, field.first), field.second) << "at offset " << offset;
        for (int i = 0; i < field.first; ++i) listed[static_cast<size_t>(offset + i)] = true;
    }
    // Only bytes below zero_up_to (331 in every call here) must be zero; later bytes are not
    // compared.
    for (int i = 0; i < zero_up_to; ++i)
        if (!listed[static_cast<size_t>(i)]) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
}

// In this layout the rate sits at offset 4, a one-byte mode at 8 (1 for Joint-stereo, 3 for Mono)
// and a two-byte bit rate at 9, which shows there is no padding between them.
TEST(Mp3Record, PlainLayoutCarriesRateModeBitrateAndFlags) {
    Mp3Settings s;
    s.bitrate = "160";
    s.channel = "Joint-stereo";
    expect_record(make_be_config(s), {{0, {4, 1}}, {4, {4, 44100}}, {8, {1, 1}}, {9, {2, 160}}}, 331);
    // With all four flags set, each lands as a 4-byte 1 at 11, 15, 19 and 23, and all other bytes
    // through 330 stay zero.
    s.private_bit = s.crc = s.copyright = s.original = true;
    s.channel = "Mono";
    s.bitrate = "8";
    expect_record(make_be_config(s),
                  {{0, {4, 1}}, {4, {4, 44100}}, {8, {1, 3}}, {9, {2, 8}}, {11, {4, 1}}, {15, {4, 1}},
                   {19, {4, 1}}, {23, {4, 1}}},
                  331);
}

// With vbr on the layout changes: offset 0 holds 256 instead of 1, offset 8 holds 331, and the bit
// rate 128 and maximum 320 sit at 24 and 28.
TEST(Mp3Record, LameLayoutByItsOffsets) {
    Mp3Settings s;
    s.vbr = true;
    s.bitrate = "128";
    s.vbr_bitrate = "320";
    s.channel = "Dual-Channel";
    s.preset = "FAST STANDARD";
    s.frequency = "48000";
    s.vbr_method = "MTRH";
    s.vbr_quality = "VBR-2";
    s.crc = s.original = s.vbr_header = true;
    expect_record(make_be_config(s),
                  {{0, {4, 256}},  {4, {4, 1}},     {8, {4, 331}},  {12, {4, 44100}}, {16, {4, 48000}},
                   {20, {4, 2}},   {24, {4, 128}},  {28, {4, 320}}, {32, {4, 7}},     {36, {4, 1}},
                   {52, {4, 1}},   {60, {4, 1}},    {64, {4, 1}},   {68, {4, 1}},     {72, {4, 2}},
                   {80, {4, 3}}},
                  331);
    // The Part's own rows: a rate outside the three and a channel name in
    // another case leave their fields at 0; the legacy presets keep their
    // enumeration values.
    s.frequency = "22050";
    // "Joint-Stereo" differs in case from the listed "Joint-stereo", so the mode stays 0; 22050 is
    // not an accepted rate, so the resample field also stays 0.
    s.channel = "Joint-Stereo";
    s.preset = "STUDIO";
    const auto c = make_be_config(s);
    EXPECT_EQ(c.format.LHV1.dwReSampleRate, 0u);
    EXPECT_EQ(c.format.LHV1.nMode, 0);
    // "STUDIO" keeps the value 10000, and "NONE" below gives -1.
    EXPECT_EQ(c.format.LHV1.nPreset, 10000);
    s.preset = "NONE";
    EXPECT_EQ(make_be_config(s).format.LHV1.nPreset, -1);
}

// With VBR on, the untouched 160/160 defaults (a "range" of one rate) give
// LAME's own range; a range the user chose and the ABR average are kept.
TEST(Mp3Record, VbrRangeOfTheDefaultsIsLamesOwn) {
    // Only the first row, untouched 160/160 with method and preset not ABR, widens to 32-320;
    // 192/192 is a single rate too, but not the defaults, so it is kept.
    const struct {
        const char *bitrate, *max, *method, *preset;
        uint32_t minimum, maximum;
    } cases[] = {
        {"160", "160", "Default", "NORMAL", 32, 320},
        {"128", "320", "Default", "NORMAL", 128, 320},
        {"160", "192", "MTRH", "NORMAL", 160, 192},
        {"192", "192", "Default", "NORMAL", 192, 192},
        {"160", "160", "ABR", "NORMAL", 160, 160},
        {"160", "160", "Default", "ABR", 160, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bitrate) + "/" + c.max + " " + c.method + " " + c.preset);
        Mp3Settings s;
        s.vbr = true;
        s.bitrate = c.bitrate;
        s.vbr_bitrate = c.max;
        s.vbr_method = c.method;
        s.preset = c.preset;
        const auto config = make_be_config(s);
        // The configuration is packed: its fields are compared as copies,
        // never bound to a reference at an odd address.
        EXPECT_EQ(+config.format.LHV1.dwBitrate, c.minimum);
        EXPECT_EQ(+config.format.LHV1.dwMaxBitrate, c.maximum);
        // Constant bit rate: the bit rate as set.
        s.vbr = false;
        // With vbr off, the other layout's wBitrate is just the bit rate text as a number.
        EXPECT_EQ(+make_be_config(s).format.mp3.wBitrate, std::atoi(c.bitrate));
    }
    // The check is on a default-constructed object, so no setting above affects it.
    EXPECT_TRUE(Mp3Settings{}.vbr_header);  // "Write VBR header" is on by default
}

// flac_level returns a reference into kFlacLevels, so comparing addresses shows which row a name
// selects.
TEST(FlacLevels, NamesSelectTheirRowAndAnythingElseLevelFive) {
    EXPECT_EQ(flac_level("Level 5 (Recommanded)").blocksize, 4608u);
    EXPECT_EQ(&flac_level("Level 5"), &flac_level("Level 5 (Recommanded)"));
    // The lower-case spelling matches no name exactly, so it gets the default row at index 5, not
    // level 8.
    EXPECT_EQ(&flac_level("level 8 (best)"), &kFlacLevels[5]);  // exact comparison
    const FlacLevel& best = flac_level("Level 8 (Best)");
    EXPECT_EQ(best.max_lpc_order, 12u);
    EXPECT_TRUE(best.exhaustive_model_search);
    // Level 1 sets both mid_side and loose_mid_side.
    EXPECT_TRUE(flac_level("Level 1").loose_mid_side);
    EXPECT_TRUE(flac_level("Level 1").mid_side);
}

// Input bytes are interleaved left then right for each frame; unsigned input is shifted by half
// the range, so 8-bit 0x80 gives 0, 0x7F gives -1, 0xFF gives 127 and 0x00 gives -128.
TEST(FlacConvert, EveryWidthOrderAndSignedness) {
    const struct {
        int bits;
        bool big_endian, is_unsigned;
        std::vector<uint8_t> in;  // two frames of two channels
        std::vector<int32_t> left, right;
    } cases[] = {
        {8, false, false, {0x80, 0x7F, 0xFF, 0x00}, {-128, -1}, {127, 0}},
        {8, false, true, {0x80, 0x7F, 0xFF, 0x00}, {0, 127}, {-1, -128}},
        {16, false, false, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00}, {-32768, -1}, {32767, 1}},
        {16, true, false, {0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, {-32768, -1}, {32767, 1}},
        {16, false, true, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00}, {0, 32767}, {-1, -32767}},
        {24, true, false, {0x80, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1}, {-8388608, -1}, {8388607, 1}},
        {24, false, false, {0, 0, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 1, 0, 0}, {-8388608, -1}, {8388607, 1}},
        {24, true, true, {0x80, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1}, {0, 8388607}, {-1, -8388607}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<uint8_t> staging = c.in;
        // Every output starts at 99, so a sample the conversion skips shows up as 99.
        int32_t left[2] = {99, 99}, right[2] = {99, 99};
        int32_t* channels[2] = {left, right};
        convert_samples(channels, 2, c.big_endian, c.is_unsigned, 2, c.bits, staging.data());
        EXPECT_EQ(std::vector<int32_t>(left, left + 2), c.left);
        EXPECT_EQ(std::vector<int32_t>(right, right + 2), c.right);
    }
    int32_t untouched[1] = {99};
    int32_t* one[1] = {untouched};
    uint8_t bytes[4] = {1, 2, 3, 4};
    // A 32-bit width with one channel is expected to leave the output untouched.
    convert_samples(one, 1, false, false, 1, 32, bytes);
    EXPECT_EQ(untouched[0], 99);
}

}  // namespace
}  // namespace quillon
