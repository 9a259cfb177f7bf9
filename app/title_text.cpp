/*
 * Replaces the eight characters that file names cannot hold with underscores, byte by byte; the
 * copying version just runs the in-place one on a copy.
 */
#include "app/title_text.h"

namespace quillon {

namespace {

// Only these ASCII bytes are tested, so no byte of a UTF-8 sequence can match.
bool is_unsafe(char c) {
    switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

}  // namespace

void make_title_file_safe_in_place(std::string& title) {
    for (char& c : title) {
        if (is_unsafe(c)) {
            c = '_';
        }
    }
}

std::string make_title_file_safe(std::string_view title) {
    std::string out(title);
    make_title_file_safe_in_place(out);
    return out;
}

}  // namespace quillon
