// The read-offset dialog (dialog 251, Option menu "Read offset..."): the
// selected drive's stored read offset and where it came from ("unknown" when
// none is stored), a field to type one, whether the drive overreads, a
// button that looks the drive up in the AccurateRip drive offset list and
// one that runs the offset finder with the disc in the drive. The drive,
// the list and the database are asked on worker threads; OK stores the
// offset with its source in section "Offsets".
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "drive/discovery.h"
#include "verify/accuraterip.h"

class QDialog;
class QWidget;

namespace quillon {

namespace read_offset_dialog {
inline constexpr int kDialog = 251;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kDriveText = 1160;
inline constexpr int kStored = 1161;
inline constexpr int kOffsetLabel = 1162;
inline constexpr int kOffset = 1163;
inline constexpr int kOverread = 1164;
inline constexpr int kLookUp = 1165;
inline constexpr int kFind = 1166;
inline constexpr int kStatus = 1167;
// Language entries.
inline constexpr int kLangMenu = 159;
inline constexpr int kLangCaption = 160;
inline constexpr int kLangStored = 161;
inline constexpr int kLangUnknown = 162;
inline constexpr int kLangOffsetLabel = 163;
inline constexpr int kLangOverread = 164;
inline constexpr int kLangLookUp = 165;
inline constexpr int kLangFind = 166;
inline constexpr int kLangListFound = 167;
inline constexpr int kLangListNotFound = 168;
inline constexpr int kLangListFailed = 169;
inline constexpr int kLangFinderFound = 170;
inline constexpr int kLangFinderFailed = 171;
inline constexpr int kLangWorking = 172;
inline constexpr int kLangBadOffset = 173;
inline constexpr int kLangNoDrive = 174;
inline constexpr int kLangOk = 62;
inline constexpr int kLangCancel = 50;
}  // namespace read_offset_dialog

// The dialog, not yet run, for the drive at `address` with `disc` in it
// (no tracks when none is loaded). `main_window` is enabled and raised when
// it closes.
std::unique_ptr<QDialog> make_read_offset_dialog(QWidget* main_window, const DriveAddress& address, DiscLayout disc);

// Runs the dialog for the drive selected in the main window's drive list.
void run_read_offset_dialog(QWidget* main_window, const DriveAddress& address, DiscLayout disc);

}  // namespace quillon
