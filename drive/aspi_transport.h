// The transport that carries ScsiRequests over the drive-access manager's
// SendASPI32Command (execute request, code 2).
#pragma once

#include "drive/scsi.h"
#include "wnaspi32/aspi.h"

namespace quillon {

class AspiTransport final : public ScsiTransport {
public:
    // `grace`: how long past a request's own time-out it may stay pending
    // before it is given up.
    explicit AspiTransport(SendASPI32CommandFn send, std::chrono::milliseconds grace = kPendingGrace)
        : send_(send), grace_(grace) {}
    uint8_t execute(ScsiRequest& request) override;

private:
    SendASPI32CommandFn send_;
    std::chrono::milliseconds grace_;
};

}  // namespace quillon
