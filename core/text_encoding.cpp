/*
 * Checks UTF-8 strictly and converts between UTF-8, Windows-1252 and Latin-1 one byte or sequence
 * at a time. to_utf8 keeps valid UTF-8 and reads anything else as Windows-1252. The way back to
 * Latin-1 decodes each well-formed sequence on its own, so a bad byte affects only its own output
 * character.
 */
#include "core/text_encoding.h"

#include <cstdint>

namespace quillon {
namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252; 0 where undefined.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, so the code point must be below U+10000. Example: U+00E9 gives 0xC3
// 0xA9.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A stray continuation byte (0x80..0xBF) or a lead byte of 0xF8 and above fails here.
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must be below n.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<uint8_t>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

std::string cp1252_to_utf8(std::string_view text) {
    std::string out;
    // Reserves 1.5 times the input as a guess; the string grows further if needed.
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            const char32_t cp = kCp1252High[c - 0x80];
            append_code_point(out, cp ? cp : 0xFFFD);
        } else {
            // Bytes 0xA0..0xFF equal their code points, as in Latin-1: 0xE9 becomes C3 A9.
            append_code_point(out, c);
        }
    }
    return out;
}

std::string to_utf8(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : cp1252_to_utf8(text);
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) append_code_point(out, static_cast<uint8_t>(ch));
    return out;
}

std::string utf8_to_latin1(std::string_view text, char unmappable) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        size_t len = 0;
        if (c < 0x80) len = 1;
        else if ((c & 0xE0) == 0xC0) len = 2;
        else if ((c & 0xF0) == 0xE0) len = 3;
        else if ((c & 0xF8) == 0xF0) len = 4;
        // A sequence counts only when it is valid UTF-8 as a whole.
        if (len == 0 || i + len > text.size() || !is_valid_utf8(text.substr(i, len))) {
            // Example: a lone 0xE9, or a C3 cut off at the end, each gives one unmappable, and
            // decoding resumes at the next byte.
            out += unmappable;
            ++i;
            continue;
        }
        // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        // Example: "€" (E2 82 AC) decodes to a code point above U+00FF and gives a single
        // unmappable for its three bytes.
        out += cp <= 0xFF ? static_cast<char>(cp) : unmappable;
        i += len;
    }
    return out;
}

}  // namespace quillon
