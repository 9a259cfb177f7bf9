/*
 * Finds the user's configuration and music folders from the environment and the user-dirs.dirs
 * file, and lists the mount points of local fixed disks. The public calls build on home_folder and
 * without_trailing_slash, so the folders they return are absolute and carry no closing "/" except
 * for "/" itself. fixed_disk_mount_points reads /proc/self/mountinfo and hands it to
 * fixed_disk_mount_points_from, which parses each line into a MountEntry and filters it through
 * is_fixed_disk and the probe. The sysfs and stat checks reach the filter only through MountProbe,
 * so tests can replace them.
 */
#include "platform/shell/folders.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/files.h"

namespace quillon::shell {
namespace {

// An unset variable and one set to an empty text both give "", and callers treat both as missing.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string without_trailing_slash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string home_folder() {
    const std::string home = env("HOME");
    // A relative HOME is ignored, so home-based folders never depend on the current directory.
    if (home.empty() || home.front() != '/') return {};
    return without_trailing_slash(home);
}

// The value of XDG_MUSIC_DIR in a user-dirs.dirs file: a shell-style
// assignment, the value in double quotes, either absolute or starting with
// "$HOME". Anything else is not a usable folder.
std::string music_dir_from_user_dirs(const std::string& file, const std::string& home) {
    constexpr std::size_t kMaxUserDirsBytes = 1024 * 1024;
    // A missing, unreadable or oversized file reads as empty text, so no line matches and the
    // result is empty.
    std::istringstream in(files::read_regular(file, kMaxUserDirsBytes).value_or(std::string()));
    std::string line;
    // A malformed line does not end the search; the first usable XDG_MUSIC_DIR assignment wins.
    while (std::getline(in, line)) {
        std::string_view l(line);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        constexpr std::string_view kKey = "XDG_MUSIC_DIR=";
        if (l.substr(0, kKey.size()) != kKey) continue;
        l.remove_prefix(kKey.size());
        std::string value;
        if (!l.empty() && l.front() == '"') {
            l.remove_prefix(1);
            bool closed = false;
            for (std::size_t i = 0; i < l.size(); ++i) {
                // A backslash takes the next character literally, so an escaped quote inside the
                // value does not close it.
                if (l[i] == '\\' && i + 1 < l.size()) {
                    value += l[++i];
                } else if (l[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += l[i];
                }
            }
            // An unclosed quote drops the whole line rather than using a partial value.
            if (!closed) continue;
        } else {
            // An unquoted value ends at a blank, tab, carriage return or "#"; npos keeps the rest
            // of the line.
            const std::size_t end = l.find_first_of(" \t\r#");
            value = std::string(l.substr(0, end));
        }
        constexpr std::string_view kHome = "$HOME";
        // "$HOME" counts only alone or before "/": with home "/home/u", "$HOME/Musik" gives
        // "/home/u/Musik", while "$HOMEX" stays literal and then fails the absolute-path test.
        if (std::string_view(value).substr(0, kHome.size()) == kHome &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            // Without a known home the "$HOME" form cannot be resolved, so the line is skipped.
            if (home.empty()) continue;
            value = home + value.substr(kHome.size());
        }
        if (value.empty() || value.front() != '/') continue;
        return without_trailing_slash(value);
    }
    return {};
}

// Decodes the octal escapes (\040 for a blank, \011, \012, \134) of a field
// of the mounts table.
std::string unescape_mount_field(std::string_view s) {
    std::string out;
    const auto is_oct = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Exactly three octal digits must follow: "\040" gives 4 * 8 = 32, a blank. Any other
        // backslash is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && is_oct(s[i + 1]) && is_oct(s[i + 2]) && is_oct(s[i + 3])) {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// One line of /proc/self/mountinfo: "id parent major:minor root mount-point
// options [optional fields...] - fstype source super-options".
struct MountEntry {
    std::string mount_point;
    std::string fstype;
    std::string source;
};

bool parse_mountinfo_line(const std::string& line, MountEntry& entry) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    std::string field;
    while (in >> field) fields.push_back(field);
    // The separator "-" follows the six fixed fields and any optional ones.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // Example: "36 35 98:0 /mnt1 /mnt2 rw master:1 - ext3 /dev/root rw" has the dash at index 7,
    // so fstype is "ext3" and source "/dev/root"; a line without a dash or without both fields
    // after it is skipped.
    if (fields.size() < 6 || dash + 2 >= fields.size()) return false;
    entry.mount_point = unescape_mount_field(fields[4]);
    entry.fstype = fields[dash + 1];
    entry.source = unescape_mount_field(fields[dash + 2]);
    // Entries whose mount point is not absolute are rejected.
    return !entry.mount_point.empty() && entry.mount_point.front() == '/';
}

// rfind starting at position 0 compares only at the start, so this is a prefix test.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// A local block-device file system whose medium stays in the machine.
bool is_fixed_disk(const MountEntry& e, const MountProbe& probe) {
    if (!starts_with(e.source, "/dev/")) return false;  // pseudo, tmpfs, network shares
    // Loop devices (mounted images, snaps), optical drives, RAM disks and
    // network block devices are not disks of the machine.
    for (const char* prefix : {"/dev/loop", "/dev/sr", "/dev/scd", "/dev/ram", "/dev/zram", "/dev/fd", "/dev/nbd",
                               "/dev/rbd"}) {
        if (starts_with(e.source, prefix)) return false;
    }
    for (const char* fs : {"iso9660", "udf", "squashfs", "swap", "nfs", "nfs4", "cifs", "smb3", "9p"}) {
        if (e.fstype == fs) return false;
    }
    if (starts_with(e.fstype, "fuse.")) return false;  // sshfs, gvfs and the like
    // Without an is_removable probe every remaining block device counts as fixed.
    return !(probe.is_removable && probe.is_removable(e.source));
}

bool path_is_folder(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string read_text_file(const std::string& path) {
    // A file that cannot be opened yields empty text rather than an error.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "removable" attribute of the block device behind `device`, found in
// /sys/class/block; a partition takes it from its disk.
bool sysfs_removable(const std::string& device) {
    char resolved[PATH_MAX];
    // realpath turns link names, such as those under /dev/disk/by-uuid, into the device node whose
    // last component names the /sys/class/block entry; a failure counts as not removable.
    if (!::realpath(device.c_str(), resolved)) return false;
    const std::string name = std::filesystem::path(resolved).filename().string();
    if (name.empty()) return false;
    std::error_code ec;
    // canonical follows the sysfs link into the device tree, where a partition's folder lies
    // inside its disk's folder.
    std::filesystem::path node = std::filesystem::canonical("/sys/class/block/" + name, ec);
    if (ec) return false;
    // Example: "sda1" has a "partition" file, so "removable" is read from the folder of "sda"; a
    // missing file reads empty and counts as fixed.
    if (std::filesystem::exists(node / "partition", ec)) node = node.parent_path();
    const std::string value = read_text_file((node / "removable").string());
    return !value.empty() && value.front() == '1';
}

}  // namespace

std::string app_data_folder() {
    const std::string xdg = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and the home fallback is used.
    if (!xdg.empty() && xdg.front() == '/') return without_trailing_slash(xdg);
    const std::string home = home_folder();
    if (home.empty()) return {};
    // A home of "/" gives "/.config" rather than "//.config".
    return (home == "/" ? std::string() : home) + "/.config";
}

std::string music_folder() {
    const std::string home = home_folder();
    const std::string config = app_data_folder();
    // The user-dirs.dirs file comes first; the environment variable is used only when the file
    // gives nothing usable.
    if (!config.empty()) {
        const std::string from_file = music_dir_from_user_dirs(config + "/user-dirs.dirs", home);
        if (!from_file.empty()) return from_file;
    }
    const std::string from_env = env("XDG_MUSIC_DIR");
    if (!from_env.empty() && from_env.front() == '/') return without_trailing_slash(from_env);
    if (home.empty()) return {};
    return (home == "/" ? std::string() : home) + "/Music";
}

std::vector<std::string> fixed_disk_mount_points_from(const std::string& mountinfo_text, const std::string& home,
                                                      const MountProbe& probe) {
    std::vector<std::string> result;
    // Keeps the first occurrence only, so the home folder and "/" stay at the front even when the
    // table lists them again.
    const auto add = [&result](const std::string& point) {
        for (const std::string& p : result)
            if (p == point) return;
        result.push_back(point);
    };
    // A missing is_folder probe accepts every path.
    const auto folder = [&probe](const std::string& path) { return !probe.is_folder || probe.is_folder(path); };
    // "/" is added without the folder test, so it is always in the result.
    if (!home.empty() && home.front() == '/' && folder(home)) add(home);
    add("/");

    // The last mount at a mount point is the one seen there: a tmpfs over a
    // disk's folder hides the disk.
    std::vector<std::pair<std::string, bool>> points;
    std::istringstream in(mountinfo_text);
    std::string line;
    while (std::getline(in, line)) {
        MountEntry entry;
        if (!parse_mountinfo_line(line, entry)) continue;
        const bool fixed = is_fixed_disk(entry, probe);
        bool replaced = false;
        // A repeated mount point keeps its first position but takes the kind of its latest mount,
        // so a disk later covered by a tmpfs drops out while a disk mounted over a tmpfs is kept.
        for (auto& [point, is_fixed] : points) {
            if (point == entry.mount_point) {
                is_fixed = fixed;
                replaced = true;
            }
        }
        if (!replaced) points.emplace_back(entry.mount_point, fixed);
    }
    for (const auto& [point, fixed] : points) {
        if (fixed && folder(point)) add(point);
    }
    return result;
}

std::vector<std::string> fixed_disk_mount_points() {
    MountProbe probe;
    probe.is_removable = sysfs_removable;
    probe.is_folder = path_is_folder;
    // An unreadable mount table gives only the home folder and "/".
    return fixed_disk_mount_points_from(read_text_file("/proc/self/mountinfo"), home_folder(), probe);
}

}  // namespace quillon::shell
