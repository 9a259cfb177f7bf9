// Byte helpers of the multimedia command set, shared by the parts of the
// virtual drive (operation codes, sense keys and additional sense codes:
// mmc/codes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mmc/codes.h"

namespace quillon::vdrive {

inline constexpr int kRawSectorBytes = 2352;
inline constexpr int kUserDataBytes = 2048;
inline constexpr int kLeadInFrames = 150;
// Where a blank disc's lead-in starts: 97:26:66 as an MSF address, LBA -11634.
inline constexpr int kLeadInStartMsf = 97 * 4500 + 26 * 75 + 66;
inline constexpr int kLeadInStartLba = kLeadInStartMsf - 100 * 4500 - kLeadInFrames;
// R-W sub-channel bytes the host sends for a lead-in sector carrying CD-Text.
inline constexpr int kLeadInSubChannelBytes = 96;
inline constexpr int kFramesPerSecond = 75;
inline constexpr int kFramesPerMinute = 4500;
inline constexpr int kLeadOutTrack = 0xAA;
// Between two sessions of a pressed multi-session disc: the first session's
// lead-out (1:30) and the next one's lead-in (1:00). With the next first
// track's two-second pre-gap, its data start 11 400 sectors after the audio.
inline constexpr int kSessionLeadOutFrames = 6750;
inline constexpr int kSessionLeadInFrames = 4500;

// Additional sense codes: the one list in mmc/codes.h.
using quillon::Asc;
using namespace quillon::asc;

inline uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t get_be24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
inline uint32_t get_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put_be16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Minutes, seconds and frames of an absolute frame address (LBA + 150).
struct Msf {
    int m, s, f;
};
inline Msf lba_to_msf(int lba) {
    int abs = lba + kLeadInFrames;
    if (abs < 0) abs = 0;
    return {abs / kFramesPerMinute, abs / kFramesPerSecond % 60, abs % kFramesPerSecond};
}
inline int msf_to_lba(int m, int s, int f) {
    return m * kFramesPerMinute + s * kFramesPerSecond + f - kLeadInFrames;
}
// A frame count as a cue file's time "mm:ss:ff" (times there count from the
// start of the file, without the lead-in).
inline std::string msf_text(int frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / kFramesPerMinute, frames / kFramesPerSecond % 60,
                  frames % kFramesPerSecond);
    return text;
}

}  // namespace quillon::vdrive
