// scsi_execute over the process's transport, and the names of commands and
// sense keys for messages.
#include "drive/scsi.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace quillon {

namespace {

std::mutex transport_mutex;
std::shared_ptr<ScsiTransport> transport;

}  // namespace

void set_transport(std::shared_ptr<ScsiTransport> next) {
    std::lock_guard lock(transport_mutex);
    transport = std::move(next);
}

std::shared_ptr<ScsiTransport> current_transport() {
    std::lock_guard lock(transport_mutex);
    return transport;
}

uint8_t scsi_execute(ScsiRequest& request) {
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

const char* scsi_command_name(uint8_t opcode) {
    switch (opcode) {
        case 0x00: return "TEST UNIT READY";
        case 0x12: return "INQUIRY";
        case 0x1A: return "MODE SENSE(6)";
        case 0x1B: return "START STOP UNIT";
        case 0x28: return "READ(10)";
        case 0x2A: return "WRITE(10)";
        case 0x35: return "SYNCHRONIZE CACHE";
        case 0x43: return "READ TOC";
        case 0x4B: return "PAUSE/RESUME";
        case 0x4E: return "STOP PLAY/SCAN";
        case 0x51: return "READ DISC INFORMATION";
        case 0x55: return "MODE SELECT(10)";
        case 0x5A: return "MODE SENSE(10)";
        case 0x5B: return "CLOSE TRACK/SESSION";
        case 0x5D: return "SEND CUE SHEET";
        case 0xA1: return "BLANK";
        case 0xA5: return "PLAY AUDIO(12)";
        case 0xAD: return "READ DISC STRUCTURE";
        case 0xBB: return "SET CD SPEED";
        case 0xBE: return "READ CD";
        default: return "UNKNOWN COMMAND";
    }
}

const char* sense_key_name(uint8_t sense_key) {
    static constexpr const char* names[16] = {
        "NO SENSE",        "RECOVERED ERROR", "NOT READY",       "MEDIUM ERROR",
        "HARDWARE ERROR",  "ILLEGAL REQUEST", "UNIT ATTENTION",  "DATA PROTECT",
        "BLANK CHECK",     "VENDOR SPECIFIC", "COPY ABORTED",    "ABORTED COMMAND",
        "EQUAL",           "VOLUME OVERFLOW", "MISCOMPARE",      "RESERVED",
    };
    return names[sense_key & 0x0F];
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
    return text;
}

}  // namespace quillon
