// One device behind the drive-access manager, whatever carries its commands
// (the SCSI generic driver or a virtual drive), and the rules every backend
// shares for turning a command's outcome into the fields of a request block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mmc/codes.h"
#include "wnaspi32/aspi.h"

namespace quillon::aspi {

// The time-out of a request whose block names none (timeout_ms 0).
inline constexpr uint32_t kDefaultTimeoutMs = 60000;

class Device {
public:
    virtual ~Device() = default;

    // Peripheral device type as the device type query reports it.
    virtual uint8_t device_type() const = 0;

    // True when requests to this device are completed on a worker thread and
    // SendASPI32Command returns while they are still pending.
    virtual bool asynchronous() const { return false; }

    // The largest data transfer one request may carry, at most
    // ASPI_MAX_TRANSFER: the host adapter inquiry reports the smallest of an
    // adapter's devices.
    virtual uint32_t max_transfer() const { return ASPI_MAX_TRANSFER; }

    // What names the device itself for locks shared between processes (see
    // AspiDeviceKeyQuery); empty: the manager names it by its address.
    virtual std::string key() const { return {}; }

    // Runs one request whose block the manager has already checked. Writes
    // `adapter_status`, `target_status` and, on CHECK CONDITION, `sense`; never
    // the status byte. Returns the final status byte for the manager to store.
    virtual uint8_t execute(AspiExecuteCommand& request, DataDirection direction) = 0;
};

// The data direction of a command: none for commands that have no data phase
// (whatever the flag byte says), Out for commands that carry data to the
// device; any other command whose flag byte names no direction is in (a device
// that sends nothing simply transfers no bytes, and nothing of the caller's
// memory leaves the process unasked).
DataDirection direction_of_opcode(uint8_t opcode);

// Sense bytes the caller asked for: sense_length, at most ASPI_SENSE_LENGTH.
inline size_t wanted_sense_length(const AspiExecuteCommand& request) {
    return request.sense_length < ASPI_SENSE_LENGTH ? request.sense_length : ASPI_SENSE_LENGTH;
}

}  // namespace quillon::aspi
