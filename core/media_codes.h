// Catalogue numbers (MCN/UPC/EAN) and ISRCs as placeholders: other rippers
// and authoring tools write all zeros ("CATALOG 0000000000000",
// "ISRC 000000000000") for "none", and some pressings carry such a code in
// their sub-channel. Such a code names nothing and is treated as absent.
#pragma once

#include <algorithm>
#include <string_view>

namespace quillon {

// True for a code made only of '0' characters (and for an empty one).
inline bool is_placeholder_code(std::string_view code) {
    return std::all_of(code.begin(), code.end(), [](char c) { return c == '0'; });
}

}  // namespace quillon
