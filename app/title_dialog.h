// The title dialog (dialog 113): renames one track.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

namespace quillon {

namespace title_dialog {
inline constexpr int kDialog = 113;
inline constexpr int kLabel = 1134;
inline constexpr int kEdit = 1023;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kIconDisc = 111;

inline constexpr int kLangCancel = 50;
inline constexpr int kLangModifyTitle = 61;
inline constexpr int kLangOk = 62;

// The edit is read with at most this many characters.
inline constexpr int kMaxTitle = 254;
}  // namespace title_dialog

class TitleDialog : public QDialog {
    Q_OBJECT
public:
    // Shows `title` for editing; `main_window` (which the caller disabled) is
    // enabled and raised when the dialog closes.
    TitleDialog(QWidget* main_window, const std::string& title);

    // The new title, made file-safe, once OK accepted a non-empty text.
    const std::optional<std::string>& new_title() const { return new_title_; }

    void done(int r) override;

private:
    void ok();

    QWidget* main_window_;
    std::optional<std::string> new_title_;
};

// Runs the dialog modally. Returns the new title ("/\:*?<>|" replaced by
// "_") after OK, nothing after Cancel, Escape or the close box. The caller
// stores it as the current track's title, redraws the row and stores the
// disc's custom record.
std::optional<std::string> run_title_dialog(QWidget* main_window, const std::string& title);

}  // namespace quillon
