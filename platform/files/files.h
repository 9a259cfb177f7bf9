// Files that come from outside the program (the per-user configuration and
// cache folders, the application folder, files the user names) and the
// files the program writes for the user.
//
// Reading: only regular files are read, and opening never blocks. A FIFO,
// a device, a socket or a folder in place of a settings, cache or list file
// counts as no file at all: opening a FIFO for reading would wait for a
// writer forever, on whatever thread asked.
//
// Writing: an output file is written under a temporary name in its own
// folder (".<name>.quillon-tmp-XXXXXX", hidden) and renamed to its name only
// once complete, so a file under its final name is always a finished one. A
// writer holds an flock on its temporary while it exists; temporaries that
// nobody holds are left over from a process that ended, and are removed at
// start-up.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::files {

// Opens `path` read-only (close-on-exec) when it is a regular file, links
// followed, without blocking on a FIFO; the descriptor then reads in the
// ordinary blocking way. -1 when it cannot be opened, with errno ENOENT when
// the path exists but is no regular file.
int open_regular(const std::string& path);

// Appends what is left to read from `fd` to `out`, up to its end. False when
// a read fails or the whole would pass `max_bytes` (counting what `out`
// already holds); `out` then holds part of it. `fd` stays open.
bool read_capped(int fd, std::size_t max_bytes, std::string& out);

// The whole content of the regular file at `path`; nullopt when there is no
// such regular file, it cannot be read, or it holds more than `max_bytes`.
std::optional<std::string> read_regular(const std::string& path, std::size_t max_bytes);

// Whether `path` names a regular file (links followed).
bool is_regular(const std::string& path);

// The permission bits a new file gets under the process umask (read without
// changing it).
mode_t new_file_mode();

// The marker in the names of output temporaries.
inline constexpr std::string_view kTemporaryMarker = ".quillon-tmp-";

// The final path a temporary stands for ("<folder>/.<name>.quillon-tmp-XXXXXX"
// gives "<folder>/<name>"); `path` itself when it is no temporary's name.
std::string final_path_of(const std::string& path);

// An output file under a temporary name beside its final path. Destroyed
// before commit(), it removes the temporary.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the empty temporary (mode as for a new file) for `final_path`
    // and locks it. False, with errno set, when it cannot be created.
    bool create(const std::string& final_path);
    // The temporary's path, for the writer to open by name; empty before
    // create().
    const std::string& path() const { return temp_; }
    const std::string& final_path() const { return final_; }
    // Writes through to the disk and renames the temporary to its final
    // path (replacing a file there). False, with errno set and the temporary
    // removed, when that fails.
    bool commit();
    // Removes the temporary (nothing after commit()).
    void discard();

private:
    std::string temp_;
    std::string final_;
    int lock_fd_ = -1;
};

// Removes the output temporaries left in `folder` and its sub-folders (down
// to `depth` levels below it) by processes that ended: each one nobody holds
// a lock on and older than a minute. Returns how many were removed.
int remove_stale_temporaries(const std::string& folder, int depth = 3);

}  // namespace quillon::files
