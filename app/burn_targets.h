// Installs the main window's entry points of image creation (40031), the
// burner (40032) and erase (40035).
#pragma once

namespace quillon::burn {

void install_burn_targets();

}  // namespace quillon::burn
