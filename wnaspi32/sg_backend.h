// Real drives through the Linux SCSI generic driver: one SG_IO per request on a
// descriptor opened for that request only, so that requests from several
// threads never share a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "wnaspi32/device.h"
#include "wnaspi32/sg_enumerate.h"

namespace quillon::aspi {

// The part of an SG_IO answer that decides a request's outcome.
struct SgAnswer {
    uint8_t scsi_status = 0;     // sg_io_hdr.status
    uint16_t host_status = 0;    // sg_io_hdr.host_status (DID_*)
    uint16_t driver_status = 0;  // sg_io_hdr.driver_status (DRIVER_*)
    const uint8_t* sense = nullptr;
    size_t sense_written = 0;    // sg_io_hdr.sb_len_wr
    // Bytes of a data-in transfer that did not arrive (sg_io_hdr.resid).
    int resid = 0;
    bool data_in = false;
    // How long the request took and the time-out it was given, in ms
    // (sg_io_hdr.duration, sg_io_hdr.timeout).
    uint32_t duration_ms = 0;
    uint32_t timeout_ms = 0;
};

// Writes adapter_status, target_status and sense of `request` from an answer and
// returns the final status byte.
//
// A data-in transfer that ends GOOD but short (a drive or USB bridge that
// delivers fewer bytes) is a failed request: the part that did not arrive is
// zeroed, so no stale bytes of an earlier read reach the caller. A request
// that fails after its time-out has run out is a time-out, whatever the
// kernel reported (libata reports an expired command as ABORTED COMMAND).
uint8_t apply_sg_answer(const SgAnswer& answer, AspiExecuteCommand& request);

class SgDevice : public Device {
public:
    explicit SgDevice(SgDeviceInfo info) : info_(std::move(info)) {}

    uint8_t device_type() const override { return info_.type; }
    uint8_t execute(AspiExecuteCommand& request, DataDirection direction) override;
    // "sg:MAJOR:MINOR", the device number of the node (its path when the
    // node cannot be looked at).
    std::string key() const override;
    // What the kernel lets one SG_IO carry to this device (BLKSECTGET of the
    // sg node, in bytes), at most ASPI_MAX_TRANSFER; ASPI_MAX_TRANSFER when
    // the node cannot be asked.
    uint32_t max_transfer() const override;

private:
    SgDeviceInfo info_;
};

}  // namespace quillon::aspi
