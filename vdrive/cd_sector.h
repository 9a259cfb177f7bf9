// Raw CD sectors: building the 2352-byte form of a Mode 1 data sector (sync,
// header, user data, EDC and the P/Q error-correction parity) from its 2048
// bytes of user data, as a drive delivers it to READ CD.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::vdrive {

// Writes the sync pattern and the header (BCD address of `lba`, then `mode`)
// into the first 16 bytes of the raw sector `raw`.
void write_sector_header(int lba, uint8_t mode, uint8_t* raw);

// Writes the whole raw Mode 1 sector of `lba` into `raw` (2352 bytes) from the
// 2048 bytes at `user_data`.
void encode_mode1_sector(int lba, const uint8_t* user_data, uint8_t* raw);

// The CD EDC (a 32-bit CRC) over `length` bytes.
uint32_t cd_edc(const uint8_t* data, size_t length);

// True when the raw Mode 1 sector's EDC matches its contents.
bool mode1_edc_ok(const uint8_t* raw);

}  // namespace quillon::vdrive
