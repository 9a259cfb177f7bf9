// Text rules of the CDDB layer, plain C++: cutting answer lines, white space,
// and track titles made safe for file names (the title dialog uses the same
// rule, so every title can become part of a file name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Cuts `text` behind every `separator`; every piece keeps its separator at
// its end and the last piece runs to the end of the text. There is always one
// piece more than there are separators ("a b" -> "a ", "b"; "a " -> "a ", "").
std::vector<std::string> split_keep_separator(std::string_view text, char separator);

// Removes leading and trailing white space and turns every run of white space
// inside into one blank. White space: blank, tab, LF, VT, FF, CR; bytes of 128
// and above never are. Changes `text` and returns it.
std::string& normalize_spaces(std::string& text);

// A record value with its escapes decoded: "\n" is a line feed, "\t" a tab,
// "\\" one backslash; any other backslash stays as it is.
std::string decode_cddb_escapes(std::string_view value);

// A value with its backslashes escaped ("\\"), so that decoding gives it back.
std::string encode_cddb_escapes(std::string_view value);

// Replaces each of the eight characters / \ : * ? < > | by "_"; every other
// byte (UTF-8 sequences included) is kept. "AC/DC: Live?" -> "AC_DC_ Live_".
std::string make_title_file_safe(std::string_view title);

// In place, for a title already held.
void make_title_file_safe_in_place(std::string& title);

}  // namespace quillon
