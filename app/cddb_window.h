// The window side of the CDDB layer: the main window as CddbWindow, the wait
// window around each network lookup, and the CDDB entry points of the main
// window (disc read, CDDB command, custom record, clearing the disc).
#pragma once

#include <memory>

#include "cddb/cddb_window.h"

class QWidget;

namespace quillon {

class MainWindow;

// Makes the CDDB layer's window interface for `window` (the main window).
// Calls from other threads run on the user-interface thread; once the window
// is gone they do nothing.
std::shared_ptr<CddbWindow> make_cddb_window(MainWindow* window);

// Starts a network lookup for the loaded disc and shows the wait window until
// the lookup ends it or the user closes it. While an earlier lookup still
// runs (its wait window was closed with Escape) nothing starts and the status
// bar says so.
void cddb_start_lookup(QWidget* window);

// Sets the CDDB entries of main_window_targets(); call before the main
// window is created.
void install_cddb_targets();

}  // namespace quillon
