#include "rip/naming.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "drive/drive_state.h"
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

// The longest file or folder name the file system takes, in bytes.
constexpr size_t kNameMax = 255;

// A value put into a name of the path (a sub-folder or the pattern's part):
// it must not add folders to the path, so "/" (the only separator) becomes
// "_", and it is made file-safe: the characters that file systems of players
// and other systems refuse (\ : * ? < > |) become "_" too. The texts
// themselves (titles from a record, tags) keep them. Zero bytes, which no
// path can hold, are dropped.
std::string pattern_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        switch (ch) {
            case '\0': continue;
            case '/': case '\\': case ':': case '*': case '?': case '<': case '>': case '|':
                out.push_back('_');
                break;
            default:
                out.push_back(ch);
        }
    }
    return out;
}

// A name longer than the file system takes would make the track fail (and be
// skipped) for its length alone; it is cut, between two characters, to
// `limit` bytes.
void fit_name(std::string& name, size_t limit) {
    name.resize(utf8_prefix(name, limit).size());
}

// The file-name part of a path, built from the naming pattern, one name
// between "/" at a time.
//
// A name is a row of pieces: literal text from the pattern and values (number,
// title, fields). When a name is too long, the values are cut, the longest
// first, so that what the pattern puts after a long title (the track number in
// "%T %N") stays and two tracks never get the same name. Only when the literal
// text alone is too long is the name cut at its end.
//
// A name made only of pattern text that is empty, "." or ".." would lead out
// of or around the output folder ("../../%T", "/%T", "a//b"): it is dropped.
// A name that a value made "." or ".." is written with "_" instead.
class NameBuilder {
public:
    void literal(char ch) {
        if (ch == '\0') return;  // no path holds a zero byte
        if (ch == '/') {
            end_name(kNameMax, false);
        } else {
            text_of_piece(false) += ch;
        }
    }
    void value(std::string_view text) {
        text_of_piece(true) += pattern_value(text);
    }
    // The whole part, the last name with room left for "." and `extension`.
    std::string finish(const std::string& extension) {
        const size_t room = extension.size() + 1 < kNameMax ? kNameMax - extension.size() - 1 : 0;
        end_name(room, true);
        return out_ + "." + extension;
    }

private:
    struct Piece {
        std::string text;
        bool from_value = false;
    };

    std::string& text_of_piece(bool from_value) {
        if (pieces_.empty() || pieces_.back().from_value != from_value || from_value)
            pieces_.push_back({std::string(), from_value});
        return pieces_.back().text;
    }

    // Cuts the values of the name until the whole fits in `limit` bytes.
    void fit_values(size_t limit) {
        size_t total = 0;
        for (const Piece& p : pieces_) total += p.text.size();
        while (total > limit) {
            Piece* longest = nullptr;
            for (Piece& p : pieces_)
                if (p.from_value && !p.text.empty() && (!longest || p.text.size() > longest->text.size()))
                    longest = &p;
            if (!longest) return;
            const size_t over = total - limit;
            const size_t keep = longest->text.size() > over ? longest->text.size() - over : 0;
            const size_t before = longest->text.size();
            fit_name(longest->text, keep);
            total -= before - longest->text.size();
        }
    }

    void end_name(size_t limit, bool last) {
        fit_values(limit);
        std::string name;
        bool any_value = false;
        for (const Piece& p : pieces_) {
            name += p.text;
            any_value = any_value || p.from_value;
        }
        pieces_.clear();
        fit_name(name, limit);
        if (last) {
            // Followed by "." and the extension, the last name is an ordinary
            // name whatever it holds.
            out_ += name;
            return;
        }
        if (name.empty() || name == "." || name == "..") {
            if (!any_value || name.empty()) return;
            name.assign(name.size(), '_');
        }
        out_ += name;
        out_ += '/';
    }

    std::string out_;
    std::vector<Piece> pieces_;
};

// A window field as one name of a path: no folder of its own, file-safe,
// within `limit` bytes.
std::string field_name(const std::string& field, size_t limit) {
    std::string name = pattern_value(field_text(field));
    make_name_file_safe(name);
    fit_name(name, limit);
    return name;
}

}  // namespace

std::string RipWindow::track_artist(int index) {
    const TrackTable& table = track_table();
    return index >= 0 && index < table.count() ? table.track(index).artist : std::string();
}

std::string log_file_name(const std::string& album) {
    constexpr const char* kExtension = ".log";
    const std::string name = field_name(album, kNameMax - 4);
    return (name.empty() ? std::string("Unknown album") : name) + kExtension;
}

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
        // One folder level per field, read from the window when it is added.
        auto add_folder = [&path](const std::string& field) {
            path += field_name(field, kNameMax);
            if (!path_exists(path)) ::mkdir(path.c_str(), 0777);
            path += '/';
        };
        add_folder(window.artist());
        add_folder(window.album());
    }

    // The fields are read once per path, when first needed.
    std::optional<std::string> album, artist, year;
    NameBuilder name;
    const std::string& pattern = options.pattern;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != '%') {
            name.literal(pattern[k]);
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
            name.value(number);
        }
        if (next_is('T')) name.value(title);
        if (next_is('A')) {
            if (!album) album = field_text(window.album());
            name.value(*album);
        }
        if (next_is('C')) {
            // A compilation's track names its own artist.
            if (!artist) {
                const std::string own = window.track_artist(track_number - 1);
                artist = field_text(own.empty() ? window.artist() : own);
            }
            name.value(*artist);
        }
        if (next_is('Y')) {
            if (!year) year = field_text(window.year());
            name.value(*year);
        }
    }
    return path + name.finish(extension);
}

std::string JobPaths::claim(const std::string& path) {
    if (used_.insert(path).second) return path;
    const size_t slash = path.rfind('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name_start) dot = path.size();
    const std::string folder = path.substr(0, name_start);
    const std::string stem = path.substr(name_start, dot - name_start);
    const std::string extension = path.substr(dot);
    for (int n = 2;; ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        const size_t fixed = suffix.size() + extension.size();
        const size_t room = fixed < kNameMax ? kNameMax - fixed : 0;
        std::string candidate = folder + std::string(utf8_prefix(stem, room)) + suffix + extension;
        if (used_.insert(candidate).second) return candidate;
    }
}

}  // namespace quillon
