// The about box (dialog 168): banner, the maker's web and mail links, the
// credit line and the version. Owned by the main window.
#pragma once

#include <QDialog>

#include <string>

namespace quillon {

namespace about {
inline constexpr int kDialog = 168;
inline constexpr int kBanner = 1071;
inline constexpr int kFrame = 1134;
inline constexpr int kWebSymbol = 1155;
inline constexpr int kWebLink = 1070;
inline constexpr int kMailSymbol = 1157;
inline constexpr int kMailLink = 1069;
inline constexpr int kCredit = 1158;
inline constexpr int kVersion = 1159;
inline constexpr int kDate = 1160;
inline constexpr int kOk = 1065;

inline constexpr int kBitmapBanner = 249;
inline constexpr int kBitmapWeb = 261;
inline constexpr int kBitmapMail = 260;

inline constexpr int kLangOk = 62;
inline constexpr int kLangAboutPage = 91;  // page name after the maker's web address

inline constexpr const char* kMailAddress = "quillon@example.org";
inline constexpr const char* kMailSubject = "Quillon 1.9";
}  // namespace about

// The address the about box and the banner link open: the help page named by
// language entry 91, written into the per-user folder with the ASPI status
// text (and any drive this user may not open) inside it, as a plain file:
// URL (status_page_address, core/help_pages.h).
std::string about_page_address(const std::string& aspi_status_text);

// The mail link's target: a new message to the maker with a fixed subject.
std::string about_mail_address();

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // `main_window` owns the box (it stays in front of it) and is enabled and
    // raised when the box closes.
    AboutBox(QWidget* main_window, std::string aspi_status_text);

    void done(int r) override;

private:
    void open_web_page();
    void open_mail();

    QWidget* main_window_;
    std::string aspi_status_text_;
};

// Runs the about box modally (command 40017).
void run_about_box(QWidget* main_window, const std::string& aspi_status_text);

}  // namespace quillon
