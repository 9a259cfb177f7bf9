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

// ISO-8859-1 (Latin-1), the encoding of ID3v1 fields: every byte is the code
// point of the same value.
std::string latin1_to_utf8(std::string_view text);
// UTF-8 to ISO-8859-1: a character above U+00FF, and each byte that is not
// part of a valid UTF-8 sequence, becomes `unmappable`. One byte per
// character, so a byte limit on the result never splits one.
std::string utf8_to_latin1(std::string_view text, char unmappable = '?');

}  // namespace quillon
