/*
 * Lists one folder through a directory stream opened at construction and closed at destruction.
 * Each next() call skips "." and ".." and sorts the entry by the type the stream reports, calling
 * stat on the joined path only when that type is a link or unknown.
 */
#include "tageditor/folder_reader.h"

#include <sys/stat.h>

#include <cerrno>

namespace quillon {

bool is_mp3_name(std::string_view name) {
    if (name.size() < 3) return false;
    const std::string_view end = name.substr(name.size() - 3);
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Only the two letters fold case; the digit must match exactly.
    return lower(end[0]) == 'm' && lower(end[1]) == 'p' && end[2] == '3';
}

std::string join_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // An empty folder also gets the slash: "" and "x" give "/x".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

FolderReader::FolderReader(std::string folder) : folder_(std::move(folder)) {
    // An empty folder leaves dir_ null, so next() yields nothing.
    if (!folder_.empty()) dir_ = ::opendir(folder_.c_str());
}

FolderReader::~FolderReader() {
    if (dir_) ::closedir(dir_);
}

std::optional<FolderEntry> FolderReader::next() {
    if (!dir_) return std::nullopt;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir_);
        // readdir gives null both at the end and on a read error; either ends the listing.
        if (!d) return std::nullopt;
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        FolderEntry entry{std::string(name), EntryKind::File};
        if (d->d_type == DT_DIR) {
            entry.kind = EntryKind::Folder;
        } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            // Follows links; a broken link or a loop gives an error and
            // counts as a file.
            struct stat st {};
            if (::stat(join_path(folder_, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                entry.kind = EntryKind::Folder;
            }
        }
        return entry;
    }
}

}  // namespace quillon
