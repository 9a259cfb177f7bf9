// Byte limits on UTF-8 texts that never split a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillon {

// The longest prefix of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence. Bytes that are not valid UTF-8 lead bytes are
// counted as single characters, so any byte string is cut somewhere.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

}  // namespace quillon
