/*
 * Finds the CD/DVD drives' SCSI generic device nodes that this process may not open for reading
 * and writing, and turns them into a note for the user. find_unopenable_drive_nodes walks the
 * sysfs class folder, keeps entries whose peripheral type is CD/DVD, orders them by number and
 * records each refused node's group and whether joining that group would help.
 * make_drive_access_note folds these into node and group lists plus one status-bar line, and
 * drive_access_query percent-encodes the lists as query parameters. drive_access_note scans /sys
 * and /dev once and keeps the result for the run.
 */
#include "drive/sg_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quillon {

namespace {

constexpr int kCdDvdType = 5;

// The SCSI peripheral type in a sysfs `device/type` file, -1 when unreadable.
int read_device_type(const std::filesystem::path& path) {
    std::ifstream in(path);
    int type = -1;
    // A missing file or non-numeric content fails the extraction and gives -1, which never matches
    // kCdDvdType.
    if (!(in >> type)) return -1;
    return type;
}

std::string group_name(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    // On any failure, including a gid with no group entry or an entry too large for the 4096-byte
    // buffer, the numeric gid is returned as text instead.
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

// AT_EACCESS tests with the effective user and group ids, the ones an open would use.
bool may_read_and_write(const std::string& node) { return faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0; }

}  // namespace

std::vector<SgNodeAccess> find_unopenable_drive_nodes(const std::string& sysfs_dir, const std::string& dev_dir,
                                                     const std::function<bool(const std::string&)>& may_open) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload turns a missing or unreadable sysfs folder into an empty loop, so
    // the result is then empty instead of an exception.
    for (const auto& entry : fs::directory_iterator(sysfs_dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("sg") && read_device_type(entry.path() / "device" / "type") == kCdDvdType)
            names.push_back(name);
    }
    // sg2 before sg10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names sort first, then by text: "sg2" has 3 characters and "sg10" has 4, whereas
        // plain text order would put "sg10" first.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });

    std::vector<SgNodeAccess> refused;
    for (const std::string& name : names) {
        const std::string node = dev_dir + "/" + name;
        struct stat st {};
        if (::stat(node.c_str(), &st) != 0) continue;  // no node: nothing a group could change
        // A test may supply its own check through may_open; without one, faccessat decides. Only
        // refused nodes go on.
        if (may_open ? may_open(node) : may_read_and_write(node)) continue;
        SgNodeAccess access;
        access.node = node;
        access.group = group_name(st.st_gid);
        // Joining the group helps only when the group bits grant both read and write and the group
        // is not gid 0: mode 0660 gives true, mode 0600 false.
        access.group_may_open = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0;
        refused.push_back(std::move(access));
    }
    return refused;
}

DriveAccessNote make_drive_access_note(const std::vector<SgNodeAccess>& nodes) {
    DriveAccessNote note;
    std::string node_list;
    for (const SgNodeAccess& n : nodes) {
        note.nodes.push_back(n.node);
        node_list += (node_list.empty() ? "" : ", ") + n.node;
        // A group is listed once however many nodes it owns, and only when it could open them.
        if (n.group_may_open && std::find(note.groups.begin(), note.groups.end(), n.group) == note.groups.end())
            note.groups.push_back(n.group);
    }
    // With no refused nodes the note keeps empty lists and an empty status text.
    if (nodes.empty()) return note;
    std::string groups;
    for (size_t i = 0; i < note.groups.size(); ++i) {
        // Joined as prose: three groups a, b, c give "a, b and c"; a single group stands alone.
        if (i > 0) groups += i + 1 == note.groups.size() ? " and " : ", ";
        groups += note.groups[i];
    }
    // The status bar's part is narrow: what to do comes first, the nodes last.
    if (note.groups.empty()) {
        // Root's group, or a node its group may not use: no group helps.
        note.status_text = "No access to " + node_list + ": see the help pages";
    } else {
        // One group cdrom and node /dev/sg1 give "Join group cdrom, log in again (/dev/sg1)".
        note.status_text = "Join group" + std::string(note.groups.size() > 1 ? "s " : " ") + groups +
                           ", log in again (" + node_list + ")";
    }
    return note;
}

std::string drive_access_query(const DriveAccessNote& note) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto encode = [](const std::string& text) {
        std::string out;
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            // Every other byte becomes '%' and two uppercase hex digits, so "/dev/sg1" becomes
            // "%2Fdev%2Fsg1"; a multi-byte UTF-8 character is encoded byte by byte.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_') {
                out += ch;
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
        return out;
    };
    std::string query;
    // Each parameter starts with '&', groups before nodes, so the result can follow an existing
    // query; an empty note gives "".
    for (const std::string& g : note.groups) query += "&GROUP=" + encode(g);
    for (const std::string& n : note.nodes) query += "&NODE=" + encode(n);
    return query;
}

const DriveAccessNote& drive_access_note() {
    // Built once, on the first call; group or node changes later in the run are not seen.
    static const DriveAccessNote note =
        make_drive_access_note(find_unopenable_drive_nodes("/sys/class/scsi_generic", "/dev"));
    return note;
}

}  // namespace quillon
