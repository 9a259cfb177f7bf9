// The wait window (dialog 194): shown while a CDDB lookup runs, with one
// button that cancels the lookup.
//
// Three ways of closing:
//   - the button (click or Enter): sets the lookup's cancel flag, closes;
//   - Escape or the close command: closes, the lookup goes on;
//   - the lookup itself, from its thread, when it has finished
//     (close_wait_window), which also works when it finishes before the
//     window has opened.
#pragma once

#include <QPointer>

#include <atomic>
#include <memory>

class QDialog;

namespace quillon {

namespace wait_window {
inline constexpr int kDialog = 194;
inline constexpr int kCancel = 1;
inline constexpr int kBitmapBackground = 195;
inline constexpr int kLangCancel = 50;
}  // namespace wait_window

class WaitWindow;

// What one lookup shares with its wait window. Created before the lookup
// thread starts; the thread holds a copy of the pointer.
struct LookupWait {
    // Set to true by the wait window's button; read by the lookup.
    std::atomic<bool> cancel{false};
    // Set by close_wait_window: the window must close (or never open).
    std::atomic<bool> finished{false};
    // The open window, if any; touched on the user-interface thread only.
    QPointer<WaitWindow> window;
};

// Runs the wait window modally on the user-interface thread and returns when
// it has closed. Returns at once when the lookup has already finished.
void run_wait_window(const std::shared_ptr<LookupWait>& wait);

// Closes the lookup's wait window. Callable from any thread; the window
// closes without touching the cancel flag. Safe when the window is already
// closed or not yet open.
void close_wait_window(const std::shared_ptr<LookupWait>& wait);

// The wait window currently open (the stored handle), or null.
QDialog* current_wait_window();

}  // namespace quillon
