/*
 * Builds the MusicBrainz settings dialog from a control table, swaps in the language file's
 * wording, fills the fields from the stored settings, and on OK checks both server fields before
 * writing anything. The constructor runs build_dialog, then the language pass, then load(), then
 * connects the buttons, so load() and the connections find their controls already built. ok()
 * checks both servers first and returns with the dialog still open when either fails; only when
 * both pass are all five settings written and the dialog accepted.
 */
#include "musicbrainz/ui/settings_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "cddb/cddb_window.h"
#include "core/language.h"
#include "core/settings.h"
#include "musicbrainz/lookup.h"
#include "platform/ui/ui.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "toolkit/web_address.h"

namespace quillon {

class MusicBrainzDialog : public QDialog {
    Q_OBJECT
public:
    MusicBrainzDialog();

private:
    void load();
    void ok();
};


namespace {

using namespace musicbrainz_dialog;

// The longest text a field keeps.
constexpr size_t kMaxField = 255;

// Each row gives a control's id, kind, position and size in dialog units, and its English text;
// the three edit fields carry no text because load() fills them, and kOk is the one row marked as
// the default button.
constexpr DialogControl kRows[] = {
    {kEnabled, ControlKind::CheckBox, 7, 7, 250, 10, "Look up discs on MusicBrainz first"},
    {kServerLabel, ControlKind::Label, 7, 22, 250, 9, "Server:", kNoWrap},
    {kServer, ControlKind::Edit, 7, 32, 250, 12},
    {kCoverArt, ControlKind::CheckBox, 7, 52, 250, 10, "Fetch front covers from the Cover Art Archive"},
    {kCoverServerLabel, ControlKind::Label, 7, 67, 250, 9, "Cover server:", kNoWrap},
    {kCoverServer, ControlKind::Edit, 7, 77, 250, 12},
    {kContactLabel, ControlKind::Label, 7, 97, 250, 9, "Contact (sent with each request):", kNoWrap},
    {kContact, ControlKind::Edit, 7, 107, 250, 12},
    {kCancel, ControlKind::Button, 147, 128, 50, 14, "Cancel"},
    {kOk, ControlKind::DefaultButton, 207, 128, 50, 14, "OK"},
};

// The dialog is 264 by 149 units; the lowest row, the buttons at y 128 with height 14, ends at
// 142, inside that height.
constexpr DialogTable kTable{264, 149, kTitleBar, kRows};

// Pairs a control id with the language entry whose text replaces the table's English for that
// control.
struct LanguageText {
    int id;
    int entry;
};
// The two buttons reuse the CDDB dialog's entries for OK and Cancel rather than entries of their
// own.
constexpr LanguageText kTexts[] = {
    {kEnabled, kLangEnabled},         {kServerLabel, kLangServer},   {kCoverArt, kLangCoverArt},
    {kCoverServerLabel, kLangCoverServer}, {kContactLabel, kLangContact}, {kOk, kLangCddbOk},
    {kCancel, kLangCddbCancel},
};

constexpr const char* kCaption = "Quillon - MusicBrainz";
constexpr const char* kBadServerText =
    "The server must be a web address beginning with http:// or https://. Nothing was saved.";

// A field as typed, control characters left out, cut to kMaxField bytes.
std::string field_value(QWidget* dlg, int id) {
    // Bytes below 0x20 and DEL are dropped before the length cut, so a pasted tab or line break
    // never reaches the settings; 300 typed bytes holding 10 tabs become 290, then at most 255.
    std::string text = control_text(dlg, id).toStdString();
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return cut_utf8(text, kMaxField);
}

std::string stored(const char* key, const std::string& fallback) {
    // Read raw so the text shown is exactly what is stored; when the read returns kMissingValue
    // the value read_musicbrainz_settings settled on is shown instead.
    const std::string value = read_setting_raw(kMusicBrainzSection, key);
    return value == kMissingValue ? fallback : value;
}

}  // namespace

MusicBrainzDialog::MusicBrainzDialog() {
    build_dialog(this, kTable, QString::fromUtf8(kCaption), kDialog);
    setModal(true);
    // A language file without the entry keeps the table's English text.
    for (const LanguageText& t : kTexts) {
        const std::string text = language_text(t.entry);
        if (!text.empty()) set_control_text(this, t.id, QString::fromStdString(text));
    }
    load();
    // OK runs ok() instead of accept(), so the dialog closes only once both servers pass; Cancel
    // rejects and writes nothing.
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &MusicBrainzDialog::ok);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
}

void MusicBrainzDialog::load() {
    // The fields show what is stored, even a server the lookup would not
    // use, so that the user sees and mends it.
    const MusicBrainzSettings s = read_musicbrainz_settings();
    control<QCheckBox>(this, kEnabled)->setChecked(s.enabled);
    control<QCheckBox>(this, kCoverArt)->setChecked(s.cover_art);
    set_control_text(this, kServer, QString::fromStdString(stored("Server", s.server)));
    set_control_text(this, kCoverServer, QString::fromStdString(stored("CoverServer", s.cover_server)));
    set_control_text(this, kContact, QString::fromStdString(stored("Contact", s.contact)));
}

void MusicBrainzDialog::ok() {
    const std::string server = field_value(this, kServer);
    const std::string cover_server = field_value(this, kCoverServer);
    // Both servers are checked before any write, so a bad cover server leaves the checkboxes and
    // main server unsaved too; the first failing field gets the focus for correction.
    for (const auto& [text, id] : {std::pair{server, kServer}, std::pair{cover_server, kCoverServer}}) {
        if (!is_web_server_address(text)) {
            const std::string message = language_text(kLangBadServer);
            // A language file's text is preferred; an empty entry falls back to the English
            // message.
            ui::message_box(this, message.empty() ? kBadServerText : message, "Quillon", ui::Icon::Warning,
                            ui::Buttons::Ok);
            control<QLineEdit>(this, id)->setFocus();
            return;
        }
    }
    // Each server is stored ending in '/': a value typed without a final slash gets one appended,
    // and one already ending in '/' is written unchanged.
    auto with_slash = [](std::string s) { return s.back() == '/' ? s : s + '/'; };
    // The checkboxes are stored as the words "true" and "false".
    write_setting(kMusicBrainzSection, "Enabled", control<QCheckBox>(this, kEnabled)->isChecked() ? "true" : "false");
    write_setting(kMusicBrainzSection, "Server", with_slash(server));
    write_setting(kMusicBrainzSection, "CoverArt", control<QCheckBox>(this, kCoverArt)->isChecked() ? "true" : "false");
    write_setting(kMusicBrainzSection, "CoverServer", with_slash(cover_server));
    // The contact is only cleaned and cut by field_value; it is not checked like the servers.
    write_setting(kMusicBrainzSection, "Contact", field_value(this, kContact));
    accept();
}

void run_musicbrainz_dialog(QWidget* main_window) {
    // The lock is declared before the dialog, so it outlives the dialog and the main window stays
    // locked until the dialog is destroyed.
    WindowLock lock(main_window);
    MusicBrainzDialog dialog;
    run_dialog(dialog);
}

// The dialog comes back built, translated and loaded from the settings, but not shown.
std::unique_ptr<QDialog> make_musicbrainz_dialog() { return std::make_unique<MusicBrainzDialog>(); }


}  // namespace quillon

#include "settings_dialog.moc"
