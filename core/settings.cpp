/*
 * Keeps the table of every section, key and default, and reads and writes values through the
 * profile file at the settings path. read_setting falls back to the table and writes the default
 * back, so a later raw read finds it. The naming pattern, the subfolder option and the lookup flag
 * live in one mutex-guarded block; the loaders fill it from the file and the getters copy out of
 * it.
 */
#include "core/settings.h"

#include <filesystem>
#include <mutex>
#include <strings.h>
#include <system_error>

#include "core/app_paths.h"
#include "core/text_encoding.h"
#include "platform/profile/profile.h"

namespace quillon {
namespace {

// Rows are matched with same_name, so the letter case of a section or key does not matter. The one
// null default, the music folder, is filled in by default_setting_value.
constexpr SettingDefault kSettings[] = {
    {"SAUVEGARDE", "Chemin", nullptr},  // the music folder
    {"Output", "Nom", "%N - %T"},
    {"Output", "Rep", "true"},
    {"Output", "CueSheet", "true"},
    {"Output", "Playlist", "true"},
    {"CDDB", "Serveur", kDefaultCddbServer},
    {"CDDB", "Query", "~cddb/cddb.cgi"},
    {"CDDB", "user", "Varnel"},
    {"CDDB", "site", kDefaultMakerSite},
    {"CDDB", "nom", "Quillon"},
    {"CDDB", "version", "1.9"},
    {"CDDB", "Auto", "false"},
    {"MusicBrainz", "Enabled", "true"},
    // The web service and the Cover Art Archive (musicbrainz/lookup.h and
    // cover_art.h name the same addresses).
    {"MusicBrainz", "Server", "https://musicbrainz.org/"},
    {"MusicBrainz", "CoverArt", "true"},
    {"MusicBrainz", "CoverServer", "https://coverartarchive.org/"},
    {"COMPRESSION", "Select", "MP3"},
    {"MP3", "Bitrate", "160"},
    {"MP3", "VBRBitrate", "160"},
    {"MP3", "Channel", "Joint-Stereo"},
    {"MP3", "Present", "NORMAL"},
    {"MP3", "Frequency", "44100"},
    {"MP3", "VBRMETHOD", "Default"},
    {"MP3", "VBRQUALITY", "VBR-7"},
    {"MP3", "CRC", "0"},
    {"MP3", "VBR", "0"},
    {"MP3", "VBRHEADER", "1"},
    {"MP3", "COPYRIGHT", "0"},
    {"MP3", "ORIGINAL", "0"},
    {"MP3", "PRIVATE", "0"},
    {"Ogg", "QUALITYRATE", "0.50"},
    {"Ogg", "Frequency", "44100"},
    {"Ogg", "Channel", "Stereo"},
    {"Ogg", "Bitrate", "160"},
    {"Ogg", "VBR", "0"},
    {"Ogg", "QUALITY", "1"},
    {"Ogg", "MinBitrate", "160"},
    {"Ogg", "MaxBitrate", "160"},
    {"Flac", "Compression", "Level 5 (Recommanded)"},
    {"Flac", "ID3v1", "0"},
    {"Opus", "Bitrate", "160"},
    {"Opus", "Mode", "VBR"},
    {"Opus", "Complexity", "10"},
    {"ReplayGain", "Enabled", "true"},
    {"AccurateRip", "Enabled", "true"},
    {"AccurateRip", "Server", kDefaultAccurateRipServer},
    {"AccurateRip", "OffsetList", kDefaultAccurateRipOffsetList},
    {"CTDB", "Enabled", "true"},
    {"CTDB", "Server", kDefaultCtdbServer},
    {"Extraction", "SecureMode", "false"},
    {"Extraction", "Retries", "16"},
};

// Starts with the same values as the table's Output/Nom, Output/Rep and CDDB/Auto rows, so the
// getters return those before any loader runs.
struct MemoryValues {
    std::mutex mutex;
    std::string naming_pattern = "%N - %T";
    bool subfolder_option = true;
    bool auto_lookup = false;
};

// Never destroyed, for the same reason as the language table.
MemoryValues& memory() {
    static auto* values = new MemoryValues;
    return *values;
}

bool same_name(std::string_view a, std::string_view b) {
    // strncasecmp is reached only when the sizes are equal, so it compares whole names and never
    // reads past either one.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Empty when no paths are set; write_setting then writes nothing.
std::string settings_path() {
    std::string path;
    if (AppPaths* paths = app_paths()) paths->copy_settings_path(path);
    return path;
}

// An empty path counts as missing. Errors land in ec instead of throwing.
bool folder_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

const SettingDefault* settings_table(size_t* count) {
    if (count) *count = std::size(kSettings);
    return kSettings;
}

std::string default_setting_value(std::string_view section, std::string_view key) {
    for (const SettingDefault& row : kSettings) {
        if (!same_name(section, row.section) || !same_name(key, row.key)) continue;
        if (row.default_value) return row.default_value;
        AppPaths* paths = app_paths();
        // With no paths, the computed default is empty.
        return paths ? paths->music_folder : std::string();
    }
    // A key not in the table gives "", and read_setting then writes that empty value to the file.
    return {};
}

std::string read_setting_raw(std::string_view section, std::string_view key) {
    // A hand-edited file saved in a Windows code page reads as the language
    // files do: text that is not UTF-8 is Windows-1252.
    return to_utf8(profile::read(section, key, kMissingValue, settings_path()));
}

std::string read_setting(std::string_view section, std::string_view key) {
    std::string value = read_setting_raw(section, key);
    // A stored value is returned as it is. Only the sentinel, which to_utf8 passes through
    // unchanged, leads to the default being written.
    if (value != kMissingValue) return value;
    value = default_setting_value(section, key);
    write_setting(section, key, value);
    return value;
}

bool read_flag_setting(std::string_view section, std::string_view key) {
    return read_setting(section, key) == "true";
}

void write_setting(std::string_view section, std::string_view key, std::string_view value) {
    const std::string path = settings_path();
    if (!path.empty()) profile::write(section, key, value, path);
}

std::string read_output_folder() {
    std::string value = read_setting_raw("SAUVEGARDE", "Chemin");
    // Uses the raw read so that a stored folder that no longer exists is replaced too, not only a
    // missing key.
    if (value == kMissingValue || !folder_exists(value)) {
        value = default_setting_value("SAUVEGARDE", "Chemin");
        write_setting("SAUVEGARDE", "Chemin", value);
    }
    return value;
}

void load_output_settings() {
    set_naming_pattern(read_setting("Output", "Nom"));
    set_subfolder_option(read_flag_setting("Output", "Rep"));
}

void load_auto_lookup() { set_auto_lookup(read_flag_setting("CDDB", "Auto")); }

std::string naming_pattern() {
    // The string is copied out while the lock is held, so the caller keeps a value that a
    // concurrent setter cannot change.
    std::lock_guard lock(memory().mutex);
    return memory().naming_pattern;
}

bool subfolder_option() {
    std::lock_guard lock(memory().mutex);
    return memory().subfolder_option;
}

bool auto_lookup() {
    std::lock_guard lock(memory().mutex);
    return memory().auto_lookup;
}

void set_naming_pattern(std::string_view pattern) {
    // The cut happens before the lock is taken, so the lock covers only the move. The limit is 49
    // bytes, as counted by cut_utf8.
    std::string cut = cut_utf8(pattern, kNamingPatternMax);
    std::lock_guard lock(memory().mutex);
    memory().naming_pattern = std::move(cut);
}

void set_subfolder_option(bool on) {
    std::lock_guard lock(memory().mutex);
    memory().subfolder_option = on;
}

void set_auto_lookup(bool on) {
    std::lock_guard lock(memory().mutex);
    memory().auto_lookup = on;
}

std::string cut_utf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // text[max_bytes] exists because the size exceeds max_bytes. Example: max 3 on "ab" followed
    // by C3 A9: text[3] is A9, so end steps back to 2 and "ab" is kept.
    size_t end = max_bytes;
    // Step back over continuation bytes so a multi-byte sequence stays whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace quillon
