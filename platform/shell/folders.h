// Special folders of the desktop user and the fixed disks of the machine.
#pragma once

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

// Mount points of local block-device file systems from /proc/self/mounts,
// each once, in table order after "/", which always comes first (the root
// file system holds the system even where it is not on a block device, as in
// a container). Loop devices, optical drives and RAM disks are left out;
// escapes such as "\040" are decoded.
std::vector<std::string> fixed_disk_mount_points();

// Same, from the text of a mounts table (for tests).
std::vector<std::string> fixed_disk_mount_points_from(const std::string& mounts_text);

}  // namespace quillon::shell
