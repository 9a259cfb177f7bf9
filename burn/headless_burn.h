// A burn without a window: the burner's own analysis and burn_thread on the
// calling thread, its messages collected as text. For test rigs that burn
// our image on a drive the program sees (a real drive behind the kernel's
// sr/sg, or a virtual one) and then read the disc back.
#pragma once

#include <string>
#include <vector>

#include "burn/burner.h"
#include "drive/disc_model.h"

namespace quillon::burn {

struct HeadlessBurn {
    BurnOutcome outcome = BurnOutcome::early_end;
    bool analysed = false;              // the cue file, the image and the medium passed the analysis
    std::vector<std::string> messages;  // the message list, in order
};

// Analyses `cue_path` and the medium in the drive at `address` (which must be
// in the drive table: the drive-access manager was started), then burns in
// session-at-once mode with burn-proof on, test write as asked and the write
// speed text given ("Maximum" or one of the speed list's numbers). Returns
// without burning when the analysis refuses.
HeadlessBurn burn_cue_file(const std::string& cue_path, const DriveAddress& address, bool test_write = false,
                           const std::string& speed = "Maximum");

}  // namespace quillon::burn
