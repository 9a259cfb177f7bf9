// The ASPI window (dialog 188): shown when the drive-access manager is
// missing or unusable, with links to help on getting drive access.
#pragma once

#include <QDialog>

#include <string>

namespace quillon {

namespace aspi_window {
inline constexpr int kDialog = 188;
inline constexpr int kHelpLink = 1072;
inline constexpr int kGuideLink = 1073;
inline constexpr int kClose = 2;
inline constexpr int kBitmapBackground = 191;

// Pages of the help folder the two links open.
inline constexpr const char* kHelpPage = "aspi.html";
inline constexpr const char* kGuidePage = "setup.html";
}  // namespace aspi_window

// The help page about the drive-access manager (the first link).
std::string aspi_help_address();
// The set-up guide: drive permissions and virtual drives (the second link).
std::string aspi_guide_address();

class AspiWindow : public QDialog {
    Q_OBJECT
public:
    // `main_window` is enabled and raised when the window closes (null at
    // start-up, before the main window is shown).
    explicit AspiWindow(QWidget* main_window = nullptr);

    void done(int r) override;

private:
    QWidget* main_window_;
};

// Runs the window modally, without owner.
void run_aspi_window(QWidget* main_window);

}  // namespace quillon
