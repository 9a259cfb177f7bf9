/*
 * Builds the configuration dialog from a fixed control table, lays language entries over the
 * table's captions, and fills the controls from the settings. The token buttons extend the naming
 * pattern. The folder button replaces the folder bytes kept in output_folder_. Default refills the
 * controls without writing anything. OK checks the CDDB server, the query path and the CTDB server
 * before it writes a single key, then writes the page and pushes the pattern, automatic lookup and
 * subfolder option into memory. Every close, by OK or by Close, passes through done, which hands
 * the main window back.
 */
#include "app/configuration_dialog.h"

#include "toolkit/dialog_builder.h"
#include "toolkit/web_address.h"
#include "toolkit/modal.h"
#include "app/main_window.h"
#include "core/language.h"
#include "core/settings.h"
#include "core/text_encoding.h"
#include "platform/ui/ui.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace quillon {

namespace {

using namespace configuration_dialog;

// One row per control, with identifiers from configuration_dialog; the help labels use kHelpN to
// kHelpN + 4. The row captions are replaced by language entries in the constructor wherever
// kLanguageTexts names the control. The token buttons, the edits and the CTDB server field keep
// their table text.
constexpr DialogControl kConfigurationRows[] = {
    {kOutputFrame, ControlKind::GroupBox, 6, 3, 251, 42, "Output path Configuration :"},
    {kOutputLabel, ControlKind::Label, 10, 18, 167, 9, "..:: Output path :", kNoWrap},
    {kOutputFolder, ControlKind::Edit, 10, 28, 224, 12, "", kReadOnly},
    {kChooseFolder, ControlKind::Button, 237, 28, 15, 12, "", kIconButton, kIconFolder},
    {kCddbFrame, ControlKind::GroupBox, 3, 48, 254, 107, "CDDB Configuration :"},
    {kAutoLookup, ControlKind::CheckBox, 75, 57, 119, 12, "Automatic CDDB at startup ?"},
    {kServerLabel, ControlKind::Label, 10, 73, 64, 10, "Server :", kNoWrap},
    {kServer, ControlKind::Edit, 75, 71, 176, 12},
    {kQueryLabel, ControlKind::Label, 11, 86, 62, 10, "Query Url :", kNoWrap},
    {kQuery, ControlKind::Edit, 75, 85, 175, 12},
    {kUserLabel, ControlKind::Label, 10, 99, 65, 10, "User :", kNoWrap},
    // The greeting's user and host are editable: public servers ask for a
    // real address there.
    {kUser, ControlKind::Edit, 75, 98, 175, 12},
    {kSiteLabel, ControlKind::Label, 10, 113, 61, 10, "User Homepage :", kNoWrap},
    {kSite, ControlKind::Edit, 75, 111, 175, 12},
    {kAgentLabel, ControlKind::Label, 10, 126, 64, 10, "Name's Agent :", kNoWrap},
    {kAgent, ControlKind::Edit, 75, 125, 175, 12, "", kReadOnly},
    {kVersionLabel, ControlKind::Label, 10, 140, 64, 8, "Agent version :", kNoWrap},
    {kVersion, ControlKind::Edit, 75, 139, 175, 12, "", kReadOnly},
    {kPatternFrame, ControlKind::GroupBox, 3, 159, 254, 67, "Files 's title configuration :"},
    {kPattern, ControlKind::Edit, 11, 172, 122, 12, "", kReadOnly},
    {kTokenN, ControlKind::Button, 11, 185, 20, 9, "%N"},
    {kTokenT, ControlKind::Button, 31, 185, 20, 9, "%T"},
    {kTokenA, ControlKind::Button, 52, 185, 20, 9, "%A"},
    {kTokenC, ControlKind::Button, 72, 185, 20, 9, "%C"},
    {kTokenY, ControlKind::Button, 93, 185, 20, 9, "%Y"},
    {kTokenDash, ControlKind::Button, 114, 185, 19, 9, " - "},
    {kClear, ControlKind::Button, 11, 195, 122, 9, "Clear"},
    {kHelpN, ControlKind::Label, 161, 168, 87, 8, "%N : Track Number", kNoWrap},
    {kHelpN + 1, ControlKind::Label, 161, 176, 87, 8, "%T : Title", kNoWrap},
    {kHelpN + 2, ControlKind::Label, 161, 184, 87, 8, "%A : Album", kNoWrap},
    {kHelpN + 3, ControlKind::Label, 161, 192, 87, 8, "%C : Artist", kNoWrap},
    {kHelpN + 4, ControlKind::Label, 161, 200, 87, 8, "%Y : Year", kNoWrap},
    {kSubfolders, ControlKind::CheckBox, 12, 211, 182, 11, "Save in the directory : Artist / Album"},
    {kVerifyFrame, ControlKind::GroupBox, 3, 229, 254, 52, "Verification :"},
    {kAccurateRipEnabled, ControlKind::CheckBox, 10, 239, 240, 11, "Check rips with AccurateRip"},
    {kCtdbEnabled, ControlKind::CheckBox, 10, 251, 240, 11, "Check rips with the CUETools database (CTDB)"},
    {kCtdbServerLabel, ControlKind::Label, 10, 266, 64, 10, "CTDB server :", kNoWrap},
    {kCtdbServer, ControlKind::Edit, 75, 264, 175, 12},
    {kClose, ControlKind::Button, 3, 286, 60, 14, "Close"},
    {kDefault, ControlKind::Button, 96, 286, 67, 14, "Default"},
    {kOk, ControlKind::DefaultButton, 207, 286, 50, 14, "OK"},
};

// The whole dialog is 261 by 304, big enough for the last row of buttons at 286 plus their height
// of 14, and it is flagged to stay on top.
constexpr DialogTable kConfigurationTable{261, 304, kStayOnTop, kConfigurationRows};

// Controls whose texts are language entries.
struct LanguageText {
    int id;
    int entry;
};
// Applied once, right after the dialog is built. The first thirteen entries run from
// kLangOutputFrame upward in table order, so adding a control to that run means shifting every
// entry after it.
constexpr LanguageText kLanguageTexts[] = {
    {kOutputFrame, kLangOutputFrame},
    {kOutputLabel, kLangOutputFrame + 1},
    {kCddbFrame, kLangOutputFrame + 2},
    {kAutoLookup, kLangOutputFrame + 3},
    {kServerLabel, kLangOutputFrame + 4},
    {kQueryLabel, kLangOutputFrame + 5},
    {kUserLabel, kLangOutputFrame + 6},
    {kSiteLabel, kLangOutputFrame + 7},
    {kAgentLabel, kLangOutputFrame + 8},
    {kVersionLabel, kLangOutputFrame + 9},
    {kPatternFrame, kLangOutputFrame + 10},
    {kClear, kLangOutputFrame + 11},
    {kSubfolders, kLangOutputFrame + 12},
    {kVerifyFrame, kLangVerifyFrame},
    {kAccurateRipEnabled, kLangVerifyFrame + 1},
    {kCtdbEnabled, kLangVerifyFrame + 2},
    {kCtdbServerLabel, kLangVerifyFrame + 3},
    {kHelpN, kLangHelpN},
    {kHelpN + 1, kLangHelpN + 1},
    {kHelpN + 2, kLangHelpN + 2},
    {kHelpN + 3, kLangHelpN + 3},
    {kHelpN + 4, kLangHelpN + 4},
    {kClose, kLangClose},
    {kDefault, kLangDefault},
    {kOk, kLangOk},
};

// The CDDB text fields and their keys, in the order OK writes them; the
// agent name and version are shown but never written.
struct CddbField {
    int id;
    const char* key;
    bool written;
};
// OK walks this array and writes only the rows marked written. Adding a field here also makes load
// and show_defaults handle it.
constexpr CddbField kCddbFields[] = {
    {kServer, "Serveur", true}, {kQuery, "Query", true},  {kUser, "user", true},
    {kSite, "site", true},      {kAgent, "nom", false}, {kVersion, "version", false},
};

struct Token {
    int id;
    const char* text;
};
// The dash button shows " - ", but only "-" is appended, because append_token already puts a blank
// before each token.
constexpr Token kTokens[] = {
    {kTokenN, "%N"}, {kTokenT, "%T"}, {kTokenA, "%A"}, {kTokenC, "%C"}, {kTokenY, "%Y"}, {kTokenDash, "-"},
};

constexpr const char* kCaption = "Quillon";

// Settings hold the stored bytes, which are turned into UTF-8 by to_utf8 before being shown.
// output_folder_ is never rebuilt from this shown form.
QString shown(const std::string& stored) { return QString::fromStdString(to_utf8(stored)); }

// A field's text as it can be stored: without control characters (a line
// break cannot be kept in the settings file), at most `limit` bytes.
std::string field_value(QWidget* dlg, int id, size_t limit = kMaxField) {
    // Example: a pasted "gnudb\t.org\n" loses its tab and line break and becomes "gnudb.org", and
    // only then is it cut to `limit`.
    std::string text = control_text(dlg, id).toStdString();
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return cut_utf8(text, limit);
}

// True when any byte is a blank, a control byte, DEL or one of `forbidden`. Bytes from 0x80 up
// pass, so UTF-8 letters are allowed, and an empty text is never refused.
bool has_forbidden_character(const std::string& text, std::string_view forbidden) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || forbidden.find(c) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

bool is_cddb_server_address(const std::string& server) { return is_web_server_address(server); }

bool is_cddb_query_path(const std::string& server, const std::string& query) {
    if (has_forbidden_character(query, "?#@\\") || query.find("://") != std::string::npos) return false;
    // Glued together, the address must still name the server's own host.
    const QUrl alone(QString::fromStdString(server), QUrl::StrictMode);
    const QUrl glued(QString::fromStdString(server + query), QUrl::StrictMode);
    return glued.isValid() && glued.host() == alone.host() && glued.port() == alone.port() &&
           glued.userInfo() == alone.userInfo();
}

// Order matters: build_dialog must create the controls before the texts are set and load fills
// them, and load runs before the buttons are connected.
ConfigurationDialog::ConfigurationDialog(QWidget* main_window) : main_window_(main_window) {
    build_dialog(this, kConfigurationTable, QStringLiteral("Quillon - Configuration"), kDialog);
    for (const LanguageText& t : kLanguageTexts) {
        set_control_text(this, t.id, QString::fromStdString(language_text(t.entry)));
    }
    load();

    for (const Token& t : kTokens) {
        const char* token = t.text;
        // `token` points into kTokens, which is a static constexpr array, so the pointer outlives
        // the dialog.
        connect(control<QPushButton>(this, t.id), &QPushButton::clicked, this, [this, token] { append_token(token); });
    }
    // Clear empties only the field; the stored pattern and the one in memory change only at OK.
    connect(control<QPushButton>(this, kClear), &QPushButton::clicked, this,
            [this] { set_control_text(this, kPattern, QString()); });
    connect(control<QPushButton>(this, kChooseFolder), &QPushButton::clicked, this, &ConfigurationDialog::choose_folder);
    connect(control<QPushButton>(this, kDefault), &QPushButton::clicked, this, &ConfigurationDialog::show_defaults);
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &ConfigurationDialog::ok);
    connect(control<QPushButton>(this, kClose), &QPushButton::clicked, this, &QDialog::reject);
}

