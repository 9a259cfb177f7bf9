// SHA-256 (FIPS 180-4) of a byte string, as lowercase hex: the checksum the
// rip log ends with, so that an edited log can be told from the one written.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

std::string sha256_hex(std::string_view bytes);

}  // namespace quillon
