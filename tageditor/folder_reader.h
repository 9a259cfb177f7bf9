// Reading one folder for the tag editor, entry by entry, so that the dialog
// can list a folder of any size a batch at a time.
//
// Names are the file system's bytes, unchanged (they need not be valid
// UTF-8); the dialog shows a readable form and keeps these for every use.
#pragma once

#include <dirent.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

enum class EntryKind { Folder, File };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::File;
};

// True for a name that ends in "mp3" in any letter case ("song.mp3",
// "songmp3", "SONG.Mp3"); "song.mp4" is not.
bool is_mp3_name(std::string_view name);

// `folder` and `name` joined with one "/" ("/" + "x" gives "/x").
std::string join_path(const std::string& folder, std::string_view name);

// The entries of one folder in the order the system returns them, "." and
// ".." left out. A link counts as what it leads to: a link to a folder is a
// folder, anything else (a file, a broken link, a link loop) a file.
class FolderReader {
public:
    explicit FolderReader(std::string folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // False when the folder cannot be listed (missing, not a folder, no
    // permission); next() then gives nothing.
    bool is_open() const { return dir_ != nullptr; }

    // The next entry, or nothing at the end (or on a read error).
    std::optional<FolderEntry> next();

private:
    std::string folder_;
    DIR* dir_ = nullptr;
};

}  // namespace quillon
