// What a pressed disc carries beside its audio, as a drive reports it: the Q
// sub-channel of each sector (position, index, catalogue number and ISRC) and
// the CD-Text packs of the lead-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vdrive/medium.h"

namespace quillon::vdrive {

inline constexpr int kFormattedQBytes = 16;
inline constexpr int kCdTextPackBytes = 18;

// The CRC of the Q sub-channel and of CD-Text packs: CCITT polynomial
// x^16 + x^12 + x^5 + 1, initial value 0, stored inverted.
uint16_t sub_channel_crc(const uint8_t* bytes, size_t size);

// The formatted Q sub-channel of sector `lba` (READ CD sub-channel selection
// 010b): control/ADR, track, index, relative and absolute time in BCD, the
// CRC, four zero bytes. Mode 1 (position) everywhere except that a disc with a
// catalogue number carries it (mode 2) in one sector of every hundred, and a
// track with an ISRC carries it (mode 3) in another, as pressed discs do.
void formatted_q(const Medium& m, int lba, uint8_t* out);

// The CD-Text packs (READ TOC format 5) of the disc's TITLE, PERFORMER and
// SONGWRITER texts in block 0, ISO-8859-1, with the size information packs;
// empty when the disc has no text.
std::vector<uint8_t> cd_text_packs(const Medium& m);

}  // namespace quillon::vdrive
