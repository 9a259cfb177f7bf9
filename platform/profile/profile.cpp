#include "platform/profile/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/files/files.h"

namespace quillon::profile {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

// Larger files are not profile files; refusing them keeps a stray huge file
// from exhausting memory. Reads then give the default and writes fail,
// leaving the file alone.
constexpr std::size_t kMaxFileSize = 64u * 1024u * 1024u;

std::mutex& file_mutex() {
    static std::mutex m;
    return m;
}


char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Cuts a text to at most `limit` bytes without splitting a UTF-8 sequence, and
// at the first NUL byte (the value is a C text for most callers).
std::string cut_value(std::string_view v, std::size_t limit = kMaxValueLength) {
    if (const auto nul = v.find('\0'); nul != std::string_view::npos) v = v.substr(0, nul);
    if (v.size() <= limit) return std::string(v);
    std::size_t n = limit;
    // Step back over continuation bytes, at most three, to a sequence start.
    for (int i = 0; i < 3 && n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80; ++i) --n;
    if ((static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) n = limit;  // not UTF-8 at all
    return std::string(v.substr(0, n));
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A value read loses one pair of double or single quotes around it, as the
// profile calls of the original platform do ("C:\Music" reads C:\Music).
std::string_view without_quotes(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v.remove_prefix(1);
        v.remove_suffix(1);
    }
    return v;
}

// The text a value is stored as, so that a read gives the value back
// unchanged: a read trims blanks and drops one pair of surrounding quotes, so
// a value that starts or ends with a blank, or that a read would unquote
// ("%N - %T", '', ""), is stored inside one more pair of double quotes. Every
// other value is stored as it is, as older versions stored all of them.
std::string stored_form(std::string_view value) {
    const bool blank_edge = !value.empty() && (is_blank(value.front()) || is_blank(value.back()));
    if (!blank_edge && without_quotes(value).size() == value.size()) return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

enum class Kind { Other, Section, Key };

struct Line {
    std::size_t begin = 0;        // first byte of the line
    std::size_t content_end = 0;  // end of the text, before "\r\n" or "\n"
    std::size_t end = 0;          // after the line terminator
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

std::vector<Line> parse(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            line.content_end = line.end = text.size();
        } else {
            line.end = nl + 1;
            line.content_end = (nl > pos && text[nl - 1] == '\r') ? nl - 1 : nl;
        }
        pos = line.end;

        // A byte-order mark (from editors that write one) is not part of
        // the first line.
        const std::size_t skip = (line.begin == 0 && text.starts_with(kUtf8Bom) &&
                                  line.content_end >= kUtf8Bom.size()) ? kUtf8Bom.size() : 0;
        const std::string_view content =
            trim(std::string_view(text).substr(line.begin + skip, line.content_end - line.begin - skip));
        if (!content.empty() && content.front() == '[') {
            const std::size_t close = content.rfind(']');
            if (close != std::string_view::npos && close > 0) {
                line.kind = Kind::Section;
                line.name = trim(content.substr(1, close - 1));
            }
        } else if (!content.empty() && content.front() != ';') {
            const std::size_t eq = content.find('=');
            if (eq != std::string_view::npos) {
                const std::string_view name = trim(content.substr(0, eq));
                if (!name.empty()) {
                    line.kind = Kind::Key;
                    line.name = name;
                    line.value = trim(content.substr(eq + 1));
                }
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// Index of the header of the first section named `section`.
std::optional<std::size_t> find_section(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::Section && iequal(lines[i].name, section)) return i;
    }
    return std::nullopt;
}

// One past the last line of the section whose header is at `header`.
std::size_t section_end(const std::vector<Line>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<std::size_t> find_key(const std::vector<Line>& lines, std::size_t header, std::string_view key) {
    const std::size_t end = section_end(lines, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == Kind::Key && iequal(lines[i].name, key)) return i;
    }
    return std::nullopt;
}

enum class LoadResult { Ok, Missing, Failed };

LoadResult load(const std::string& path, std::string& text) {
    text.clear();
    if (path.empty()) return LoadResult::Failed;
    // Without blocking: a FIFO in place of the file is refused below
    // instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        return LoadResult::Failed;
    }
    text.reserve(static_cast<std::size_t>(st.st_size));
    const bool whole = files::read_capped(fd, kMaxFileSize, text);
    ::close(fd);
    return whole ? LoadResult::Ok : LoadResult::Failed;
}

mode_t new_file_mode() {
    // The process umask, read without changing it (umask() would race with
    // other threads creating files).
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return static_cast<mode_t>(0666 & ~mask);
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder and the name of the file a write really replaces: the target of
// a symbolic link, else the path itself; nullopt for a link that leads
// nowhere.
std::optional<std::pair<std::string, std::string>> folder_and_name(const std::string& path) {
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
        target = resolved;
    }
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return std::pair<std::string, std::string>{"./", target};
    return std::pair<std::string, std::string>{target.substr(0, slash + 1), target.substr(slash + 1)};
}

// Replaces the file at `path` with `text`: the text goes to a temporary file
// in the same folder, which is flushed and renamed over the old file. A
// symbolic link is kept and its target replaced.
bool store(const std::string& path, const std::string& text) {
    const auto place = folder_and_name(path);
    if (!place) return false;
    const std::string& dir = place->first;
    const std::string& base = place->second;
    const std::string target = dir + base;
    struct stat st {};
    const mode_t mode = (::stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : new_file_mode();

    std::string tmp = dir + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, text);
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here changes nothing visible.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// An exclusive flock on ".<name>.lock" beside the file, held around every
// read-modify-write, so that two programs (two instances of Quillon, or
// another tool that edits the same file) never lose each other's writes. The
// lock file stays: removing it would let a waiting writer lock a file that
// is gone. Without a lock file (a read-only folder) the write goes on
// unlocked and fails there anyway.
class CrossProcessLock {
public:
    explicit CrossProcessLock(const std::string& path) {
        const auto place = folder_and_name(path);
        if (!place) return;
        const std::string lock = place->first + "." + place->second + ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~CrossProcessLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

private:
    int fd_ = -1;
};

bool has_line_break_or_nul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool valid_section(std::string_view section) {
    return !section.empty() && !has_line_break_or_nul(section);
}

bool valid_key(std::string_view key) {
    // A key must read back as a key: not a section header, not a comment.
    return !key.empty() && key.front() != '[' && key.front() != ';' &&
           key.find('=') == std::string_view::npos && !has_line_break_or_nul(key);
}

// The line terminator the file already uses; "\n" for a new file.
std::string_view line_break_of(const std::string& text) {
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
    return "\n";
}

// Appends a section header (and its first line, when given) at the end of the
// text, after a blank line that separates it from what is there.
void append_section(std::string& text, const std::vector<Line>& lines, std::string_view section,
                    std::string_view first_line) {
    const std::string_view eol = line_break_of(text);
    if (!text.empty()) {
        if (text.back() != '\n') text += eol;
        const Line& last = lines.back();
        const bool last_blank =
            trim(std::string_view(text).substr(last.begin, last.content_end - last.begin)).empty();
        if (!last_blank) text += eol;
    }
    text += '[';
    text += section;
    text += ']';
    text += eol;
    if (!first_line.empty()) {
        text += first_line;
        text += eol;
    }
}

}  // namespace

std::string read(std::string_view section, std::string_view key, std::string_view default_value,
                 const std::string& path) {
    section = trim(section);
    key = trim(key);
    std::lock_guard lock(file_mutex());
    std::string text;
    if (load(path, text) != LoadResult::Ok) return cut_value(default_value);
    const std::vector<Line> lines = parse(text);
    const auto header = find_section(lines, section);
    if (!header) return cut_value(default_value);
    const auto line = find_key(lines, *header, key);
    if (!line) return cut_value(default_value);
    return cut_value(without_quotes(lines[*line].value));
}

bool write(std::string_view section, std::string_view key, std::string_view value, const std::string& path) {
    section = trim(section);
    key = trim(key);
    if (!valid_section(section) || !valid_key(key) || has_line_break_or_nul(value)) return false;
    const std::string stored = stored_form(value);

    std::lock_guard lock(file_mutex());
    const CrossProcessLock across(path);
    std::string text;
    if (load(path, text) == LoadResult::Failed) return false;
    const std::vector<Line> lines = parse(text);

    const auto header = find_section(lines, section);
    if (!header) {
        std::string entry(key);
        entry += '=';
        entry += stored;
        append_section(text, lines, section, entry);
        return store(path, text);
    }

    if (const auto found = find_key(lines, *header, key)) {
        const Line& line = lines[*found];
        // Keep the spelling of the stored key name; only the value changes.
        std::string entry(line.name);
        entry += '=';
        entry += stored;
        if (std::string_view(text).substr(line.begin, line.content_end - line.begin) == entry) return true;
        text.replace(line.begin, line.content_end - line.begin, entry);
        return store(path, text);
    }

    // A new key goes after the last non-blank line of its section, so blank
    // lines that separate it from the next section stay where they are.
    std::size_t last = *header;
    const std::size_t end = section_end(lines, *header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const Line& l = lines[i];
        if (!trim(std::string_view(text).substr(l.begin, l.content_end - l.begin)).empty()) last = i;
    }
    const Line& after = lines[last];
    const std::string_view eol = line_break_of(text);
    std::string entry(key);
    entry += '=';
    entry += stored;
    if (after.end == after.content_end) {
        // The line ends the file without a line break.
        text.insert(after.end, std::string(eol) + entry);
    } else {
        text.insert(after.end, entry + std::string(eol));
    }
    return store(path, text);
}

bool delete_key(std::string_view section, std::string_view key, const std::string& path) {
    section = trim(section);
    key = trim(key);
    std::lock_guard lock(file_mutex());
    const CrossProcessLock across(path);
    std::string text;
    const LoadResult loaded = load(path, text);
    if (loaded == LoadResult::Missing) return true;
    if (loaded == LoadResult::Failed) return false;
    const std::vector<Line> lines = parse(text);
    const auto header = find_section(lines, section);
    if (!header) return true;
    const auto found = find_key(lines, *header, key);
    if (!found) return true;
    text.erase(lines[*found].begin, lines[*found].end - lines[*found].begin);
    return store(path, text);
}

std::vector<std::string> keys(std::string_view section, const std::string& path) {
    section = trim(section);
    std::lock_guard lock(file_mutex());
    std::vector<std::string> result;
    std::string text;
    if (load(path, text) != LoadResult::Ok) return result;
    const std::vector<Line> lines = parse(text);
    const auto header = find_section(lines, section);
    if (!header) return result;
    const std::size_t end = section_end(lines, *header);
    std::unordered_set<std::string> seen;
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines[i].kind == Kind::Key && seen.insert(lowered(lines[i].name)).second) {
            result.emplace_back(lines[i].name);
        }
    }
    return result;
}

std::vector<std::string> sections(const std::string& path) {
    std::lock_guard lock(file_mutex());
    std::vector<std::string> result;
    std::string text;
    if (load(path, text) != LoadResult::Ok) return result;
    std::unordered_set<std::string> seen;
    for (const Line& line : parse(text)) {
        if (line.kind == Kind::Section && seen.insert(lowered(line.name)).second) {
            result.emplace_back(line.name);
        }
    }
    return result;
}

bool create_section(std::string_view section, const std::string& path) {
    section = trim(section);
    if (!valid_section(section)) return false;
    std::lock_guard lock(file_mutex());
    const CrossProcessLock across(path);
    std::string text;
    if (load(path, text) == LoadResult::Failed) return false;
    const std::vector<Line> lines = parse(text);
    if (find_section(lines, section)) return true;
    append_section(text, lines, section, {});
    return store(path, text);
}

int remove_stale_temporaries(const std::string& path) {
    std::lock_guard lock(file_mutex());
    const CrossProcessLock across(path);
    const auto place = folder_and_name(path);
    if (!place) return 0;
    const std::string prefix = "." + place->second + ".";
    // A write that is under way holds the locks while its temporary file
    // exists, so what is found now was left by a process that ended; the age
    // also spares writers that take no lock.
    constexpr time_t kStaleSeconds = 60;
    const time_t now = std::time(nullptr);
    int removed = 0;
    DIR* dir = ::opendir(place->first.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Exactly the pattern store() gives to mkostemp: ".<name>.XXXXXX".
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        const std::string_view tail = name.substr(prefix.size());
        if (tail.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") !=
            std::string_view::npos)
            continue;
        const std::string file = place->first + std::string(name);
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < kStaleSeconds) continue;
        if (::unlink(file.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace quillon::profile
