// Eject, readiness test and blank.
#include "drive/disc_commands.h"

#include "drive/commands.h"
#include "drive/drive_state.h"

namespace quillon {

// The command's result is dropped, so a refused eject looks the same to the caller as one that
// worked.
void eject_disc(const DriveAddress& address) { (void)mmc::start_stop_unit_eject(address); }

bool test_unit_ready(const DriveAddress& address) { return mmc::test_unit_ready(address).ok(); }

ScsiResult blank_disc(const DriveAddress& address, mmc::BlankingType type) {
    const ScsiResult result = mmc::blank(address, type);
    // Only an accepted BLANK sets the flag; a refusal leaves it as it was.
    if (result.ok()) erase_pending() = 1;
    return result;
}

}  // namespace quillon
