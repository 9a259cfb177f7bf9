// The configuration dialog (dialog 116): the output folder, the CDDB server
// and greeting, the automatic lookup, the naming pattern and the artist and
// album sub-folders, and which databases check a rip (AccurateRip, the
// CUETools database and its server).
//
// Opening reads every key of the page (missing ones are written with their
// defaults); OK checks the server address, then writes the editable fields and
// updates the values the program keeps in memory; Close writes nothing more.
#pragma once

#include <QDialog>

#include <string>

namespace quillon {

namespace configuration_dialog {
inline constexpr int kDialog = 116;
inline constexpr int kOutputFrame = 1134;
inline constexpr int kOutputLabel = 1135;
inline constexpr int kOutputFolder = 1026;
inline constexpr int kChooseFolder = 1027;
inline constexpr int kCddbFrame = 1136;
inline constexpr int kAutoLookup = 1037;
inline constexpr int kServerLabel = 1137;
inline constexpr int kServer = 1034;
inline constexpr int kQueryLabel = 1138;
inline constexpr int kQuery = 1029;
inline constexpr int kUserLabel = 1139;
inline constexpr int kUser = 1030;
inline constexpr int kSiteLabel = 1140;
inline constexpr int kSite = 1031;
inline constexpr int kAgentLabel = 1141;
inline constexpr int kAgent = 1032;
inline constexpr int kVersionLabel = 1142;
inline constexpr int kVersion = 1033;
inline constexpr int kPatternFrame = 1143;
inline constexpr int kPattern = 1049;
inline constexpr int kTokenN = 1075;
inline constexpr int kTokenT = 1076;
inline constexpr int kTokenA = 1077;
inline constexpr int kTokenC = 1078;
inline constexpr int kTokenY = 1079;
inline constexpr int kTokenDash = 1080;
inline constexpr int kClear = 1081;
inline constexpr int kHelpN = 1144;  // 1144..1148: the five token explanations
inline constexpr int kSubfolders = 1074;
inline constexpr int kVerifyFrame = 1149;
inline constexpr int kAccurateRipEnabled = 1150;
inline constexpr int kCtdbEnabled = 1151;
inline constexpr int kCtdbServerLabel = 1152;
inline constexpr int kCtdbServer = 1153;
inline constexpr int kClose = 2;
inline constexpr int kDefault = 1035;
inline constexpr int kOk = 1;

inline constexpr int kIconFolder = 117;

inline constexpr int kLangOk = 62;
inline constexpr int kLangOutputFrame = 64;  // 64..76 in the order of the controls
inline constexpr int kLangHelpN = 77;        // 77..81: the token explanations
inline constexpr int kLangClose = 82;
inline constexpr int kLangDefault = 83;
inline constexpr int kLangChooseFolder = 84;
inline constexpr int kLangVerifyFrame = 257;  // 257..260 in the order of the controls
inline constexpr int kLangBadCtdbServer = 261;

// Every field is read with at most this many bytes at OK.
inline constexpr size_t kMaxField = 259;

// Fixed messages of the checks made at OK and by the folder button.
inline constexpr const char* kBadServer =
    "The CDDB server must be a web address beginning with http:// or https://, such as "
    "http://gnudb.gnudb.org/.\nNothing was saved.";
inline constexpr const char* kBadQuery =
    "The server address followed by the query URL must name a program on that same server, such as "
    "http://gnudb.gnudb.org/ followed by ~cddb/cddb.cgi (the server address ends in \"/\"; the query URL "
    "holds no blanks, \"?\", \"#\" or \"@\").\nNothing was saved.";
inline constexpr const char* kFolderTooLong =
    "The path of this folder is longer than 259 bytes; the output folder stays as it was.";
}  // namespace configuration_dialog

class ConfigurationDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the page's settings (writing the defaults of missing keys) and
    // shows them; `main_window` (which the caller disabled) is enabled and
    // raised when the dialog closes.
    explicit ConfigurationDialog(QWidget* main_window);

    void done(int r) override;

private:
    void load();
    void append_token(const char* token);
    void choose_folder();
    void show_defaults();
    void ok();

    QWidget* main_window_;
    // The output folder as stored, byte for byte (the field shows its
    // readable form); only the folder button changes it.
    std::string output_folder_;
};

// True for a CDDB server address: "http://" or "https://" and a host, with
// no blanks, control characters, "?" or "#".
bool is_cddb_server_address(const std::string& server);
// True when `query` glued to `server` stays a path on that same server: no
// blanks, control characters, "?", "#", "@" or "\", and no scheme of its own.
bool is_cddb_query_path(const std::string& server, const std::string& query);

// Disables the main window and runs the dialog modally (button 1040, command
// 40002).
void run_configuration_dialog(QWidget* main_window);

}  // namespace quillon
