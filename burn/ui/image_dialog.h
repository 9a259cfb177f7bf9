// Image creation from the main window: the data-disc refusal, the save
// dialog, and the image dialog (dialog 211) that shows the copy's progress
// while image_thread runs.
#pragma once

#include <QDialog>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "burn/image_job.h"

class QTimer;

namespace quillon::burn {

namespace image_dialog {
inline constexpr int kDialog = 211;
inline constexpr int kCancel = 2;
inline constexpr int kProgress = 1000;
inline constexpr int kSectors = 1098;
inline constexpr int kPath = 1099;
inline constexpr int kPercent = 1101;
inline constexpr int kLabelImage = 1134;
inline constexpr int kLabelSectors = 1135;
inline constexpr int kLabelProgress = 1136;
inline constexpr int kRetry = 1150;  // which sector is being read again
inline constexpr int kStartTimerMs = 200;

inline constexpr int kLangCancel = 50;
inline constexpr int kLangProgress = 51;
inline constexpr int kLangSectors = 52;
inline constexpr int kLangImageFile = 53;
inline constexpr int kLangDataDisc = 54;
inline constexpr int kLangStopQuestion = 58;
}  // namespace image_dialog

class ImageDialog : public QDialog {
    Q_OBJECT
public:
    // `main_window` (disabled by the caller) is enabled and raised when the
    // dialog closes. The job's window and cancel flag are filled here.
    ImageDialog(QWidget* main_window, ImageJob job);
    ~ImageDialog() override;

    void done(int r) override;
    // Escape and the close box.
    void reject() override;
    // The copy has ended (from the image thread, on the user-interface thread).
    void copy_finished(const std::string& error);
    // A remark about the image being made, shown once the copy has ended.
    void add_note(const std::string& text) { notes_.push_back(text); }

private:
    void start_copy();

    QWidget* main_window_;
    ImageJob job_;
    QTimer* start_timer_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    bool asking_ = false;  // the stop question is on the screen
    std::vector<std::string> notes_;
};

// Menu command 40031 once the disc was read and holds tracks: VerifData on
// the drive at `drive_index` of the drive table (the main window's current
// drive), the save dialog, then the image dialog, modally.
void start_image_creation(QWidget* main_window, int drive_index);

}  // namespace quillon::burn
