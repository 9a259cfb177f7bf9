#include "rip/text_limit.h"

namespace quillon {

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    size_t cut = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the
    // character that the cut would split, if any.
    size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (lead == cut) return text.substr(0, cut);  // the cut falls between characters
    const auto b = static_cast<unsigned char>(text[lead]);
    size_t len = 1;
    if ((b & 0xE0) == 0xC0) len = 2;
    else if ((b & 0xF0) == 0xE0) len = 3;
    else if ((b & 0xF8) == 0xF0) len = 4;
    // A lead byte whose sequence ends before the cut was not split.
    if (lead + len <= cut) return text.substr(0, cut);
    // Continuation bytes without a lead byte: treat them as single bytes.
    if (len == 1) return text.substr(0, cut);
    return text.substr(0, lead);
}

}  // namespace quillon
