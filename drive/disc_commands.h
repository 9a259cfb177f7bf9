// The small drive commands that are neither reads nor the player: eject,
// the readiness test, and blanking a rewritable disc.
#pragma once

#include "drive/commands.h"
#include "drive/disc_model.h"

namespace quillon {

// Sends START STOP UNIT with the eject bit and returns once the drive has
// answered, whatever it answered.
void eject_disc(const DriveAddress& address);
// True when the drive answers TEST UNIT READY with status 1.
bool test_unit_ready(const DriveAddress& address);
// BLANK (immediate; minimal unless the whole disc is asked for). ok() when
// the drive accepted it; then the erase pending flag (erase_pending(),
// drive/drive_state.h) is 1. A refusal carries the drive's sense data.
ScsiResult blank_disc(const DriveAddress& address, mmc::BlankingType type = mmc::BlankingType::minimal);

}  // namespace quillon
