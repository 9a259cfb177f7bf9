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
};

// Writes adapter_status, target_status and sense of `request` from an answer and
// returns the final status byte.
uint8_t apply_sg_answer(const SgAnswer& answer, AspiExecuteCommand& request);

class SgDevice : public Device {
public:
    explicit SgDevice(SgDeviceInfo info) : info_(std::move(info)) {}

    uint8_t device_type() const override { return info_.type; }
    uint8_t execute(AspiExecuteCommand& request, DataDirection direction) override;

private:
    SgDeviceInfo info_;
};

}  // namespace quillon::aspi
