/*
 * Byte-wise text helpers for CDDB answers and records: splitting lines while keeping their ends,
 * collapsing white space, the backslash escapes of record values, and replacing file-name
 * characters in titles. No helper looks at the locale, so UTF-8 bytes pass unchanged.
 */
#include "cddb/text.h"

namespace quillon {

namespace {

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

// ASCII white space only, so bytes of multi-byte UTF-8 sequences are never taken for blanks.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> split_keep_separator(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            pieces.emplace_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string& normalize_spaces(std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    for (char c : text) {
        if (is_space(c)) {
            // A blank is owed only after some text, so leading white space is dropped. It is
            // written only before the next non-space, so trailing white space is dropped too:
            // blank, blank, a, tab, b, blank gives "a b".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += c;
    }
    text = std::move(out);
    return text;
}

std::string decode_cddb_escapes(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash in the last position, or before anything but n, t or another backslash, is
        // copied as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::string encode_cddb_escapes(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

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
