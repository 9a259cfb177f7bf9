/*
 * Hooks the image-creation and burner dialogs into the main window's target table, so that the
 * main window's actions start them.
 */
#include "burn/ui/burn_targets.h"

#include "app/main_window.h"
#include "burn/ui/burner_dialog.h"
#include "burn/ui/image_dialog.h"

namespace quillon::burn {

void install_burn_targets() {
    MainWindowTargets& targets = main_window_targets();
    targets.start_image_creation = [](QWidget* window) { start_image_creation(window); };
    targets.run_burner = [] { run_burner(); };
}

}  // namespace quillon::burn
