// Byte helpers and additional sense codes of the multimedia command set,
// shared by the parts of the virtual drive (operation codes and sense keys:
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
inline constexpr int kFramesPerSecond = 75;
inline constexpr int kFramesPerMinute = 4500;
inline constexpr int kLeadOutTrack = 0xAA;

// Additional sense codes (ASC, ASCQ) used by the drive.
struct Asc {
    uint8_t asc, ascq;
};
inline constexpr Asc kOperationInProgress{0x04, 0x07};
inline constexpr Asc kUnrecoveredReadError{0x11, 0x00};
inline constexpr Asc kParameterListLengthError{0x1A, 0x00};
inline constexpr Asc kInvalidOperationCode{0x20, 0x00};
inline constexpr Asc kLbaOutOfRange{0x21, 0x00};
inline constexpr Asc kInvalidAddressForWrite{0x21, 0x02};
inline constexpr Asc kInvalidFieldInCdb{0x24, 0x00};
inline constexpr Asc kInvalidFieldInParameterList{0x26, 0x00};
inline constexpr Asc kCommandSequenceError{0x2C, 0x00};
inline constexpr Asc kIncompatibleMediumFormat{0x30, 0x02};
inline constexpr Asc kCannotWriteIncompatibleFormat{0x30, 0x05};
inline constexpr Asc kSavingNotSupported{0x39, 0x00};
inline constexpr Asc kMediumNotPresent{0x3A, 0x00};
inline constexpr Asc kMediumRemovalPrevented{0x53, 0x02};
inline constexpr Asc kIllegalModeForTrack{0x64, 0x00};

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
