// The library's SCSI commands, one function per command, each sent through
// the transport of the manager loaded for the call and completed by polling.
#pragma once

#include <cstdint>
#include <span>

#include "drive/scsi.h"

namespace quillon::drivecmd {

inline constexpr uint32_t kReadBlockBytes = 2048;
inline constexpr uint32_t kWritePageBytes = 60;

// READ(10) of one 2048-byte block at `lba`. `answer` holds 2048 bytes.
uint8_t read_10(ScsiTransport& transport, const DriveAddress& address, uint32_t lba, std::span<uint8_t> answer);
// MODE SENSE(10) of the write parameters page (0x05, current values),
// allocation length 60. `answer` holds 60 bytes.
uint8_t mode_sense_10_write_parameters(ScsiTransport& transport, const DriveAddress& address,
                                       std::span<uint8_t> answer);
// MODE SELECT(10) with the page format bit, parameter list length 60.
uint8_t mode_select_10(ScsiTransport& transport, const DriveAddress& address, std::span<const uint8_t> parameters);
// SEND CUE SHEET: `size` goes into the command as three bytes, `sheet` is the
// data sent.
uint8_t send_cue_sheet(ScsiTransport& transport, const DriveAddress& address, uint32_t size,
                       std::span<const uint8_t> sheet);

}  // namespace quillon::drivecmd
