/*
 * Maps the compression settings file onto a CompressionSettings value through a table of 28 keys.
 * Each key carries one accessor that returns the address of its text or flag field.
 * read_compression_settings walks the table through any reader. load_compression_settings feeds it
 * the settings file and stores the result in one process-wide copy guarded by a mutex, which
 * compression_settings and set_compression_settings copy out and in.
 * effective_compression_settings then snaps each list-backed text onto an entry of the dialog's
 * value lists, falling back to a default.
 */
#include "rip/compression_settings.h"

#include <strings.h>

#include <mutex>

#include "core/list_search.h"
#include "core/settings.h"

namespace quillon {

namespace lists {
// Each list is in the dialog's display order; list_position returns indexes into these arrays.
const std::array<std::string_view, 17> kBitrates = {"8",   "16",  "24",  "32",  "40",  "48",  "56",  "64",  "80",
                                                    "96",  "112", "128", "160", "192", "224", "256", "320"};
const std::array<std::string_view, 3> kMp3Frequencies = {"32000", "44100", "48000"};
const std::array<std::string_view, 9> kOggFrequencies = {"8000",  "11025", "12000", "16000", "22050",
                                                         "24000", "32000", "44100", "48000"};
const std::array<std::string_view, 4> kMp3Channels = {"Mono", "Stereo", "Joint-stereo", "Dual-Channel"};
const std::array<std::string_view, 1> kOggChannels = {"Stereo"};
const std::array<std::string_view, 24> kMp3Presets = {
    "NONE",   "NORMAL",  "LOW", "HIGH", "Q_VOICE", "R3MIX", "VERY HIGH", "STANDARD",
    "FAST STANDARD", "EXTREME", "FAST EXTREME", "INSANE", "ABR", "CBR", "PHONE", "SW",
    "AM",     "FM",      "VOICE", "RADIO", "TAPE", "HIFI", "CD", "STUDIO"};
const std::array<std::string_view, 5> kMp3Methods = {"Default", "Old", "New", "MTRH", "ABR"};
const std::array<std::string_view, 10> kMp3VbrQualities = {"VBR-0", "VBR-1", "VBR-2", "VBR-3", "VBR-4",
                                                           "VBR-5", "VBR-6", "VBR-7", "VBR-8", "VBR-9"};
const std::array<std::string_view, 11> kOggQualities = {"0.00", "0.10", "0.20", "0.30", "0.40", "0.50",
                                                        "0.60", "0.70", "0.80", "0.90", "1.00"};
const std::array<std::string_view, 11> kOggQualityBitrates = {
    "64 Kbps",  "80 Kbps",  "96 Kbps",  "112 Kbps", "128 Kbps", "160 Kbps",
    "192 Kbps", "224 Kbps", "256 Kbps", "320 Kbps", "500 Kbps"};
const std::array<std::string_view, 9> kFlacLevels = {"Level 0 (Fast)", "Level 1", "Level 2", "Level 3", "Level 4",
                                                     "Level 5 (Recommanded)", "Level 6", "Level 7", "Level 8 (Best)"};
const std::array<std::string_view, 13> kOpusBitrates = {"32",  "40",  "48",  "56",  "64",  "80", "96",
                                                        "112", "128", "160", "192", "224", "256"};
const std::array<std::string_view, 3> kOpusModes = {"VBR", "Constrained VBR", "CBR"};
const std::array<std::string_view, 11> kOpusComplexities = {"0", "1", "2", "3", "4", "5",
                                                            "6", "7", "8", "9", "10"};
}  // namespace lists

namespace {

using S = CompressionSettings;

// Each entry sets exactly one of `text` or `flag`, and read_compression_settings picks the field
// by which one is non-null. Only the ReplayGain entry sets `words`. The default column is not used
// while reading; the reader decides what a missing key yields.
constexpr CompressionKey kKeys[] = {
    {"MP3", "Bitrate", "160", [](S& s) { return &s.mp3.bitrate; }, nullptr},
    {"MP3", "VBRBitrate", "160", [](S& s) { return &s.mp3.vbr_bitrate; }, nullptr},
    {"MP3", "Channel", "Joint-Stereo", [](S& s) { return &s.mp3.channel; }, nullptr},
    {"MP3", "Present", "NORMAL", [](S& s) { return &s.mp3.preset; }, nullptr},
    {"MP3", "Frequency", "44100", [](S& s) { return &s.mp3.frequency; }, nullptr},
    {"MP3", "VBRMETHOD", "Default", [](S& s) { return &s.mp3.vbr_method; }, nullptr},
    {"MP3", "VBRQUALITY", "VBR-7", [](S& s) { return &s.mp3.vbr_quality; }, nullptr},
    {"MP3", "CRC", "0", nullptr, [](S& s) { return &s.mp3.crc; }},
    {"MP3", "VBR", "0", nullptr, [](S& s) { return &s.mp3.vbr; }},
    {"MP3", "VBRHEADER", "1", nullptr, [](S& s) { return &s.mp3.vbr_header; }},
    {"MP3", "COPYRIGHT", "0", nullptr, [](S& s) { return &s.mp3.copyright; }},
    {"MP3", "ORIGINAL", "0", nullptr, [](S& s) { return &s.mp3.original; }},
    {"MP3", "PRIVATE", "0", nullptr, [](S& s) { return &s.mp3.private_bit; }},
    {"COMPRESSION", "Select", "MP3", [](S& s) { return &s.choice; }, nullptr},
    {"Ogg", "QUALITYRATE", "0.50", [](S& s) { return &s.ogg.quality_rate; }, nullptr},
    {"Ogg", "Frequency", "44100", [](S& s) { return &s.ogg.frequency; }, nullptr},
    {"Ogg", "Channel", "Stereo", [](S& s) { return &s.ogg.channel; }, nullptr},
    {"Ogg", "Bitrate", "160", [](S& s) { return &s.ogg.bitrate; }, nullptr},
    {"Ogg", "VBR", "0", nullptr, [](S& s) { return &s.ogg.vbr; }},
    {"Ogg", "QUALITY", "1", nullptr, [](S& s) { return &s.ogg.quality; }},
    {"Ogg", "MinBitrate", "160", [](S& s) { return &s.ogg.min_bitrate; }, nullptr},
    {"Ogg", "MaxBitrate", "160", [](S& s) { return &s.ogg.max_bitrate; }, nullptr},
    {"Flac", "Compression", "Level 5 (Recommanded)", [](S& s) { return &s.flac.compression; }, nullptr},
    {"Flac", "ID3v1", "0", nullptr, [](S& s) { return &s.flac.id3v1; }},
    {"Opus", "Bitrate", "160", [](S& s) { return &s.opus.bitrate; }, nullptr},
    {"Opus", "Mode", "VBR", [](S& s) { return &s.opus.mode; }, nullptr},
    {"Opus", "Complexity", "10", [](S& s) { return &s.opus.complexity; }, nullptr},
    {"ReplayGain", "Enabled", "true", nullptr, [](S& s) { return &s.replaygain; }, true},
};
// Keeps the table in step with the count the header promises for compression_keys.
static_assert(std::size(kKeys) == 28);

struct Memory {
    std::mutex mutex;
    // Guarded by `mutex`; callers only ever see copies, never a reference.
    CompressionSettings values;
};

// Never destroyed: a job thread may still read it while the program ends.
Memory& memory() {
    // Deliberately leaked with new, so no static destructor runs at exit while another thread may
    // still lock it.
    static auto* m = new Memory;
    return *m;
}

// `value` replaced by its list entry (or the fallback's).
void resolve(std::string& value, std::span<const std::string_view> list, std::string_view fallback) {
    const int i = list_position(list, value, fallback);
    // When neither the value nor the fallback is found in the list (i is -1), the fallback text
    // itself is stored.
    value = i >= 0 ? std::string(list[static_cast<size_t>(i)]) : std::string(fallback);
}

}  // namespace

std::span<const CompressionKey> compression_keys() { return kKeys; }

// Only the first character counts: "0", "00" and "0abc" are off; "", "1", "yes" and even "false"
// are on.
bool compression_flag_on(std::string_view stored) { return stored.empty() || stored.front() != '0'; }

bool compression_word_flag_on(std::string_view stored) {
    if (!compression_flag_on(stored)) return false;
    for (std::string_view off : {"false", "no", "off"}) {
        // The match must be whole: "OFF" and "No" are off, but "offline" stays on.
        if (stored.size() == off.size() && strncasecmp(stored.data(), off.data(), off.size()) == 0) return false;
    }
    return true;
}

CompressionSettings read_compression_settings(const SettingReader& read) {
    CompressionSettings s;
    for (const CompressionKey& k : kKeys) {
        const std::string value = read(k.section, k.key);
        // Texts are copied as read, unchecked; only effective_compression_settings matches them to
        // the lists.
        if (k.text) *k.text(s) = value;
        else *k.flag(s) = k.words ? compression_word_flag_on(value) : compression_flag_on(value);
    }
    return s;
}

std::string load_compression_settings() {
    const CompressionSettings s = read_compression_settings(
        [](const std::string& section, const std::string& key) { return read_setting(section, key); });
    set_compression_settings(s);
    // The returned choice is the raw stored text, not checked against "MP3", "OGG", "FLAC" or
    // "OPUS".
    return s.choice;
}

CompressionSettings compression_settings() {
    std::lock_guard lock(memory().mutex);
    return memory().values;
}

void set_compression_settings(const CompressionSettings& settings) {
    std::lock_guard lock(memory().mutex);
    memory().values = settings;
}

int list_position(std::span<const std::string_view> list, std::string_view stored, std::string_view fallback) {
    const int i = find_list_value(list, stored);
    // The stored value is searched first, then the fallback; -1 only when both miss.
    return i >= 0 ? i : find_list_value(list, fallback);
}

CompressionSettings effective_compression_settings(const CompressionSettings& stored) {
    using namespace lists;
    // Works on a copy: the stored values in memory are left as read, while `choice` and all flags
    // pass through unchanged.
    CompressionSettings s = stored;
    resolve(s.mp3.bitrate, kBitrates, "160");
    resolve(s.mp3.vbr_bitrate, kBitrates, "160");
    resolve(s.mp3.channel, kMp3Channels, "Joint-Stereo");
    resolve(s.mp3.preset, kMp3Presets, "Normal");
    resolve(s.mp3.frequency, kMp3Frequencies, "44100");
    resolve(s.mp3.vbr_method, kMp3Methods, "Default");
    resolve(s.mp3.vbr_quality, kMp3VbrQualities, "VBR-7");
    resolve(s.ogg.quality_rate, kOggQualities, "0.50");
    resolve(s.ogg.frequency, kOggFrequencies, "44100");
    resolve(s.ogg.channel, kOggChannels, "Stereo");
    resolve(s.ogg.bitrate, kBitrates, "160");
    resolve(s.ogg.min_bitrate, kBitrates, "160");
    resolve(s.ogg.max_bitrate, kBitrates, "160");
    resolve(s.flac.compression, kFlacLevels, "Level 5 (Recommanded)");
    resolve(s.opus.bitrate, kOpusBitrates, "160");
    resolve(s.opus.mode, kOpusModes, "VBR");
    resolve(s.opus.complexity, kOpusComplexities, "10");
    return s;
}

}  // namespace quillon
