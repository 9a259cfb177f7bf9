// A lock file per drive, so that two programs (two windows, a window and the
// command line, two command lines) never work on one drive at the same time:
// flock on a file in the user's runtime folder ($XDG_RUNTIME_DIR, else a
// folder of the user's own in the temporary folder), named after what the
// drive-access manager says the drive is (drive_key): a real drive's device,
// a virtual drive's image file. Its place in the drive list is no name for
// it: two programs may list different drives. The file holds its owner's
// process id, for the refusal message. The lock goes with the object or the
// process.
#pragma once

#include <string>

#include "drive/disc_model.h"

namespace quillon {

// What names the drive at `address` for every process that reaches it: the
// manager's device key, or "address:H:T:L" from a manager that gives none.
std::string drive_key(const DriveAddress& address);

// The lock file's name for a drive key: "quillon-drive-" and the key's kind
// and a hash of it, ".lock".
std::string drive_lock_file_name(const std::string& key);

class DriveLock {
public:
    DriveLock() = default;
    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    // True when locked (or when no lock file can be made, so there is
    // nothing to coordinate through); false when another program holds it,
    // `owner` then holding its process id if known.
    bool take(const DriveAddress& address, std::string& owner);
    void release();

private:
    int fd_ = -1;
};

}  // namespace quillon
