// Small POSIX file helpers shared by the output formats and the tag code:
// whole reads and writes that retry on interruption and short transfers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quillon {

// open(2) with O_CLOEXEC added, retried on EINTR; -1 on failure.
int open_retry(const std::string& path, int flags, mode_t mode = 0);

// Writes all `n` bytes at the file position; false on an error or when the
// file takes no more bytes.
bool write_full(int fd, const void* buf, size_t n);

// Writes all `n` bytes at offset `at`, leaving the file position alone.
bool pwrite_full(int fd, const void* buf, size_t n, off_t at);

// Reads exactly `n` bytes at offset `at`; false on an error or at the end of
// the file before `n` bytes.
bool pread_full(int fd, void* buf, size_t n, off_t at);

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace quillon
