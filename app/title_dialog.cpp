/*
 * Builds the track-title dialog from a control table, fills the edit with the current title
 * (selected and focused) and puts language texts on its label and buttons. OK goes through ok(),
 * which shortens and checks the text before accepting; Cancel rejects. However the dialog closes,
 * done() hands control back by enabling and raising the main window, and run_title_dialog returns
 * the stored title only on acceptance.
 */
#include "app/title_dialog.h"

#include "core/language.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/widget_texts.h"

#include <QLineEdit>
#include <QPushButton>

namespace quillon {

namespace {

using namespace title_dialog;

constexpr DialogControl kTitleRows[] = {
    {-1, ControlKind::EtchedFrame, 7, 7, 202, 60},
    {-1, ControlKind::EtchedFrame, 7, 7, 202, 14},
    {-1, ControlKind::Icon, 11, 24, 21, 20, "", 0, kIconDisc},
    {kLabel, ControlKind::Label, 10, 10, 167, 9, "Modify the title's track", kNoWrap},
    {kEdit, ControlKind::Edit, 13, 48, 189, 13},
    {kCancel, ControlKind::Button, 101, 70, 50, 14, "Cancel"},
    {kOk, ControlKind::DefaultButton, 159, 70, 50, 14, "OK"},
};

constexpr DialogTable kTitleTable{216, 91, kStayOnTop, kTitleRows};

}  // namespace

TitleDialog::TitleDialog(QWidget* main_window, const std::string& title) : main_window_(main_window) {
    build_dialog(this, kTitleTable, QStringLiteral("Title's track"), kDialog);

    auto* edit = control<QLineEdit>(this, kEdit);
    edit->setText(QString::fromStdString(title));
    edit->selectAll();
    edit->setFocus();
    set_language_text(this, kLabel, kLangModifyTitle);
    set_language_text(this, kCancel, kLangCancel);
    set_language_text(this, kOk, kLangOk);

    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &TitleDialog::ok);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
}

void TitleDialog::ok() {
    QString text = control<QLineEdit>(this, kEdit)->text();
    // The length counts UTF-16 units: a 300-unit text keeps 254 units, or 253 when unit 253 is the
    // first half of a surrogate pair.
    if (text.size() > kMaxTitle) {
        // Never cut a surrogate pair in two.
        int n = kMaxTitle;
        if (text.at(n - 1).isHighSurrogate()) {
            --n;
        }
        text.truncate(n);
    }
    // Only a truly empty text is refused; a title made of spaces passes.
    if (text.isEmpty()) {
        return;  // an empty title is refused; the dialog stays open
    }
    // Kept as typed: the title goes into tags as it is; file names are made
    // safe where they are built.
    new_title_ = text.toStdString();
    accept();
}

void TitleDialog::done(int r) {
    // Overriding done() catches accept, reject, Escape and the close box alike, so the main window
    // is not left disabled on any of these paths.
    QDialog::done(r);
    enable_and_raise(main_window_);
}

std::optional<std::string> run_title_dialog(QWidget* main_window, const std::string& title) {
    TitleDialog dlg(main_window, title);
    if (dlg.exec() == QDialog::Accepted) {
        return dlg.new_title();
    }
    return std::nullopt;
}

}  // namespace quillon
