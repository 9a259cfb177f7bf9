// The configuration dialog (116) on a settings file of the test's own: what
// opening writes, the pattern buttons, Default, OK and Close, the folder
// button, the server checks and settings edited by hand.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/configuration_dialog.h"
#include "toolkit/dialog_builder.h"
#include "core/settings.h"
#include "platform/profile/profile.h"
#include "tests/app/test_dialogs_support.h"

namespace quillon {
namespace {

using namespace configuration_dialog;
using test::entry;

// Tests build ConfigurationDialog on main_, which SetUp disables as the opening command would, and
// check what opening writes, how the pattern buttons build the naming pattern, Default, OK and
// Close, the folder button, the server checks and hand-edited settings. The fixture swaps the
// folder browser for a handler that records each title and returns browser_answer_, and rec_
// records message boxes so tests can count them. Stored keys are read with kMissingValue marking
// absent ones, and file_text returns the file's bytes so a test can prove nothing was written.
// SetUp resets the in-memory pattern, subfolder option and auto lookup, which opening and OK
// change.
class ConfigurationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::make_language_app_folder();
        make_app_paths();
        // The folder must exist for write_file; the file itself is removed so each test starts
        // with none.
        std::filesystem::create_directories(std::filesystem::path(settings()).parent_path());
        std::filesystem::remove(settings());
        // Disabled so tests can see OK and Close enable it again.
        main_.setEnabled(false);  // the opening command disables it
        // Opening and OK change these in-memory values, so each test starts from the same ones.
        set_naming_pattern("%N - %T");
        set_subfolder_option(true);
        set_auto_lookup(false);
        // The handler returns browser_answer_; an empty answer stands for a cancelled browser.
        ui::set_folder_browser_handler([this](const std::string& title) {
            browser_titles_.push_back(title);
            return browser_answer_;
        });
    }
    void TearDown() override {
        // Unregistered because the handler captures this fixture.
        ui::set_folder_browser_handler(nullptr);
        clear_language_table();
    }

