// Special folders of the desktop user and the fixed disks of the machine.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillon::shell {

// The per-user application-data folder: $XDG_CONFIG_HOME when set and
// absolute, else $HOME/.config; empty when neither can be found. No trailing
// "/". The program's own folder inside it ("Quillon") is the caller's part.
std::string app_data_folder();

// The user's music folder: XDG_MUSIC_DIR from user-dirs.dirs in the config
// folder (with $HOME expanded), else the environment variable XDG_MUSIC_DIR,
// else $HOME/Music; empty when no home folder is known. No trailing "/".
std::string music_folder();

// What the mount-table reader asks the system about a mounted file system.
struct MountProbe {
    // True for a device whose medium can be taken out (USB stick, card
    // reader), given the mount source ("/dev/sdb1").
    std::function<bool(const std::string& device)> is_removable;
    // True when the path names a folder (bind mounts of single files, as
    // containers have them, are not disks).
    std::function<bool(const std::string& path)> is_folder;
};

// The fixed disks of the machine as the tag editor shows them: the user's
// home folder first, then "/" (the system's file system, listed even where it
// is not on a block device, as in a container), then the mount points of
// local, non-removable block-device file systems from /proc/self/mountinfo,
// each once, in table order. Loop devices, optical drives and discs, RAM
// disks, network block devices, network and pseudo file systems are left
// out; a mount point covered by a later mount of another kind is left out
// too; escapes such as "\040" are decoded.
std::vector<std::string> fixed_disk_mount_points();

// Same, from the text of a mountinfo table, the home folder (empty: none) and
// a probe (for tests).
std::vector<std::string> fixed_disk_mount_points_from(const std::string& mountinfo_text, const std::string& home,
                                                      const MountProbe& probe);

}  // namespace quillon::shell
