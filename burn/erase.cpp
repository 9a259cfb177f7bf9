#include "burn/erase.h"

#include "mmc/codes.h"

namespace quillon::burn {

namespace {

constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscMediumChanged = 0x28;
constexpr uint8_t kAscCommandSequence = 0x2C;
constexpr uint8_t kAscIncompatibleMedium = 0x30;
constexpr uint8_t kAscMediumNotPresent = 0x3A;

}  // namespace

std::string blank_refusal_text(const ScsiResult& result) {
    const uint8_t key = result.sense_key, asc = result.asc;
    if (asc == kAscMediumNotPresent) return "No disc in the drive.";
    if (key == sense::kNotReady && asc == kAscNotReady) return "The drive is busy: wait until it is ready, then try again.";
    if (key == sense::kIllegalRequest && asc == kAscIncompatibleMedium) {
        return "This disc is not rewritable: only a CD-RW can be erased.";
    }
    if (key == sense::kIllegalRequest && asc == kAscCommandSequence) {
        return "The drive is recording a disc and cannot erase now.";
    }
    if (key == sense::kUnitAttention && asc == kAscMediumChanged) return "The disc was just changed: try again.";
    return "The drive refused to erase the disc (" + result.describe() + ").";
}

}  // namespace quillon::burn
