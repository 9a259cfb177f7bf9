// Why a drive cannot be reached: the SCSI generic device nodes of CD/DVD
// drives that this user may not open for reading and writing, and the group
// that owns them. Joining that group (and logging in again, since a running
// session keeps its groups) is what gives access. The main window shows the
// note in its status bar and hands the group to the help pages.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillon {

// One device node of a CD/DVD drive that could not be opened.
struct SgNodeAccess {
    std::string node;        // "/dev/sg1"
    std::string group;       // the group that owns the node ("" when unknown)
    bool group_may_open = false;  // the group has read and write permission
};

// What to tell the user; empty when every drive node can be opened.
struct DriveAccessNote {
    std::vector<std::string> nodes;   // the nodes that could not be opened
    std::vector<std::string> groups;  // groups that would give access, in node order, once each
    std::string status_text;          // short text for the status bar
    bool empty() const { return nodes.empty(); }
};

// The nodes `dev_dir`/sgN of the devices listed in `sysfs_dir` whose SCSI
// type is 5 (CD/DVD) and that `may_open` refuses. By default the check is
// the process's own read and write permission.
std::vector<SgNodeAccess> find_unopenable_drive_nodes(
    const std::string& sysfs_dir, const std::string& dev_dir,
    const std::function<bool(const std::string& node)>& may_open = {});

// The note for those nodes.
DriveAccessNote make_drive_access_note(const std::vector<SgNodeAccess>& nodes);

// What the help pages are told about the note, appended to a page's address:
// "&GROUP=cdrom&NODE=%2Fdev%2Fsg1" (each group and node, percent-encoded),
// or "" for an empty note.
std::string drive_access_query(const DriveAccessNote& note);

// The note for this machine (/sys/class/scsi_generic and /dev), worked out
// once: drives are looked for only at start-up.
const DriveAccessNote& drive_access_note();

}  // namespace quillon
