/*
 * Reads files without blocking on special files, and writes output through hidden, locked
 * temporaries that are renamed into place. open_regular and read_capped serve read_regular.
 * PendingFile creates a temporary beside the target, holds an exclusive flock on its descriptor
 * until commit or discard, and commit syncs the data, renames, then syncs the folder.
 * remove_stale_temporaries recognises the same names through final_name_of and deletes only
 * unlocked ones older than kStaleSeconds, so a temporary still being written is left alone.
 * new_file_mode gives temporaries the permissions an ordinary new file would get.
 */
#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace quillon::files {

namespace {

constexpr std::string_view kTemplateTail = "XXXXXX";
constexpr time_t kStaleSeconds = 60;

bool is_template_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The final file name a temporary's file name stands for, or empty.
std::string_view final_name_of(std::string_view name) {
    // For ".song.flac.quillon-tmp-a1B2c3": tail is 13 + 6 = 19, the name is 29 long, the marker
    // sits at 10, and the result is the 9 characters from 1, "song.flac". A name must be longer
    // than tail + 1 so at least one character is left.
    const std::size_t tail = kTemporaryMarker.size() + kTemplateTail.size();
    if (name.size() <= tail + 1 || name.front() != '.') return {};
    const std::string_view marker = name.substr(name.size() - tail, kTemporaryMarker.size());
    if (marker != kTemporaryMarker) return {};
    // The last six characters must be ASCII letters or digits, or the name is no temporary.
    for (char c : name.substr(name.size() - kTemplateTail.size())) {
        if (!is_template_char(c)) return {};
    }
    return name.substr(1, name.size() - tail - 1);
}

void sync_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A bare name's folder is "."; the slash is kept, so "/x" gives "/" rather than an empty
    // folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fsync on the folder writes the directory entry itself to disk; a folder that cannot be
    // opened is skipped.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

int open_regular(const std::string& path) {
    int fd;
    do {
        // O_NONBLOCK makes opening a FIFO with no writer return at once instead of waiting; an
        // open cut short by a signal is retried.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    // Anything but a regular file is closed and reported as ENOENT, so callers treat it as absent.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK makes later reads block normally.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool read_capped(int fd, std::size_t max_bytes, std::string& out) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        // Checked before appending, so `out` never grows past max_bytes: with a limit of 10000,
        // 9000 held and 2000 read, it fails with `out` still at 9000.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> read_regular(const std::string& path, std::size_t max_bytes) {
    const int fd = open_regular(path);
    if (fd < 0) return std::nullopt;
    std::string data;
    const bool whole = read_capped(fd, max_bytes, data);
    ::close(fd);
    if (!whole) return std::nullopt;
    return data;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t new_file_mode() {
    // umask() would change the mask, racing with threads that create files.
    mode_t mask = 022;
    // Without a readable Umask line the mask stays 022, giving 0644.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The value is octal: "Umask:\t0027" gives 027, and 0666 & ~027 is 0640.
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return static_cast<mode_t>(0666 & ~mask);
}

std::string final_path_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = final_name_of(std::string_view(path).substr(start));
    if (name.empty()) return path;
    return path.substr(0, start) + std::string(name);
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::create(const std::string& final_path) {
    discard();
    const std::size_t slash = final_path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // "/music/a.flac" gives "/music/.a.flac.quillon-tmp-XXXXXX"; mkostemp replaces the X's in
    // place, which is why the string's buffer is passed.
    std::string temp = final_path.substr(0, start) + "." + final_path.substr(start) + std::string(kTemporaryMarker) +
                       std::string(kTemplateTail);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Held until the file is renamed or removed: the start-up clean-up of
    // another instance leaves a locked temporary alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // mkostemp creates the file with mode 0600; fchmod gives it the mode an ordinary create would.
    if (::fchmod(fd, new_file_mode()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        // errno is saved and restored because close and unlink may overwrite the fchmod error.
        errno = error;
        return false;
    }
    // Members are set only on success, so a failed create leaves the object empty after the
    // discard above.
    temp_ = std::move(temp);
    final_ = final_path;
    lock_fd_ = fd;
    return true;
}

bool PendingFile::commit() {
    if (temp_.empty()) {
        errno = ENOENT;
        return false;
    }
    // The writers have closed their own descriptors; this one reaches the
    // same file.
    if (::fsync(lock_fd_) != 0 || ::rename(temp_.c_str(), final_.c_str()) != 0) {
        // errno is kept across discard, whose unlink and close may change it.
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    // The folder is synced after the rename so the new name itself reaches the disk.
    sync_folder(final_);
    ::close(lock_fd_);
    lock_fd_ = -1;
    temp_.clear();
    return true;
}

void PendingFile::discard() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    temp_.clear();
}

int remove_stale_temporaries(const std::string& folder, int depth) {
    if (folder.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    // Without a trailing slash one is added; with one, none is doubled.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + std::string(name);
        struct stat st {};
        // lstat does not follow links, so a symbolic link is neither folder nor regular file and
        // is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Each level down lowers depth by one; at depth 0 sub-folders are not entered.
            if (depth > 0) removed += remove_stale_temporaries(path, depth - 1);
            continue;
        }
        // Only regular files with a temporary's name whose last change is at least 60 seconds old
        // are considered.
        if (!S_ISREG(st.st_mode) || final_name_of(name).empty() || now - st.st_mtime < kStaleSeconds) continue;
        // O_NOFOLLOW refuses a link swapped in since lstat, and O_NONBLOCK keeps the open from
        // waiting.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A writer that is still at work holds the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace quillon::files
