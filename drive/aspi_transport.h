// The transport that carries ScsiRequests over the drive-access manager's
// SendASPI32Command (execute request, code 2).
#pragma once

#include "drive/scsi.h"
#include "wnaspi32/aspi.h"

namespace quillon {

class AspiTransport final : public ScsiTransport {
public:
    explicit AspiTransport(SendASPI32CommandFn send) : send_(send) {}
    uint8_t execute(ScsiRequest& request) override;

private:
    SendASPI32CommandFn send_;
};

}  // namespace quillon
