// scsi_execute over the process's transport, and the messages of results.
#include "drive/scsi.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace quillon {

namespace {

// Guards the shared pointer, which set_transport and current_transport may touch from different
// threads.
std::mutex transport_mutex;
std::shared_ptr<ScsiTransport> transport;

}  // namespace

void set_transport(std::shared_ptr<ScsiTransport> next) {
    std::lock_guard lock(transport_mutex);
    transport = std::move(next);
}

std::shared_ptr<ScsiTransport> current_transport() {
    std::lock_guard lock(transport_mutex);
    // Returns a copy of the shared pointer, so a request in flight keeps its transport alive even
    // if set_transport replaces or clears it meanwhile.
    return transport;
}

uint8_t scsi_execute(ScsiRequest& request) {
    // Status and sense fields are reset first, so a reused request never carries an old result,
    // even when no transport is bound.
    request.status = kScsiStatusPending;
    request.sense_key = request.asc = request.ascq = 0;
    auto carrier = current_transport();
    if (!carrier) {
        request.status = kScsiStatusNoTransport;
        return request.status;
    }
    const uint8_t status = carrier->execute(request);
    // A transport must never hand back a pending request: the callers expect
    // a final status.
    request.status = status == kScsiStatusPending ? kScsiStatusAborted : status;
    return request.status;
}

const char* scsi_status_name(uint8_t status) {
    switch (status) {
        case kScsiStatusPending: return "PENDING";
        case kScsiStatusOk: return "OK";
        case kScsiStatusAborted: return "ABORTED";
        case kScsiStatusError: return "ERROR";
        case 0x80: return "INVALID COMMAND";
        case 0x81: return "INVALID HOST ADAPTER";
        case kScsiStatusNoTransport: return "NO DEVICE";
        case kScsiStatusInvalidRequest: return "INVALID REQUEST";
        case kScsiStatusTimeout: return "TIMED OUT";
        default: return "FAILED";
    }
}

std::string ScsiResult::describe() const {
    char text[96];
    if (ok()) {
        std::snprintf(text, sizeof text, "%s: OK", scsi_command_name(opcode));
    } else if (sense_key != 0 || asc != 0 || ascq != 0) {
        std::snprintf(text, sizeof text, "%s: %s (%02X/%02X/%02X)", scsi_command_name(opcode),
                      sense_key_name(sense_key), sense_key, asc, ascq);
    } else {
        std::snprintf(text, sizeof text, "%s: %s (status %02X)", scsi_command_name(opcode), scsi_status_name(status),
                      status);
    }
    // The 96-byte buffer cuts an overlong line short; the text is then copied into the returned
    // string.
    return text;
}

}  // namespace quillon
