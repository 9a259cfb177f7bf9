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

// The longest file or folder name the file system takes, in bytes.
constexpr size_t kNameMax = 255;

// A value put into a name of the path (a sub-folder or the pattern's part):
// it must not add folders to the path, so "/" (the only separator) becomes
// "_". Zero bytes, which no path can hold, are dropped.
std::string pattern_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        if (ch == '\0') continue;
        out.push_back(ch == '/' ? '_' : ch);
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
// between "/" at a time. A name that a field or the title turned into "." or
// ".." would name this folder or its parent: it is written with "_" instead.
class NameBuilder {
public:
    void literal(char ch) {
        if (ch == '\0') return;  // no path holds a zero byte
        if (ch == '/') {
            end_name(kNameMax, false);
            out_ += '/';
        } else {
            name_ += ch;
        }
    }
    void value(std::string_view text) {
        name_ += pattern_value(text);
        from_value_ = true;
    }
    // The whole part, the last name with room left for "." and `extension`.
    std::string finish(const std::string& extension) {
        const size_t room = extension.size() + 1 < kNameMax ? kNameMax - extension.size() - 1 : 0;
        end_name(room, true);
        return out_ + "." + extension;
    }

private:
    // The last name is followed by "." and the extension, which make it an
    // ordinary name whatever it holds.
    void end_name(size_t limit, bool last) {
        if (!last && from_value_ && (name_ == "." || name_ == "..")) name_.assign(name_.size(), '_');
        fit_name(name_, limit);
        out_ += name_;
        name_.clear();
        from_value_ = false;
    }

    std::string out_;
    std::string name_;
    bool from_value_ = false;
};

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
        // One folder level per field, read from the window when it is added.
        auto add_folder = [&path](const std::string& field) {
            std::string name = pattern_value(field_text(field));
            make_name_file_safe(name);
            fit_name(name, kNameMax);
            path += name;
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
            if (!artist) artist = field_text(window.artist());
            name.value(*artist);
        }
        if (next_is('Y')) {
            if (!year) year = field_text(window.year());
            name.value(*year);
        }
    }
    return path + name.finish(extension);
}

}  // namespace quillon