// Unlike the subfolder option, the pattern and the automatic lookup are pushed into memory here.
// Opening and then closing the dialog therefore still reloads them from the settings.
void ConfigurationDialog::load() {
    // A stored folder that no longer exists is replaced by the music folder,
    // which is written at once.
    output_folder_ = read_output_folder();
    set_control_text(this, kOutputFolder, shown(output_folder_));

    const std::string pattern = read_setting("Output", "Nom");
    set_control_text(this, kPattern, shown(pattern));
    set_naming_pattern(pattern);

    for (const CddbField& f : kCddbFields) {
        set_control_text(this, f.id, shown(read_setting("CDDB", f.key)));
    }

    // A missing "Auto" is written as the box shows it: unticked, "false".
    const bool automatic = read_flag_setting("CDDB", "Auto");
    control<QCheckBox>(this, kAutoLookup)->setChecked(automatic);
    set_auto_lookup(automatic);

    // The subfolder option in memory changes only at OK.
    control<QCheckBox>(this, kSubfolders)->setChecked(read_flag_setting("Output", "Rep"));

    control<QCheckBox>(this, kAccurateRipEnabled)->setChecked(read_flag_setting("AccurateRip", "Enabled"));
    control<QCheckBox>(this, kCtdbEnabled)->setChecked(read_flag_setting("CTDB", "Enabled"));
    set_control_text(this, kCtdbServer, shown(read_setting("CTDB", "Server")));
}

