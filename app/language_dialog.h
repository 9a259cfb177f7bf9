// The language dialog (dialog 230): the choice of the user-interface
// language, stored as "Langue" and used from the next start.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

namespace quillon {

namespace language_dialog {
inline constexpr int kDialog = 230;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kBitmapBanner = 248;
inline constexpr int kLangNotice = 148;  // the new language applies from the next start
inline constexpr int kEnglishButton = 1068;

// Radio button and stored value of each language, in the order of the values.
struct Choice {
    int button;
    const char* value;
    const char* name;
};
inline constexpr Choice kChoices[] = {
    {1067, "0", "Francais"},  {1068, "1", "English"},   {1069, "2", "German"},
    {1070, "3", "Nederlands"}, {1094, "4", "Português"}, {1095, "5", "Romanian"},
    {1071, "6", "Español"},   {1072, "7", "Hungarian"},
};
}  // namespace language_dialog

// The stored language value when it is exactly one of "0".."7".
std::optional<std::string> stored_language();

class LanguageDialog : public QDialog {
    Q_OBJECT
public:
    // `main_window` is enabled and raised when the dialog closes (null at
    // start-up).
    explicit LanguageDialog(QWidget* main_window = nullptr);

    // The value of the selected button ("0".."7").
    std::string selected_value() const;

    void done(int r) override;

private:
    void ok();

    QWidget* main_window_;
};

// Runs the dialog modally without owner.
void run_language_dialog(QWidget* main_window);

}  // namespace quillon
