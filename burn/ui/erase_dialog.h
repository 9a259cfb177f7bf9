// The erase dialog (dialog 229): blanks a rewritable disc in a chosen drive
// with BLANK (immediate), then asks the drive once a second whether it is
// ready and ejects the disc when it is.
#pragma once

#include <QDialog>

#include "drive/drive_lock.h"

class QTimer;

namespace quillon::burn {

namespace erase_dialog {
inline constexpr int kDialog = 229;
inline constexpr int kErase = 1;
inline constexpr int kCancel = 2;
inline constexpr int kQuick = 1067;
inline constexpr int kFull = 1068;
inline constexpr int kDrives = 1105;
inline constexpr int kLabel = 1134;
inline constexpr int kState = 1149;
inline constexpr int kTimerMs = 1000;
}  // namespace erase_dialog

class EraseDialog : public QDialog {
    Q_OBJECT
public:
    explicit EraseDialog(QWidget* main_window);

    void done(int r) override;
    // Button 1.
    void erase();
    // One tick of timer 1112.
    void timer_tick();
    QTimer* timer() const { return timer_; }

private:
    void set_controls_enabled(bool enabled);

    QWidget* main_window_;
    QTimer* timer_ = nullptr;
    DriveLock drive_lock_;  // held while the drive erases
};

// Menu command 40035: disables the main window and runs the dialog modally.
void run_erase(QWidget* main_window);

}  // namespace quillon::burn
