/*
 * Turns the sense data of a refused BLANK into the plain sentence the erase dialog shows. A few
 * known sense key and additional sense code pairs each get their own wording, and anything else
 * falls back to a generic refusal naming the command and sense.
 */
#include "burn/erase.h"

#include "mmc/codes.h"

namespace quillon::burn {

std::string blank_refusal_text(const ScsiResult& result) {
    // The refusals are told apart by the additional sense code alone; its
    // qualifier only refines them.
    const uint8_t key = result.sense_key, code = result.asc;
    // A missing medium is matched on the additional sense code under any sense key; every other
    // case below also needs its sense key to match.
    if (code == asc::kMediumNotPresent.asc) return "No disc in the drive.";
    if (key == sense::kNotReady && code == asc::kLogicalUnitNotReady.asc) {
        return "The drive is busy: wait until it is ready, then try again.";
    }
    if (key == sense::kIllegalRequest && code == asc::kIncompatibleMediumFormat.asc) {
        return "This disc is not rewritable: only a CD-RW can be erased.";
    }
    if (key == sense::kIllegalRequest && code == asc::kCommandSequenceError.asc) {
        return "The drive is recording a disc and cannot erase now.";
    }
    if (key == sense::kUnitAttention && code == asc::kMediumChanged.asc) return "The disc was just changed: try again.";
    // The fallback for every pair not matched above, so an unknown refusal still shows the drive's
    // own description.
    return "The drive refused to erase the disc (" + result.describe() + ").";
}

}  // namespace quillon::burn
