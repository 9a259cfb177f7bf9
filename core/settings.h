// The settings file Ripper.ini: every reader follows read-or-default with the
// missing-value sentinel "023Error" (a missing key is written with its default
// and the default is used), and the values the shell keeps in memory.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

inline constexpr const char* kMissingValue = "023Error";
// In-memory naming pattern holds at most this many characters.
inline constexpr size_t kNamingPatternMax = 49;

// One row of the settings table. A null default means "computed" (see
// default_setting_value).
struct SettingDefault {
    const char* section;
    const char* key;
    const char* default_value;
};

// Public CDDB server and the maker's site used as defaults.
inline constexpr const char* kDefaultCddbServer = "http://gnudb.gnudb.org/";
inline constexpr const char* kDefaultMakerSite = "http://quillon.example.org";
// The AccurateRip database: the folder the dBAR paths hang below, and the
// drive offset list.
inline constexpr const char* kDefaultAccurateRipServer = "http://www.accuraterip.com/accuraterip/";
inline constexpr const char* kDefaultAccurateRipOffsetList = "http://www.accuraterip.com/accuraterip/DriveOffsets.bin";
// The CUETools database's lookup script lies below this address.
inline constexpr const char* kDefaultCtdbServer = "http://db.cuetools.net/";

// The complete table of sections, keys and defaults, in the file's order.
const SettingDefault* settings_table(size_t* count);

// The default of a key (case-insensitive), or "" for a key not in the table.
// "SAUVEGARDE"/"Chemin" defaults to the music folder.
std::string default_setting_value(std::string_view section, std::string_view key);

// Raw read: the stored value or kMissingValue.
std::string read_setting_raw(std::string_view section, std::string_view key);
// Read-or-default: a missing key is written with its default, which is returned.
std::string read_setting(std::string_view section, std::string_view key);
// A "true"/"false" key: on exactly when the text is "true" (case-sensitive).
bool read_flag_setting(std::string_view section, std::string_view key);
void write_setting(std::string_view section, std::string_view key, std::string_view value);

// "SAUVEGARDE"/"Chemin", fresh from the file: a missing value or one naming a
// folder that does not exist is replaced by the music folder, which is written.
std::string read_output_folder();

// Loads the naming pattern ("Output"/"Nom", cut to 49 characters) and the
// subfolder option ("Output"/"Rep").
void load_output_settings();
// Loads the automatic lookup flag ("CDDB"/"Auto").
void load_auto_lookup();

// The values in memory. Set by the loaders and the configuration dialog;
// read by the window and by rip jobs, hence guarded.
std::string naming_pattern();
bool subfolder_option();
bool auto_lookup();
void set_naming_pattern(std::string_view pattern);
void set_subfolder_option(bool on);
void set_auto_lookup(bool on);

// Cuts a text to at most `max_bytes` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string_view text, size_t max_bytes);

}  // namespace quillon
