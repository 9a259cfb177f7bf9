// The language table: 300 user-interface texts; entry N is line N (from 0) of
// the chosen language file in the folder Lang/ of the application folder.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

inline constexpr int kLanguageEntries = 300;
inline constexpr int kLanguageCount = 8;

// Language files by "Langue" value "0".."7".
inline constexpr const char* kLanguageFiles[kLanguageCount] = {
    "VEL_Francais.lng",  "VEL_English.lng",  "VEL_German.lng",  "VEL_Nederlands.lng",
    "VEL_Português.lng", "VEL_Romanian.lng", "VEL_Español.lng", "VEL_Hungarian.lng"};

// The locale of each language, in the same order, for the toolkit's own texts
// (the buttons of its message boxes and file dialogs).
inline constexpr const char* kLanguageLocales[kLanguageCount] = {"fr", "en", "de", "nl",
                                                                 "pt_BR", "ro", "es", "hu"};

// The locale of the chosen language ("Langue" in the registry), "en" when
// none is stored.
std::string chosen_language_locale();

// The file for a stored "Langue" text: "0", "2".."7" pick their language;
// "1", a missing value and every other text give English.
std::string language_file_for(const std::string* langue);

// Fills the table from the chosen file. Lines beyond the 300th are ignored; a
// line ends at a line feed (a carriage return before it is dropped) and its
// text at a NUL byte. An entry the chosen file lacks (beyond its last line, or
// empty where English has a text) takes the English text, and a chosen file
// that cannot be opened gives the English table; both are said on stderr.
// When no file can be read the table stays as it was.
void load_language_table();
// Fills the table from one file (same rules); false when it cannot be opened.
bool load_language_file(const std::string& path);

// Entry n, or an empty text for an n outside the table.
const std::string& language_text(int n);

// Set while the language dialog runs before the main window exists.
bool startup_language_flag();
void set_startup_language_flag(bool on);

// Test support: empties every entry.
void clear_language_table();

}  // namespace quillon