void ConfigurationDialog::append_token(const char* token) {
    // The text already shown is cut to kNamingPatternMax before the token is added, so it can grow
    // past that length by one token at most; OK cuts it again. Example: "" then %N then %T then
    // dash gives "%N %T -".
    std::string pattern = cut_utf8(control_text(this, kPattern).toStdString(), kNamingPatternMax);
    if (!pattern.empty()) pattern += ' ';
    pattern += token;
    set_control_text(this, kPattern, QString::fromStdString(pattern));
}

void ConfigurationDialog::choose_folder() {
    const std::string folder = ui::browse_for_folder(this, language_text(kLangChooseFolder));
    // Nothing changes: output_folder_ and its field keep their former value.
    if (folder.empty()) return;  // cancelled, or no file-system folder
    // The same limit that field_value applies to the other fields.
    if (folder.size() > kMaxField) {
        // Cutting a path would name another folder; the choice is refused.
        ui::message_box(this, kFolderTooLong, kCaption, ui::Icon::Warning, ui::Buttons::Ok);
        return;
    }
    output_folder_ = folder;
    set_control_text(this, kOutputFolder, shown(output_folder_));
}

// Only the controls change; nothing is written unless OK follows, and the output folder stays as
// it is. The agent name gets its default, while the version field is skipped and keeps its text.
void ConfigurationDialog::show_defaults() {
    for (const CddbField& f : kCddbFields) {
        if (f.id == kVersion) continue;  // the agent version keeps its text
        set_control_text(this, f.id, QString::fromStdString(default_setting_value("CDDB", f.key)));
    }
    set_control_text(this, kPattern, QString::fromStdString(default_setting_value("Output", "Nom")));
    // All four options default to ticked, unlike a missing key read at load, which counts as
    // unticked.
    control<QCheckBox>(this, kAutoLookup)->setChecked(true);
    control<QCheckBox>(this, kSubfolders)->setChecked(true);
    control<QCheckBox>(this, kAccurateRipEnabled)->setChecked(true);
    control<QCheckBox>(this, kCtdbEnabled)->setChecked(true);
    set_control_text(this, kCtdbServer, QString::fromStdString(default_setting_value("CTDB", "Server")));
}

