// The match dialog (dialog 119): the CDDB server offered several discs; the
// user picks one. Runs on the user-interface thread, asked for by the lookup
// thread, without owner window while the main window is disabled.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "cddb/answers.h"

class QWidget;

namespace quillon {

namespace match_dialog {
inline constexpr int kDialog = 119;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kHeading = 1135;   // language entry 98
inline constexpr int kSubheading = 1136;  // language entry 99
inline constexpr int kList = 1137;
}  // namespace match_dialog

// The text of one list line.
QString match_line(const CddbMatch& match);

// Disables `main_window`, runs the dialog modally (through run_dialog), then
// enables and raises the main window. The chosen match's index, or nullopt
// after Cancel, Escape or the close box.
std::optional<int> run_match_dialog(QWidget* main_window, const std::vector<CddbMatch>& matches);

}  // namespace quillon
