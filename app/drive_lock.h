// A lock file per drive, so that two programs never work on one drive at the
// same time: flock on a file named after the drive's address in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own in the
// temporary folder). The file holds its owner's process id, for the refusal
// message. The lock goes with the object or the process.
#pragma once

#include <string>

#include "drive/disc_model.h"

namespace quillon {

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
