#include "rip/naming.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "rip/text_limit.h"

namespace quillon {

namespace {

// Window fields are read as texts of at most 259 bytes.
constexpr size_t kFieldLimit = 259;

std::string field_text(const std::string& text) {
    return std::string(utf8_prefix(text, kFieldLimit));
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A value put into a file name from the pattern: it must not add folders to
// the path, so "/" (the only separator) becomes "_" and a value that would be
// a "." or ".." path component is written with underscores. Zero bytes,
// which no path can hold, are dropped.
std::string pattern_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        if (ch == '\0') continue;
        out.push_back(ch == '/' ? '_' : ch);
    }
    if (out == "." || out == "..") out.assign(out.size(), '_');
    return out;
}

}  // namespace

void make_name_file_safe(std::string& text) {
    for (char& ch : text) {
        switch (ch) {
            case '/': case '\\': case ':': case '*': case '?':
            case '<': case '>': case '|': case '.':
                ch = '_';
                break;
            default:
                break;
        }
    }
}

std::string build_output_path(int track_number, const std::string& title,
                              const std::string& extension, const std::string& output_folder,
                              const NamingOptions& options, RipWindow& window) {
    std::string path = output_folder;
    if (path.empty() || path.back() != '/') path += '/';

    if (options.subfolders) {
        std::string artist = field_text(window.artist());
        make_name_file_safe(artist);
        path += artist;
        if (!path_exists(path)) ::mkdir(path.c_str(), 0777);
        std::string album = field_text(window.album());
        make_name_file_safe(album);
        path += '/';
        path += album;
        if (!path_exists(path)) ::mkdir(path.c_str(), 0777);
        path += '/';
    }

    // The fields are read once per path, when first needed.
    std::optional<std::string> album, artist, year;
    const std::string& pattern = options.pattern;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != '%') {
            path += pattern[k];
            continue;
        }
        auto next_is = [&](char letter) {
            if (k + 1 < pattern.size() && pattern[k + 1] == letter) {
                ++k;
                return true;
            }
            return false;
        };
        if (next_is('N')) {
            char number[16];
            std::snprintf(number, sizeof number, "%.2d", track_number);
            path += number;
        }
        if (next_is('T')) path += pattern_value(title);
        if (next_is('A')) {
            if (!album) album = field_text(window.album());
            path += pattern_value(*album);
        }
        if (next_is('C')) {
            if (!artist) artist = field_text(window.artist());
            path += pattern_value(*artist);
        }
        if (next_is('Y')) {
            if (!year) year = field_text(window.year());
            path += pattern_value(*year);
        }
    }

    path += '.';
    path += extension;
    return path;
}

}  // namespace quillon
