/*
 * Lets one holder at a time claim a drive. The drive's key (the manager's device key, else its
 * address) is hashed into a lock file name in the per-user runtime folder. take holds an exclusive
 * non-blocking flock on that file for as long as the descriptor stays open, and writes its process
 * id there for anyone who is refused. release, or the destructor, closes the descriptor and so
 * frees the lock.
 */
#include "drive/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "drive/aspi_entry_points.h"

namespace quillon {

namespace fs = std::filesystem;

std::string drive_key(const DriveAddress& address) {
    if (const SendASPI32CommandFn send = aspi_entry_points().send_command) {
        AspiDeviceKeyQuery query{};
        query.command = ASPI_CMD_GET_DEVICE_KEY;
        query.host_adapter = address.host_adapter;
        query.target = address.target;
        query.lun = address.lun;
        send(&query);
        // The key buffer is terminated whatever the manager wrote, so an unterminated key is never
        // read past its end.
        query.key[sizeof query.key - 1] = '\0';
        if (query.status == ASPI_STATUS_COMPLETE && query.key[0] != '\0') return query.key;
    }
    return "address:" + std::to_string(address.host_adapter) + ":" + std::to_string(address.target) + ":" +
           std::to_string(address.lun);
}

std::string drive_lock_file_name(const std::string& key) {
    // FNV-1a, 64 bits: a file name of fixed length whatever the key holds
    // (a path with slashes, a long one).
    uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // For example "address:1:0:0" gives "address"; a key with no colon makes find return npos, and
    // the whole key is used.
    std::string kind = key.substr(0, key.find(':'));
    for (char& c : kind)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
    if (kind.size() > 16) kind.resize(16);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return "quillon-drive-" + kind + "-" + text + ".lock";
}

DriveLock::~DriveLock() { release(); }

bool DriveLock::take(const DriveAddress& address, std::string& owner) {
    release();  // a lock taken before is given up, never leaked
    fs::path folder;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run)) {
        folder = run;
    } else {
        folder = fs::temp_directory_path() / ("quillon-" + std::to_string(::getuid()));
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    const fs::path file = folder / drive_lock_file_name(drive_key(address));
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // If the lock file cannot be opened, the caller may go on anyway.
    if (fd_ < 0) return true;  // no lock folder: nothing to coordinate through
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        char buf[32] = {};
        // The owner text is the holder's process id, with the trailing newline stripped below.
        const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        if (n > 0) owner = std::string(buf, static_cast<size_t>(n));
        while (!owner.empty() && (owner.back() == '\n' || owner.back() == ' ')) owner.pop_back();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first means a shorter process id leaves no digits of a longer earlier one behind.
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
