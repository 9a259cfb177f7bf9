/*
 * Takes an exclusive, non-blocking flock on a per-drive file in the runtime folder. If another
 * process holds it, take reports that process's stored id; if it wins, take writes its own process
 * id into the file. The descriptor is what holds the lock: release and the destructor close it,
 * and the file stays on disk.
 */
#include "app/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quillon {

namespace fs = std::filesystem;

DriveLock::~DriveLock() { release(); }

bool DriveLock::take(const DriveAddress& address, std::string& owner) {
    release();  // a lock taken before is given up, never leaked
    fs::path folder;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run)) {
        folder = run;
    } else {
        // Fallback folder, for example /tmp/quillon-1000 for user 1000. A failure to create it is
        // ignored here and shows up as a failed open below.
        folder = fs::temp_directory_path() / ("quillon-" + std::to_string(::getuid()));
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    // For host adapter 1, target 0, lun 0 the file is "quillon-drive-1.0.0.lock", so each drive
    // address gets one file.
    const fs::path file = folder / ("quillon-drive-" + std::to_string(address.host_adapter) + "." +
                                    std::to_string(address.target) + "." + std::to_string(address.lun) + ".lock");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return true;  // no lock folder: nothing to coordinate through
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        // Reads at most 31 bytes, so the buffer stays terminated, and trailing newlines and blanks
        // are trimmed afterwards.
        const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        if (n > 0) owner = std::string(buf, static_cast<size_t>(n));
        while (!owner.empty() && (owner.back() == '\n' || owner.back() == ' ')) owner.pop_back();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The file is truncated first, so a shorter id does not leave digits of an older one behind. A
    // failed write is not reported, because the lock is held either way.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
    return true;
}

void DriveLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace quillon
