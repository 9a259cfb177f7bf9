/*
 * Builds the drive-access help window from a control table. Its two links open pages of the
 * maker's web folder and leave the window open, while Close rejects it. The overridden done()
 * enables and raises the main window after every close. run_aspi_window makes the window on the
 * stack and runs it modally.
 */
#include "app/aspi_window.h"

#include "core/app_paths.h"
#include "toolkit/dialog_builder.h"
#include "platform/ui/ui.h"

#include <QPushButton>

namespace quillon {

namespace {

using namespace aspi_window;

constexpr DialogControl kAspiRows[] = {
    {-1, ControlKind::Picture, 0, 0, 246, 112, "", 0, kBitmapBackground},
    {kHelpLink, ControlKind::LinkLabel, 13, 79, 198, 9, "How to give Quillon access to your drives", kNoWrap},
    {kGuideLink, ControlKind::LinkLabel, 13, 90, 116, 9, "Open the set-up guide", kNoWrap},
    {kClose, ControlKind::Button, 192, 95, 50, 14, "Close"},
};

constexpr DialogTable kAspiTable{246, 113, kNoTitleBar, kAspiRows};

}  // namespace

// The page name is appended with no separator, so it follows whatever maker_web_address() ends
// with.
std::string aspi_help_address() { return maker_web_address() + kHelpPage; }

std::string aspi_guide_address() { return maker_web_address() + kGuidePage; }

AspiWindow::AspiWindow(QWidget* main_window) : main_window_(main_window) {
    build_dialog(this, kAspiTable, QStringLiteral("Quillon"), kDialog);
    auto* help = control<LinkLabel>(this, kHelpLink);
    auto* guide = control<LinkLabel>(this, kGuideLink);
    set_link_style(help);
    set_link_style(guide);
    // The links stay open: the user may read both pages.
    connect(help, &LinkLabel::clicked, this, [] { ui::shell_open(aspi_help_address()); });
    connect(guide, &LinkLabel::clicked, this, [] { ui::shell_open(aspi_guide_address()); });
    // Close and Escape both end in done(), through reject().
    connect(control<QPushButton>(this, kClose), &QPushButton::clicked, this, &QDialog::reject);
}

void AspiWindow::done(int r) {
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_aspi_window(QWidget* main_window) {
    AspiWindow w(main_window);
    w.exec();
}

}  // namespace quillon
