/*
 * Asks for the e-mail address that the CDDB greeting needs. The dialog is built from a control
 * table, and its OK button is enabled or disabled by cddb_is_email_address on every change of the
 * edit. run_email_dialog keeps the main window locked while the dialog runs modally, and returns
 * the trimmed address only after OK.
 */
#include "cddb/ui/email_dialog.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "cddb/cddb_window.h"
#include "cddb/urls.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "toolkit/widget_texts.h"

namespace quillon {

class EmailDialog : public QDialog {
    Q_OBJECT
public:
    // The edit starts with `current` (the user field as stored).
    explicit EmailDialog(const std::string& current);

    // The edit's text without surrounding blanks.
    std::string address() const;

private:
    void update_ok();
};


namespace {

using namespace email_dialog;

// Each row gives the control id, its kind and four numbers that place it, plus a text for labels
// and buttons. The constructor replaces the button texts with language texts.
constexpr DialogControl kEmailRows[] = {
    {kText, ControlKind::Label, 7, 7, 226, 27,
     "The CDDB server asks each program to greet it with the user's e-mail address. "
     "Type yours: it is stored in the settings and sent with every lookup."},
    {kEdit, ControlKind::Edit, 7, 38, 226, 12},
    {kCancel, ControlKind::Button, 123, 57, 50, 14, "Cancel"},
    {kOk, ControlKind::DefaultButton, 183, 57, 50, 14, "OK"},
};

constexpr DialogTable kEmailTable{240, 78, kStayOnTop, kEmailRows};

}  // namespace

EmailDialog::EmailDialog(const std::string& current) {
    build_dialog(this, kEmailTable, QStringLiteral("Quillon - CDDB"), kDialog);
    setModal(true);
    set_control_text(this, kCancel, language_qtext(kLangCddbCancel));
    set_control_text(this, kOk, language_qtext(kLangCddbOk));
    auto* edit = control<QLineEdit>(this, kEdit);
    edit->setText(widget_text(current));
    edit->selectAll();
    edit->setFocus();
    connect(edit, &QLineEdit::textChanged, this, &EmailDialog::update_ok);
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &QDialog::accept);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
    // Called once during construction so that OK starts disabled when the stored user field is not
    // an address.
    update_ok();
}

std::string EmailDialog::address() const {
    // Finds the edit by its id written as an object name. With no such child, the address is
    // empty.
    const auto* edit = findChild<QLineEdit*>(QString::number(kEdit));
    return edit ? edit->text().trimmed().toStdString() : std::string();
}

void EmailDialog::update_ok() { control<QPushButton>(this, kOk)->setEnabled(cddb_is_email_address(address())); }

std::optional<std::string> run_email_dialog(QWidget* main_window, const std::string& current) {
    WindowLock lock(main_window);
    EmailDialog dialog(current);
    if (run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    std::string address = dialog.address();
    // Checked again after OK so that only text accepted by cddb_is_email_address is ever returned.
    if (!cddb_is_email_address(address)) return std::nullopt;
    return address;
}

}  // namespace quillon

#include "email_dialog.moc"
