/*
 * Lets the user choose one of eight languages with radio buttons and stores the choice under
 * "Langue" in the registry. stored_language accepts only values listed in kChoices. The dialog
 * ticks the stored choice when there is one; otherwise it ticks the English button. OK writes the
 * value, shows a notice unless startup_language_flag is set, and closes. Like the configuration
 * dialog, done hands the main window back.
 */
#include "app/language_dialog.h"

#include "core/app_paths.h"
#include "core/language.h"
#include "toolkit/dialog_builder.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#include <QPushButton>
#include <QRadioButton>

namespace quillon {

namespace {

using namespace language_dialog;

// Texts are the dialog's own: it may run before any language is loaded.
// Each language is named in its own words and letters.
constexpr DialogControl kLanguageRows[] = {
    {-1, ControlKind::Picture, 0, 0, 208, 24, "", 0, kBitmapBanner},
    {-1, ControlKind::GroupBox, 7, 30, 194, 82, "Language"},
    {1067, ControlKind::Radio, 18, 44, 80, 10, "Français", kGroupStart},
    {1068, ControlKind::Radio, 18, 58, 80, 10, "English"},
    {1069, ControlKind::Radio, 18, 72, 80, 10, "Deutsch"},
    {1070, ControlKind::Radio, 18, 86, 80, 10, "Nederlands"},
    {1094, ControlKind::Radio, 110, 44, 80, 10, "Português"},
    {1095, ControlKind::Radio, 110, 58, 80, 10, "Română"},
    {1071, ControlKind::Radio, 110, 72, 80, 10, "Español"},
    {1072, ControlKind::Radio, 110, 86, 80, 10, "Magyar"},
    {kCancel, ControlKind::Button, 97, 120, 50, 14, "Cancel", kGroupStart},
    {kOk, ControlKind::DefaultButton, 151, 120, 50, 14, "OK"},
};

constexpr DialogTable kLanguageTable{208, 141, kTitleBar, kLanguageRows};

}  // namespace

std::optional<std::string> stored_language() {
    // A stored value that matches no choice is treated the same as a missing one.
    const auto value = registry::read_value(kRegistryKey, "Langue");
    if (!value) {
        return std::nullopt;
    }
    for (const Choice& c : kChoices) {
        if (*value == c.value) {
            return value;
        }
    }
    return std::nullopt;
}

LanguageDialog::LanguageDialog(QWidget* main_window) : main_window_(main_window) {
    build_dialog(this, kLanguageTable, QStringLiteral("Quillon - Language"), kDialog);

    // English is ticked first, so the dialog shows a choice even when nothing valid is stored.
    // When a value is stored, the loop sets every button, ticking only the one that matches.
    control<QRadioButton>(this, kEnglishButton)->setChecked(true);
    if (const auto value = stored_language()) {
        for (const Choice& c : kChoices) {
            control<QRadioButton>(this, c.button)->setChecked(*value == c.value);
        }
    }

    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &LanguageDialog::ok);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
}

std::string LanguageDialog::selected_value() const {
    for (const Choice& c : kChoices) {
        auto* r = control<QRadioButton>(const_cast<LanguageDialog*>(this), c.button);
        if (r && r->isChecked()) {
            return c.value;
        }
    }
    // No button ticked: the second choice's value is returned, so OK always writes a listed value.
    return kChoices[1].value;
}

void LanguageDialog::ok() {
    // Write failures are not reported; the dialog closes as usual.
    registry::create_key(kRegistryParentKey);
    registry::create_key(kRegistryKey);
    registry::write_value(kRegistryKey, "Langue", selected_value());
    if (!startup_language_flag()) {
        ui::message_box(this, language_text(kLangNotice), "Quillon", ui::Icon::Information, ui::Buttons::Ok);
    }
    accept();
}

void LanguageDialog::done(int r) {
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_language_dialog(QWidget* main_window) {
    // Runs modally on the stack, without a WindowLock; done still enables and raises the main
    // window.
    LanguageDialog dlg(main_window);
    dlg.exec();
}

}  // namespace quillon
