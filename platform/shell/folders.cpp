#include "platform/shell/folders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillon::shell {
namespace {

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
    if (home.empty() || home.front() != '/') return {};
    return without_trailing_slash(home);
}

// The value of XDG_MUSIC_DIR in a user-dirs.dirs file: a shell-style
// assignment, the value in double quotes, either absolute or starting with
// "$HOME". Anything else is not a usable folder.
std::string music_dir_from_user_dirs(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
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
                if (l[i] == '\\' && i + 1 < l.size()) {
                    value += l[++i];
                } else if (l[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += l[i];
                }
            }
            if (!closed) continue;
        } else {
            const std::size_t end = l.find_first_of(" \t\r#");
            value = std::string(l.substr(0, end));
        }
        constexpr std::string_view kHome = "$HOME";
        if (std::string_view(value).substr(0, kHome.size()) == kHome &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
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
        if (s[i] == '\\' && i + 3 < s.size() && is_oct(s[i + 1]) && is_oct(s[i + 2]) && is_oct(s[i + 3])) {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

bool is_fixed_disk(const std::string& device, const std::string& fstype) {
    if (device.rfind("/dev/", 0) != 0) return false;
    // Loop devices (mounted images, snaps), optical drives and RAM disks are
    // not disks of the machine.
    for (const char* prefix : {"/dev/loop", "/dev/sr", "/dev/ram", "/dev/zram", "/dev/fd"}) {
        if (device.rfind(prefix, 0) == 0) return false;
    }
    for (const char* fs : {"iso9660", "udf", "squashfs", "swap"}) {
        if (fstype == fs) return false;
    }
    return true;
}

}  // namespace

std::string app_data_folder() {
    const std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return without_trailing_slash(xdg);
    const std::string home = home_folder();
    if (home.empty()) return {};
    return (home == "/" ? std::string() : home) + "/.config";
}

std::string music_folder() {
    const std::string home = home_folder();
    const std::string config = app_data_folder();
    if (!config.empty()) {
        const std::string from_file = music_dir_from_user_dirs(config + "/user-dirs.dirs", home);
        if (!from_file.empty()) return from_file;
    }
    const std::string from_env = env("XDG_MUSIC_DIR");
    if (!from_env.empty() && from_env.front() == '/') return without_trailing_slash(from_env);
    if (home.empty()) return {};
    return (home == "/" ? std::string() : home) + "/Music";
}

std::vector<std::string> fixed_disk_mount_points_from(const std::string& mounts_text) {
    std::vector<std::string> result{"/"};
    std::istringstream in(mounts_text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mount_point, fstype;
        if (!(fields >> device >> mount_point >> fstype)) continue;
        if (!is_fixed_disk(device, fstype)) continue;
        std::string point = unescape_mount_field(mount_point);
        if (point.empty() || point.front() != '/') continue;
        bool seen = false;
        for (const std::string& p : result) seen = seen || p == point;
        if (!seen) result.push_back(std::move(point));
    }
    return result;
}

std::vector<std::string> fixed_disk_mount_points() {
    std::ifstream in("/proc/self/mounts");
    std::ostringstream text;
    text << in.rdbuf();
    return fixed_disk_mount_points_from(text.str());
}

}  // namespace quillon::shell