// The three checks come first and each one returns before any write_setting call, putting focus on
// the field at fault. A refused OK leaves the settings untouched and the dialog open.
void ConfigurationDialog::ok() {
    const std::string server = field_value(this, kServer);
    const std::string query = field_value(this, kQuery);
    // A server or query that is not a plain web address would send the
    // greeting somewhere else; nothing is written until both are right.
    if (!is_cddb_server_address(server)) {
        ui::message_box(this, kBadServer, kCaption, ui::Icon::Warning, ui::Buttons::Ok);
        control<QLineEdit>(this, kServer)->setFocus();
        return;
    }
    if (!is_cddb_query_path(server, query)) {
        ui::message_box(this, kBadQuery, kCaption, ui::Icon::Warning, ui::Buttons::Ok);
        control<QLineEdit>(this, kQuery)->setFocus();
        return;
    }
    const std::string ctdb_server = field_value(this, kCtdbServer);
    if (!is_web_server_address(ctdb_server)) {
        ui::message_box(this, language_text(kLangBadCtdbServer), kCaption, ui::Icon::Warning, ui::Buttons::Ok);
        control<QLineEdit>(this, kCtdbServer)->setFocus();
        return;
    }

    // The folder is the one stored or chosen, unchanged: cutting a path
    // would name another folder.
    write_setting("SAUVEGARDE", "Chemin", output_folder_);
    for (const CddbField& f : kCddbFields) {
        // Server and query are read again through field_value; they are cut and filtered the same
        // way, so the checked values are the ones stored.
        if (f.written) write_setting("CDDB", f.key, field_value(this, f.id));
    }
    // Cut to the pattern's own limit, not to kMaxField, so the value stored and the value in
    // memory are the same.
    const std::string pattern = field_value(this, kPattern, kNamingPatternMax);
    write_setting("Output", "Nom", pattern);
    set_naming_pattern(pattern);

    const bool automatic = control<QCheckBox>(this, kAutoLookup)->isChecked();
    write_setting("CDDB", "Auto", automatic ? "true" : "false");
    set_auto_lookup(automatic);

    const bool subfolders = control<QCheckBox>(this, kSubfolders)->isChecked();
    write_setting("Output", "Rep", subfolders ? "true" : "false");
    set_subfolder_option(subfolders);

    write_setting("AccurateRip", "Enabled", control<QCheckBox>(this, kAccurateRipEnabled)->isChecked() ? "true" : "false");
    write_setting("CTDB", "Enabled", control<QCheckBox>(this, kCtdbEnabled)->isChecked() ? "true" : "false");
    write_setting("CTDB", "Server", ctdb_server);
    // accept ends in done, which gives the main window back.
    accept();
}

// Both accept and reject come through here. The base call closes the dialog first, and the main
// window is enabled and raised after that.
void ConfigurationDialog::done(int r) {
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_configuration_dialog(QWidget* main_window) {
    // The lock is declared before the dialog, so it outlives the dialog and is released only after
    // done has run.
    WindowLock lock(main_window);
    ConfigurationDialog dialog(main_window);
    run_dialog(dialog);
}

}  // namespace quillon
