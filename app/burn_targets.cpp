/*
 * Fills three burn entries of the shared main-window target table with lambdas that forward to
 * image creation, the burner and erase.
 */
#include "app/burn_targets.h"

#include "app/main_window.h"
#include "burn/ui/burner_dialog.h"
#include "burn/ui/erase_dialog.h"
#include "burn/ui/image_dialog.h"

namespace quillon::burn {

void install_burn_targets() {
    MainWindowTargets& targets = main_window_targets();
    targets.start_image_creation = [](QWidget* window) {
        auto* main_window = qobject_cast<MainWindow*>(window);
        // A widget that is not a MainWindow passes drive index -1 to image creation.
        start_image_creation(window, main_window ? main_window->current_drive_index() : -1);
    };
    targets.run_burner = [] { run_burner(); };
    targets.run_erase = [](QWidget* window) { run_erase(window); };
}

}  // namespace quillon::burn
