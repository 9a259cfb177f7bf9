// The user's user-dirs.dirs (where the music folder is) and the mount table
// (the tag editor's disks) are text from outside: any bytes. The input is
// both files. The music folder must be an absolute path without a trailing
// "/"; the disks absolute, each once, the home folder first and "/" next.
#include <set>

#include "platform/shell/folders.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string config = fuzz::temp_folder() + "/config";
    fuzz::check(shell::app_data_folder() == config, "the configuration folder is the fuzz folder's");
    fuzz::write_file(config + "/user-dirs.dirs", text);
    const std::string music = shell::music_folder();
    fuzz::check(!music.empty() && music.front() == '/', "the music folder is an absolute path");
    fuzz::check(music == "/" || music.back() != '/', "the music folder has no trailing /");

    shell::MountProbe probe;
    probe.is_removable = [](const std::string& device) { return device.find("sdb") != std::string::npos; };
    probe.is_folder = [](const std::string& path) { return path.find("file") == std::string::npos; };
    const std::vector<std::string> points = shell::fixed_disk_mount_points_from(text, "/home/u", probe);
    fuzz::check(points.size() >= 2 && points[0] == "/home/u" && points[1] == "/", "home first, then the root");
    std::set<std::string> seen;
    for (const std::string& p : points) {
        fuzz::check(!p.empty() && p.front() == '/', "a mount point is an absolute path");
        fuzz::check(p.find("file") == std::string::npos, "a mount point is a folder");
        fuzz::check(seen.insert(p).second, "each mount point comes once");
    }
    return 0;
}
