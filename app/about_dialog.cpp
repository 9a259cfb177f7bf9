/*
 * Builds the about box from a static control table, styles and colours its two link labels, and
 * wires each to open a page or a new mail message. A link click and the Ok button both end the box
 * by rejecting it. The overridden done() runs on every close and hands focus back by enabling and
 * raising the main window after the dialog has closed. run_about_box makes the box on the stack
 * and runs it modally, so the box lives only for the exec() call.
 */
#include "app/about_dialog.h"

#include "core/app_paths.h"
#include "core/help_pages.h"
#include "core/language.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/widget_texts.h"
#include "drive/sg_access.h"
#include "platform/ui/ui.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace quillon {

namespace {

using namespace about;

// Each row places one control. The ids in the rows are what control<>() later finds the widgets by
// (kWebLink, kMailLink, kOk), so a changed id must change in both places.
constexpr DialogControl kAboutRows[] = {
    {kBanner, ControlKind::Picture, 0, 0, 249, 36, "", 0, kBitmapBanner},
    {kFrame, ControlKind::EtchedFrame, 0, 33, 249, 90},
    {kWebSymbol, ControlKind::Picture, 71, 54, 10, 10, "", 0, kBitmapWeb},
    {kWebLink, ControlKind::LinkLabel, 87, 56, 87, 8, "Quillon home page", kNoWrap},
    {kMailSymbol, ControlKind::Picture, 71, 67, 10, 10, "", 0, kBitmapMail},
    {kMailLink, ControlKind::LinkLabel, 87, 68, 79, 8, kMailAddress, kNoWrap},
    {kCredit, ControlKind::CenteredLabel, 72, 85, 103, 8, "Made by the Quillon team", kNoWrap},
    {kVersion, ControlKind::Label, 72, 96, 37, 8, "Version: 1.9", kNoWrap},
    {kDate, ControlKind::Label, 122, 96, 52, 8, "September 2009", kNoWrap},
    {kOk, ControlKind::Button, 87, 128, 75, 17, "Ok"},
};

constexpr DialogTable kAboutTable{250, 150, kNoTitleBar, kAboutRows};

// Link labels are blue (50, 50, 255) on a transparent background.
const QColor kLinkColour(50, 50, 255);

// A null label, as control<>() can give, leaves the call doing nothing. Turning off auto-fill
// keeps the label background transparent.
void colour_link(QLabel* label) {
    if (!label) {
        return;
    }
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kLinkColour);
    label->setPalette(p);
    label->setAutoFillBackground(false);
}

}  // namespace

std::string about_page_address(const std::string& aspi_status_text) {
    // The status goes into the page itself, opened by a plain file: URL
    // (help_pages.h). A drive the user may not open adds its group and node.
    return status_page_address(language_text(kLangAboutPage),
                               "?ASPI=" + aspi_status_text + drive_access_query(drive_access_note()));
}

// Only the subject is percent-encoded, so a space in it becomes %20. The address constant is used
// as is.
std::string about_mail_address() {
    return std::string("mailto:") + kMailAddress + "?subject=" +
           QUrl::toPercentEncoding(QString::fromUtf8(kMailSubject)).toStdString();
}

AboutBox::AboutBox(QWidget* main_window, std::string aspi_status_text)
    : main_window_(main_window), aspi_status_text_(std::move(aspi_status_text)) {
    build_dialog(this, kAboutTable, QStringLiteral("Quillon"), kDialog);
    set_owner(this, main_window_);

    set_language_text(this, kOk, kLangOk);
    auto* web = control<LinkLabel>(this, kWebLink);
    auto* mail = control<LinkLabel>(this, kMailLink);
    // colour_link runs after set_link_style, so its palette is the one left on both labels.
    set_link_style(mail);
    set_link_style(web);
    colour_link(mail);
    colour_link(web);

    connect(web, &LinkLabel::clicked, this, &AboutBox::open_web_page);
    connect(mail, &LinkLabel::clicked, this, &AboutBox::open_mail);
    // Ok closes with a rejected result. run_about_box never reads the result of exec().
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &QDialog::reject);
}

void AboutBox::open_web_page() {
    ui::shell_open(about_page_address(aspi_status_text_));
    // Unlike the ASPI window, following a link also closes the box.
    reject();
}

void AboutBox::open_mail() {
    ui::shell_open(about_mail_address());
    reject();
}

void AboutBox::done(int r) {
    // The base class hides the dialog first, so the main window is raised over a box that is
    // already gone.
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_about_box(QWidget* main_window, const std::string& aspi_status_text) {
    AboutBox box(main_window, aspi_status_text);
    box.exec();
}

}  // namespace quillon
