// The compression settings: which encoder the compressed rip uses, the
// parameters of the MP3, Ogg Vorbis, FLAC and Opus encoders and whether the
// loudness tags are written, as stored in the settings file (sections
// "COMPRESSION", "MP3", "Ogg", "Flac", "Opus", "ReplayGain") and held in
// memory, and the value lists the compression dialog offers.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quillon {

struct Mp3Settings {
    std::string bitrate = "160";        // "Bitrate", kbit/s
    std::string vbr_bitrate = "160";    // "VBRBitrate", the maximum with VBR
    std::string channel = "Joint-Stereo";
    std::string preset = "NORMAL";      // "Present"
    std::string frequency = "44100";    // the resample rate with VBR
    std::string vbr_method = "Default";
    std::string vbr_quality = "VBR-7";
    bool crc = false;
    bool vbr = false;
    // "VBRHEADER": the Xing/LAME frame of a VBR stream (its length and the
    // encoder's delay and padding, for seeking and gapless play). On by
    // default; constant bit rates always get their Info frame.
    bool vbr_header = true;
    bool copyright = false;
    bool original = false;
    bool private_bit = false;
};

struct OggSettings {
    std::string quality_rate = "0.50";  // "QUALITYRATE"
    std::string frequency = "44100";
    std::string channel = "Stereo";
    std::string bitrate = "160";        // nominal, kbit/s
    bool vbr = false;                   // managed bitrate (when quality is off)
    bool quality = true;                // quality mode
    std::string min_bitrate = "160";
    std::string max_bitrate = "160";
};

struct FlacSettings {
    std::string compression = "Level 5 (Recommanded)";
    // "ID3v1": an ID3v1 tag after the FLAC stream, for players that read
    // nothing else. Off by default: the VORBIS_COMMENT block carries the
    // tags, and `flac -t` and `flac -d` refuse a file with bytes after the
    // stream.
    bool id3v1 = false;
};

struct OpusSettings {
    std::string bitrate = "160";    // kbit/s, 32 to 256
    std::string mode = "VBR";       // "VBR", "Constrained VBR" or "CBR"
    std::string complexity = "10";  // 0 (fastest) to 10 (best)
};

struct CompressionSettings {
    std::string choice = "MP3";  // "COMPRESSION"/"Select": "MP3", "OGG", "FLAC" or "OPUS"
    Mp3Settings mp3;
    OggSettings ogg;
    FlacSettings flac;
    OpusSettings opus;
    // "ReplayGain"/"Enabled": every compressed track gets its loudness tags
    // (and the album's), measured while it is ripped.
    bool replaygain = true;
};

// One key of the settings file: its place, its default, whether it is a flag
// and where its value lives in CompressionSettings.
struct CompressionKey {
    const char* section;
    const char* key;
    const char* default_value;
    std::string* (*text)(CompressionSettings&);  // null for a flag
    bool* (*flag)(CompressionSettings&);         // null for a text
    // A flag also written as a word: "false", "no" and "off" (any case) are
    // off as well as a text beginning with "0".
    bool words = false;
};

// The 28 keys in the order they are read.
std::span<const CompressionKey> compression_keys();

// A flag is on when the first character of its stored text is not "0" (so
// an empty text is on).
bool compression_flag_on(std::string_view stored);
// The same for a flag written as a word as well ("true"/"false").
bool compression_word_flag_on(std::string_view stored);

// Reads every key in the table's order through `read` (a reader that writes
// a missing key's default and returns it).
using SettingReader = std::function<std::string(const std::string& section, const std::string& key)>;
CompressionSettings read_compression_settings(const SettingReader& read);

// load_compression_settings: reads every key from the settings file into the
// values in memory; returns the compression choice.
std::string load_compression_settings();

// The values in memory (a copy) and their replacement. Set at start-up, when
// the dialog opens and by its OK, and when an Ogg Vorbis or FLAC job starts.
CompressionSettings compression_settings();
void set_compression_settings(const CompressionSettings& settings);

// Value lists of the compression dialog, in list order.
namespace lists {
extern const std::array<std::string_view, 17> kBitrates;
extern const std::array<std::string_view, 3> kMp3Frequencies;
extern const std::array<std::string_view, 9> kOggFrequencies;
extern const std::array<std::string_view, 4> kMp3Channels;
extern const std::array<std::string_view, 1> kOggChannels;
extern const std::array<std::string_view, 24> kMp3Presets;
extern const std::array<std::string_view, 5> kMp3Methods;
extern const std::array<std::string_view, 10> kMp3VbrQualities;
extern const std::array<std::string_view, 11> kOggQualities;
extern const std::array<std::string_view, 11> kOggQualityBitrates;  // label 1119
extern const std::array<std::string_view, 9> kFlacLevels;
extern const std::array<std::string_view, 13> kOpusBitrates;
extern const std::array<std::string_view, 3> kOpusModes;
extern const std::array<std::string_view, 11> kOpusComplexities;
}  // namespace lists

// The entry a stored list value selects: find_list_value, and when nothing
// matches, the entry of `fallback` (the key's default); -1 when even that
// finds nothing.
int list_position(std::span<const std::string_view> list, std::string_view stored, std::string_view fallback);

// The values an encoder uses: every list-backed value replaced by the list
// entry the compression dialog shows for it (an exact match, else the prefix
// search, else the key's default), so that a value edited by hand can never
// reach an encoder unchecked and what the dialog shows is what is used.
// The Ogg quality falls back to "0.50", which is what the dialog's OK writes
// when no quality entry is selected.
CompressionSettings effective_compression_settings(const CompressionSettings& stored);

}  // namespace quillon