    static std::string settings() { return app_paths()->settings_path; }
    static std::string stored(const char* section, const char* key) {
        return profile::read(section, key, kMissingValue, settings());
    }
    static std::string file_text() {
        // Binary mode keeps CR and NUL bytes, so comparisons are byte for byte.
        std::ifstream in(settings(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream is flushed and closed at the end of the statement, before any dialog
    // reads the file.
    static void write_file(const std::string& text) { std::ofstream(settings(), std::ios::binary) << text; }

    static QString field(QWidget* dlg, int id) { return control_text(dlg, id); }
    static void press(QWidget* dlg, int id) { control<QPushButton>(dlg, id)->click(); }
    static bool ticked(QWidget* dlg, int id) { return control<QCheckBox>(dlg, id)->isChecked(); }

    QWidget main_;
    test::UiRecorder rec_;
    std::vector<std::string> browser_titles_;
    std::string browser_answer_;
};

TEST_F(ConfigurationDialogTest, FreshOpeningWritesTheDefaultsAndCloseNothingMore) {
    ConfigurationDialog dlg(&main_);
    EXPECT_EQ(dlg.objectName(), "dialog116");
    EXPECT_EQ(dlg.windowTitle(), "Quillon - Configuration");
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(field(&dlg, kOutputFrame).toStdString(), entry(64));
    EXPECT_EQ(field(&dlg, kSubfolders).toStdString(), entry(76));
    // Help labels are numbered from kHelpN.
    EXPECT_EQ(field(&dlg, kHelpN + 4).toStdString(), entry(81));
    EXPECT_EQ(field(&dlg, kOk).toStdString(), entry(62));
    EXPECT_EQ(field(&dlg, kDefault).toStdString(), entry(83));
    EXPECT_FALSE(control<QPushButton>(&dlg, kChooseFolder)->icon().isNull());
    // Only the folder button and the pattern buttons change those two fields;
    // the greeting's user and host are editable, agent and version are not.
    for (int id : {kOutputFolder, kPattern, kAgent, kVersion})
        EXPECT_TRUE(control<QLineEdit>(&dlg, id)->isReadOnly()) << id;
    for (int id : {kServer, kQuery, kUser, kSite}) EXPECT_FALSE(control<QLineEdit>(&dlg, id)->isReadOnly()) << id;

    // With no settings file the output folder is the music folder from the app paths.
    const std::string music = app_paths()->music_folder;
    EXPECT_EQ(field(&dlg, kOutputFolder).toStdString(), music);
    EXPECT_EQ(field(&dlg, kPattern), "%N - %T");
    EXPECT_EQ(field(&dlg, kServer).toStdString(), kDefaultCddbServer);
    EXPECT_EQ(field(&dlg, kQuery), "~cddb/cddb.cgi");
    EXPECT_EQ(field(&dlg, kUser), "Varnel");
    EXPECT_EQ(field(&dlg, kSite).toStdString(), kDefaultMakerSite);
    EXPECT_EQ(field(&dlg, kAgent), "Quillon");
    EXPECT_EQ(field(&dlg, kVersion), "1.9");
    EXPECT_FALSE(ticked(&dlg, kAutoLookup));
    EXPECT_TRUE(ticked(&dlg, kSubfolders));

    // Opening alone writes all ten keys, before any button is pressed.
    const std::pair<const char*, const char*> written[] = {
        {"SAUVEGARDE", "Chemin"}, {"Output", "Nom"}, {"Output", "Rep"}, {"CDDB", "Serveur"}, {"CDDB", "Query"},
        {"CDDB", "user"},         {"CDDB", "site"},  {"CDDB", "nom"},   {"CDDB", "version"}, {"CDDB", "Auto"},
    };
    for (const auto& [section, key] : written) EXPECT_NE(stored(section, key), kMissingValue) << key;
    // A missing "Auto" is written as the box shows it.
    EXPECT_EQ(stored("CDDB", "Auto"), "false");
    // Rep is stored as "true", the state the subfolder box shows.
    EXPECT_EQ(stored("Output", "Rep"), "true");

    // Taken after opening, so the comparison shows that Close adds nothing.
    const std::string before = file_text();
    dlg.show();
    // Close hides the dialog, enables main_ again and leaves the file unchanged.
    press(&dlg, kClose);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(file_text(), before);
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(ConfigurationDialogTest, PatternButtons) {
    // 47 characters plus "%N" make 49, the most the dialog reads back from the pattern field.
    const std::string n49 = std::string(47, 'x') + "%N";
    // Each case seeds Nom, presses the buttons in order and checks the field. A token goes after
    // one blank, or alone when the field is empty: N, dash, T gives "%N", "%N -", "%N - %T". With
    // n49 stored, T gives n49 + " %T" (52 characters); the next press reads back only the first
    // 49, so A gives n49 + " %A".
    struct Case {
        const char* name;
        std::string stored;
        std::vector<int> presses;
        std::string expected;
    } const cases[] = {
        {"the default pattern", "", {kTokenN, kTokenDash, kTokenT}, "%N - %T"},
        {"single blanks", "", {kTokenT, kTokenN, kTokenT}, "%T %N %T"},
        {"a dash alone has no blank", "", {kTokenDash}, "-"},
        {"every token", "", {kTokenA, kTokenC, kTokenY}, "%A %C %Y"},
        {"appends to the stored pattern", "%N", {kTokenDash, kTokenT}, "%N - %T"},
        {"Clear empties", "%N - %T", {kClear}, ""},
        {"Clear then a token", "%N - %T", {kClear, kTokenY}, "%Y"},
        {"49 characters and a token", n49, {kTokenT}, n49 + " %T"},
        {"only 49 characters are read back", n49, {kTokenT, kTokenA}, n49 + " %A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored pattern fills the field, so the presses append to it.
        write_file("[Output]\nNom=" + c.stored + "\n");
        ConfigurationDialog dlg(&main_);
        for (int id : c.presses) press(&dlg, id);
        EXPECT_EQ(field(&dlg, kPattern).toStdString(), c.expected);
    }
}

TEST_F(ConfigurationDialogTest, DefaultThenCloseOrOk) {
    // A real folder, so the dialog keeps it; a folder that no longer exists would be replaced.
    const std::string folder = test::make_temp_dir("out");
    const std::string custom = "[SAUVEGARDE]\nChemin=" + folder +
                               "\n[Output]\nNom=%T\nRep=false\n[CDDB]\nServeur=http://cddb.example.net/\n"
                               "Query=cgi/cddb\nuser=me@example.org\nsite=example.org\nnom=Agent\nversion=7.7\n"
                               "Auto=false\n[AccurateRip]\nEnabled=false\n[CTDB]\nEnabled=false\n"
                               "Server=http://ctdb.example.net/\n";
    // The same custom file is used for both endings, and Default must not touch it.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Close");
        write_file(custom);
        ConfigurationDialog dlg(&main_);
        dlg.show();
        // Default resets server, query, user, site, agent, pattern, both boxes and both database
        // checks, but not version or folder.
        press(&dlg, kDefault);
        EXPECT_EQ(field(&dlg, kServer).toStdString(), kDefaultCddbServer);
        EXPECT_EQ(field(&dlg, kQuery), "~cddb/cddb.cgi");
        EXPECT_EQ(field(&dlg, kUser), "Varnel");
        EXPECT_EQ(field(&dlg, kSite).toStdString(), kDefaultMakerSite);
        EXPECT_EQ(field(&dlg, kAgent), "Quillon");
        EXPECT_EQ(field(&dlg, kPattern), "%N - %T");
        EXPECT_EQ(field(&dlg, kVersion), "7.7") << "the version keeps its text";
        EXPECT_EQ(field(&dlg, kOutputFolder).toStdString(), folder) << "the folder keeps its text";
        EXPECT_TRUE(ticked(&dlg, kAutoLookup));
        EXPECT_TRUE(ticked(&dlg, kSubfolders));
        EXPECT_TRUE(ticked(&dlg, kAccurateRipEnabled));
        EXPECT_TRUE(ticked(&dlg, kCtdbEnabled));
        EXPECT_EQ(field(&dlg, kCtdbServer).toStdString(), kDefaultCtdbServer);
        EXPECT_EQ(file_text(), custom) << "Default writes nothing";

        press(&dlg, ok ? kOk : kClose);
        EXPECT_FALSE(dlg.isVisible());
        // Close after Default discards the default values.
        if (!ok) {
            EXPECT_EQ(file_text(), custom);
            continue;
        }
        // OK stores what Default put in the fields, along with the version and folder they kept.
        EXPECT_EQ(stored("SAUVEGARDE", "Chemin"), folder);
        EXPECT_EQ(stored("CDDB", "Serveur"), kDefaultCddbServer);
        EXPECT_EQ(stored("CDDB", "Query"), "~cddb/cddb.cgi");
        EXPECT_EQ(stored("CDDB", "user"), "Varnel");
        EXPECT_EQ(stored("CDDB", "site"), kDefaultMakerSite);
        EXPECT_EQ(stored("CDDB", "nom"), "Agent") << "never written by OK";
        EXPECT_EQ(stored("CDDB", "version"), "7.7");
        EXPECT_EQ(stored("Output", "Nom"), "%N - %T");
        EXPECT_EQ(stored("CDDB", "Auto"), "true");
        EXPECT_EQ(stored("Output", "Rep"), "true");
        EXPECT_EQ(stored("CTDB", "Enabled"), "true");
        EXPECT_EQ(stored("CTDB", "Server"), kDefaultCtdbServer);
        EXPECT_EQ(stored("AccurateRip", "Enabled"), "true");
        // The in-memory values follow OK as well.
        EXPECT_TRUE(auto_lookup());
        EXPECT_TRUE(subfolder_option());
    }
}

TEST_F(ConfigurationDialogTest, OkWritesTheFieldsAndTheValuesInMemory) {
    write_file("[Output]\nNom=%N\nRep=true\n[CDDB]\nAuto=true\n");
    ConfigurationDialog dlg(&main_);
    // The constructor loads Auto and Nom into memory before the dialog is shown.
    EXPECT_TRUE(auto_lookup()) << "opening loads the flag";
    EXPECT_EQ(naming_pattern(), "%N") << "and the pattern";
    // Set to true so that unchecking the box below is what changes it.
    set_subfolder_option(true);
    dlg.show();
    set_control_text(&dlg, kServer, "https://cddb.example.net:8443/");
    set_control_text(&dlg, kQuery, "~cddb/cddb.cgi");
    set_control_text(&dlg, kUser, "someone@example.org");
    set_control_text(&dlg, kSite, "host.example.org");
    set_control_text(&dlg, kAgent, "Changed");  // read-only fields are never written
    // Appended to the loaded "%N": first "%N -", then "%N - %T".
    press(&dlg, kTokenDash);
    press(&dlg, kTokenT);
    control<QCheckBox>(&dlg, kAutoLookup)->setChecked(false);
    control<QCheckBox>(&dlg, kSubfolders)->setChecked(false);
    press(&dlg, kOk);

    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(main_.isEnabled());
    // Valid values raise no message box.
    EXPECT_TRUE(rec_.boxes.empty());
    EXPECT_EQ(stored("CDDB", "Serveur"), "https://cddb.example.net:8443/");
    EXPECT_EQ(stored("CDDB", "user"), "someone@example.org");
    EXPECT_EQ(stored("CDDB", "site"), "host.example.org");
    // nom holds what opening wrote, not the "Changed" typed into the read-only field.
    EXPECT_EQ(stored("CDDB", "nom"), "Quillon");
    EXPECT_EQ(stored("Output", "Nom"), "%N - %T");
    EXPECT_EQ(stored("CDDB", "Auto"), "false");
    EXPECT_EQ(stored("Output", "Rep"), "false");
    EXPECT_EQ(naming_pattern(), "%N - %T");
    EXPECT_FALSE(auto_lookup()) << "no network lookup after the next disc";
    EXPECT_FALSE(subfolder_option());
}

TEST_F(ConfigurationDialogTest, ServerAndQueryAreCheckedBeforeAnythingIsWritten) {
    // The cases show the rules: the server needs http or https, a host, no blank and no query; an
    // empty query is accepted; the query may not hold "?", "#", a blank or its own scheme, and is
    // checked joined to the server, so without a trailing slash on the server it would change the
    // host.
    struct Case {
        const char* server;
        const char* query;
        const char* message;  // nullptr: accepted
    } const cases[] = {
        {"http://gnudb.gnudb.org/", "~cddb/cddb.cgi", nullptr},
        {"https://cddb.example.net:8080/", "cgi-bin/cddb.cgi", nullptr},
        {"http://127.0.0.1:8880/", "", nullptr},
        {"ftp://gnudb.gnudb.org/", "~cddb/cddb.cgi", kBadServer},
        {"gnudb.gnudb.org/", "~cddb/cddb.cgi", kBadServer},
        {"http://", "~cddb/cddb.cgi", kBadServer},
        {"http:gnudb.org/", "~cddb/cddb.cgi", kBadServer},
        {"http://gnu db.org/", "~cddb/cddb.cgi", kBadServer},
        {"http://gnudb.org/?x=1", "~cddb/cddb.cgi", kBadServer},
        {"file:///etc/passwd", "", kBadServer},
        {"", "~cddb/cddb.cgi", kBadServer},
        {"http://gnudb.gnudb.org/", "~cddb/cddb.cgi?cmd=x", kBadQuery},
        {"http://gnudb.gnudb.org/", "x#y", kBadQuery},
        {"http://gnudb.gnudb.org/", "~cddb/cddb cgi", kBadQuery},
        {"http://gnudb.gnudb.org/", "http://elsewhere.org/cddb.cgi", kBadQuery},
        {"http://gnudb.gnudb.org", "@elsewhere.org/cddb.cgi", kBadQuery},
        {"http://gnudb.gnudb.org", "~cddb/cddb.cgi", kBadQuery},  // glued, it names another host
        {"http://gnudb.gnudb.org", ".evil.org/cddb.cgi", kBadQuery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " + " + c.query);
        // Each case starts with no file, so opening writes the defaults before the snapshot below.
        std::filesystem::remove(settings());
        ConfigurationDialog dlg(&main_);
        dlg.show();
        const std::string before = file_text();
        set_control_text(&dlg, kServer, c.server);
        set_control_text(&dlg, kQuery, c.query);
        // Ticked so a refused OK can be shown to leave the in-memory flag off.
        control<QCheckBox>(&dlg, kAutoLookup)->setChecked(true);
        // Cleared so only boxes raised by OK are counted.
        rec_.boxes.clear();
        press(&dlg, kOk);
        if (!c.message) {
            EXPECT_TRUE(rec_.boxes.empty());
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_EQ(stored("CDDB", "Serveur"), c.server);
            continue;
        }
        // A refused value raises exactly one box, keeps the dialog open and writes nothing, not
        // even the other fields.
        ASSERT_EQ(rec_.boxes.size(), 1u);
        EXPECT_EQ(rec_.boxes[0].text, c.message);
        EXPECT_EQ(rec_.boxes[0].caption, "Quillon");
        EXPECT_TRUE(dlg.isVisible()) << "the user can correct the field";
        EXPECT_EQ(file_text(), before) << "nothing is written";
        EXPECT_FALSE(auto_lookup());
    }
}

TEST_F(ConfigurationDialogTest, DatabaseChecksAndTheCtdbServer) {
    ConfigurationDialog dlg(&main_);
    dlg.show();
    EXPECT_EQ(field(&dlg, kVerifyFrame).toStdString(), entry(257));
    EXPECT_EQ(field(&dlg, kCtdbEnabled).toStdString(), entry(259));
    EXPECT_TRUE(ticked(&dlg, kAccurateRipEnabled));
    EXPECT_TRUE(ticked(&dlg, kCtdbEnabled));
    // With nothing stored, the default CTDB server is shown.
    EXPECT_EQ(field(&dlg, kCtdbServer), "http://db.cuetools.net/");

    // A server that is no web address is refused before anything is written.
    const std::string before = file_text();
    // The CTDB server is checked even while CTDB is unticked.
    set_control_text(&dlg, kCtdbServer, "file:///etc/passwd");
    control<QCheckBox>(&dlg, kCtdbEnabled)->setChecked(false);
    rec_.boxes.clear();
    press(&dlg, kOk);
    ASSERT_EQ(rec_.boxes.size(), 1u);
    EXPECT_EQ(rec_.boxes[0].text, entry(261));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(file_text(), before);

    // A local http address with a port and a path is accepted.
    set_control_text(&dlg, kCtdbServer, "http://127.0.0.1:8080/ctdb/");
    control<QCheckBox>(&dlg, kAccurateRipEnabled)->setChecked(false);
    press(&dlg, kOk);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(stored("CTDB", "Server"), "http://127.0.0.1:8080/ctdb/");
    EXPECT_EQ(stored("CTDB", "Enabled"), "false");
    EXPECT_EQ(stored("AccurateRip", "Enabled"), "false");

    // A new dialog reads back the stored "false"; Default restores both checks and the default
    // server.
    ConfigurationDialog again(&main_);
    EXPECT_FALSE(ticked(&again, kCtdbEnabled));
    press(&again, kDefault);
    EXPECT_TRUE(ticked(&again, kCtdbEnabled));
    EXPECT_TRUE(ticked(&again, kAccurateRipEnabled));
    EXPECT_EQ(field(&again, kCtdbServer), "http://db.cuetools.net/");
}

TEST_F(ConfigurationDialogTest, StoredFolderThatNoLongerExists) {
    const std::string gone = test::make_temp_dir("gone");
    // Created and then removed, giving a path that does not exist.
    std::filesystem::remove(gone);
    write_file("[SAUVEGARDE]\nChemin=" + gone + "\n");
    ConfigurationDialog dlg(&main_);
    // A stored folder that no longer exists is replaced by the music folder.
    EXPECT_EQ(field(&dlg, kOutputFolder).toStdString(), app_paths()->music_folder);
    EXPECT_EQ(stored("SAUVEGARDE", "Chemin"), app_paths()->music_folder) << "written at opening";
}

TEST_F(ConfigurationDialogTest, FolderButton) {
    const std::string chosen = test::make_temp_dir("chosen");
    // 301 bytes, over the 259-byte limit.
    const std::string deep = "/" + std::string(300, 'd');
    struct Case {
        const char* name;
        std::string answer;
        bool taken;
        bool message;
    } const cases[] = {
        {"a folder", chosen, true, false},
        {"cancelled", "", false, false},
        {"a path longer than 259 bytes", deep, false, true},
    };
    // Each case starts with no file, no recorded titles or boxes, and its own browser answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(settings());
        browser_titles_.clear();
        rec_.boxes.clear();
        browser_answer_ = c.answer;
        ConfigurationDialog dlg(&main_);
        dlg.show();
        press(&dlg, kChooseFolder);
        // The browser opens exactly once, titled from entry 84.
        ASSERT_EQ(browser_titles_.size(), 1u);
        EXPECT_EQ(browser_titles_[0], entry(84));
        // A cancel and a path that is too long both keep the music folder; only the long path
        // raises a box.
        const std::string expected = c.taken ? c.answer : app_paths()->music_folder;
        EXPECT_EQ(field(&dlg, kOutputFolder).toStdString(), expected);
        EXPECT_EQ(rec_.boxes.size(), c.message ? 1u : 0u);
        // OK stores whatever the field shows.
        press(&dlg, kOk);
        EXPECT_EQ(stored("SAUVEGARDE", "Chemin"), expected);
    }
}

// Settings edited by hand: huge values, NUL bytes, CR-only line ends, a stored
// folder path longer than the fields. Opening and OK never crash, every
// written field stays within its limit, and the stored folder is kept whole.
TEST_F(ConfigurationDialogTest, SettingsEditedByHand) {
    std::string deep = test::make_temp_dir("deep");
    while (deep.size() <= 300) deep += "/" + std::string(40, 'f');
    // The folder must exist, or opening would replace it with the music folder.
    std::filesystem::create_directories(deep);
    // Ten thousand characters, far beyond every field limit.
    const std::string huge(10000, 'a');
    std::string text = "[SAUVEGARDE]\nChemin=" + deep + "\n[Output]\nNom=" + huge + "\n[CDDB]\nServeur=http://x.org/" +
                       huge + "\nuser=ab";
    // A NUL byte inside the user value; reading stops at it, so "cd" is lost.
    text += '\0';
    text += "cd\nsite=" + huge + "\nnom=" + huge + "\n";
    write_file(text);
    {
        ConfigurationDialog dlg(&main_);
        EXPECT_EQ(field(&dlg, kUser), "ab") << "cut at the NUL byte";
        // The site is read back with at most 1023 characters.
        EXPECT_LE(field(&dlg, kSite).size(), 1023);
        // Opening cuts the in-memory pattern to kNamingPatternMax.
        EXPECT_EQ(naming_pattern().size(), kNamingPatternMax);
        dlg.show();
        press(&dlg, kOk);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(stored("SAUVEGARDE", "Chemin"), deep) << "a path is never cut";
    // Server, site and pattern are cut to their limits when written, while the folder path above
    // is kept whole.
    EXPECT_EQ(stored("CDDB", "Serveur"), ("http://x.org/" + huge).substr(0, kMaxField));
    EXPECT_EQ(stored("CDDB", "site"), huge.substr(0, kMaxField));
    EXPECT_EQ(stored("CDDB", "user"), "ab");
    EXPECT_EQ(stored("Output", "Nom"), huge.substr(0, kNamingPatternMax));
    // nom holds 1023 characters rather than the 10000 in the file, though OK does not write it.
    EXPECT_EQ(stored("CDDB", "nom").size(), 1023u) << "not written by OK";

    // Line ends of carriage returns only: the file reads as one line, so the
    // keys count as missing and get their defaults.
    write_file("[CDDB]\rServeur=ftp://bad/\rAuto=true\r[Output]\rNom=%Y\r");
    {
        // With only CR line ends the ftp server is never read, so the default is shown and OK
        // passes the server check.
        ConfigurationDialog dlg(&main_);
        EXPECT_EQ(field(&dlg, kServer).toStdString(), kDefaultCddbServer);
        EXPECT_FALSE(ticked(&dlg, kAutoLookup));
        dlg.show();
        // Typed CR and LF are dropped when the field is stored.
        set_control_text(&dlg, kUser, "line\rbreak\nuser");
        press(&dlg, kOk);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(stored("CDDB", "user"), "linebreakuser") << "line breaks cannot be stored";
    // "Auto=true" was never read either, so OK stores "false".
    EXPECT_EQ(stored("CDDB", "Auto"), "false");
}

}  // namespace
}  // namespace quillon
