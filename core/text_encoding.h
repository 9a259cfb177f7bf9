// Text from outside the program (language files, CDDB answers, tags in files)
// is UTF-8 when it is valid UTF-8, and Windows-1252 otherwise.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

bool is_valid_utf8(std::string_view text);
// Converts Windows-1252 bytes to UTF-8 (bytes undefined in 1252 map to U+FFFD).
std::string cp1252_to_utf8(std::string_view text);
// The text itself when it is valid UTF-8, else its Windows-1252 reading.
std::string to_utf8(std::string_view text);

}  // namespace quillon
