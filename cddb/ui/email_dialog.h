// The e-mail question (dialog 260): the CDDB server's greeting carries the
// user's e-mail address, and the CDDB user field holds none. A label, an edit
// and OK/Cancel; OK is enabled only while the edit holds an e-mail address.
// Runs on the user-interface thread, asked for by the lookup thread, without
// owner window while the main window is disabled.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace quillon {

namespace email_dialog {
inline constexpr int kDialog = 260;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kText = 1141;
inline constexpr int kEdit = 1142;
}  // namespace email_dialog

// Disables `main_window`, runs the dialog modally (through run_dialog), then
// enables and raises the main window. The address after OK, or nullopt after
// Cancel, Escape or the close box.
std::optional<std::string> run_email_dialog(QWidget* main_window, const std::string& current);

}  // namespace quillon
