/*
 * Owns the process-wide command targets table, built on first use.
 */
#include "app/main_window_targets.h"

namespace quillon {

MainWindowTargets& main_window_targets() {
    static MainWindowTargets targets;
    return targets;
}

}  // namespace quillon
