/*
 * Tests for core services: per-user paths under the configuration folder, start-up removal of
 * stale temporaries, creation of the CDDB folders, first-launch and status help pages, settings
 * defaults and parsing, drive read offsets, extraction settings, language tables and
 * UTF-8/Windows-1252 handling. The AppCoreTest fixture points XDG_CONFIG_HOME at a fresh temporary
 * folder and the working directory at a fresh application folder, so every fixture test starts
 * with no settings file and no language table. Registry values used here ("FirstLaunch", "Langue")
 * are read back within the same test. The last test reads the language files shipped in the source
 * tree, not a temporary copy.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/app_paths.h"
#include "core/help_pages.h"
#include "core/language.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "core/stale_temporaries.h"
#include "core/text_encoding.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace quillon;

namespace {

// Writes the bytes unchanged and truncates, so "\r\n" line ends, byte-order marks and embedded NUL
// bytes reach the file exactly as the test gives them.
void spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Each test gets its own configuration folder and application folder.
class AppCoreTest : public ::testing::Test {
protected:
    // Order matters: XDG_CONFIG_HOME is set before make_app_paths() derives the paths from it, and
    // the working directory is moved to app_ before get_app_folder() reads it. The language table
    // is cleared so a table loaded by an earlier test cannot satisfy this one.
    void SetUp() override {
        root_ = test::make_temp_dir("core");
        config_ = root_ + "/config";
        fs::create_directories(config_);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        app_ = root_ + "/app";
        fs::create_directories(app_ + "/Lang");
        old_cwd_ = fs::current_path();
        fs::current_path(app_);
        set_app_folder(get_app_folder());
        make_app_paths();
        clear_language_table();
    }
    // Only the working directory is restored; XDG_CONFIG_HOME keeps this test's folder until the
    // next SetUp overwrites it.
    void TearDown() override { fs::current_path(old_cwd_); }

    std::string root_, config_, app_;
    fs::path old_cwd_;
};

// Every per-user path sits under config_ + "/Quillon"; make_app_paths() creates that folder but
// not the CDDB folder, and the music folder always ends with '/'.
TEST_F(AppCoreTest, PathsLiveInTheConfigFolder) {
    EXPECT_EQ(app_paths()->settings_path, config_ + "/Quillon/Ripper.ini");
    EXPECT_EQ(app_paths()->answer_path, config_ + "/Quillon/Request.txt");
    EXPECT_EQ(app_paths()->cddb_folder, config_ + "/Quillon/CDDB");
    EXPECT_TRUE(fs::is_directory(config_ + "/Quillon"));
    EXPECT_FALSE(fs::exists(app_paths()->cddb_folder)) << "the CDDB folder is made later";
    ASSERT_FALSE(app_paths()->music_folder.empty());
    EXPECT_EQ(app_paths()->music_folder.back(), '/');
    EXPECT_EQ(get_app_folder(), app_ + "/");
    EXPECT_EQ(get_background_image_path(), app_ + "/Images/fond.jpg");
}

// Answer files of lookups that ended with their process go at start-up;
// a running lookup's own file (recent) and other files stay.
TEST_F(AppCoreTest, StaleAnswerFilesAreRemovedAtStart) {
    const std::string folder = config_ + "/Quillon/";
    // One hour back marks a file as left by an ended process; files keeping the current time count
    // as a running lookup's own.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct File {
        const char* name;
        bool old;
        bool removed;
    };
    // Only old names of the form Request.txt.<six characters>, optionally followed by .part-<six
    // characters>, or Request.txt.part-<six characters>, are removed; the recent d4E5f6, the
    // longer "notmine", the ".bak" suffix and Request.txt itself stay.
    const File files[] = {
        {"Request.txt.a1B2c3", true, true},          {"Request.txt.a1B2c3.part-Zz9yX8", true, true},
        {"Request.txt.part-Qq1Ww2", true, true},     {"Request.txt.d4E5f6", false, false},
        {"Request.txt.notmine", true, false},        {"Request.txt.a1B2c3.bak", true, false},
        {"Request.txt", true, false},
    };
    for (const File& f : files) {
        spit(folder + f.name, "210 rock 12345678\r\n");
        if (f.old) fs::last_write_time(folder + f.name, old);
    }
    remove_stale_temporary_files();
    for (const File& f : files) EXPECT_EQ(fs::exists(folder + f.name), !f.removed) << f.name;
}

// A rip killed mid-track left its temporary in the output folder: it goes at
// start-up, finished files stay.
TEST_F(AppCoreTest, StaleOutputTemporariesAreRemovedAtStart) {
    // The output folder comes from SAUVEGARDE/Chemin, and the temporary sits two folders down, so
    // the scan must descend into subfolders.
    const std::string rips = root_ + "/rips";
    fs::create_directories(rips + "/Artist/Album");
    write_setting("SAUVEGARDE", "Chemin", rips);
    const std::string left = rips + "/Artist/Album/.01 - A.flac.quillon-tmp-Ab12Cd";
    const std::string done = rips + "/Artist/Album/02 - B.flac";
    for (const std::string& f : {left, done}) {
        spit(f, "fLaC");
        // Both files are aged alike, so only the ".name.quillon-tmp-XXXXXX" pattern decides what
        // goes.
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    remove_stale_temporary_files();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(done));
}

// At the filesystem root the folder is "/" and the image path has a single leading separator, not
// "//".
TEST_F(AppCoreTest, AppFolderAtTheRootHasOneSeparator) {
    fs::current_path("/");
    EXPECT_EQ(get_app_folder(), "/");
    EXPECT_EQ(get_background_image_path(), "/Images/fond.jpg");
}

TEST_F(AppCoreTest, MusicFolderFollowsUserDirs) {
    const std::string music = root_ + "/Tunes";
    // The user-dirs.dirs file in the configuration folder sets XDG_MUSIC_DIR; make_app_paths() is
    // called again because the fixture computed the paths before this file existed.
    spit(config_ + "/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + music + "\"\n");
    make_app_paths();
    EXPECT_EQ(app_paths()->music_folder, music + "/");
}

// Eleven genre folders plus Custom under the CDDB folder, and the music folder as well.
TEST_F(AppCoreTest, CreateAppFoldersMakesTheTwelveSubfolders) {
    create_app_folders();
    for (const char* name : {"blues", "classical", "country", "data", "folk", "jazz", "misc", "newage",
                             "reggae", "rock", "soundtrack", "Custom"})
        EXPECT_TRUE(fs::is_directory(app_paths()->cddb_folder + "/" + name)) << name;
    EXPECT_TRUE(fs::is_directory(app_paths()->music_folder));
}

TEST_F(AppCoreTest, CreateAppFoldersStopsAtTheFirstFailure) {
    fs::create_directories(app_paths()->cddb_folder);
    // A plain file named "data" blocks that folder; in the list order country comes before data
    // and folk after it.
    spit(app_paths()->cddb_folder + "/data", "a file where a folder should be");
    create_app_folders();
    EXPECT_TRUE(fs::is_directory(app_paths()->cddb_folder + "/country"));
    EXPECT_FALSE(fs::exists(app_paths()->cddb_folder + "/folk")) << "names after the failure are not tried";
}

TEST_F(AppCoreTest, FreshAccountWithoutConfigFolderGetsItsFolders) {
    // A new account has no ~/.config yet: the per-user folder is made with
    // its parents, so the settings and the CDDB folders can be written even
    // when nothing else (the language choice) wrote there first.
    const std::string config = root_ + "/fresh/.config";
    // A nested path whose parents do not exist yet, unlike the fixture's config_ which SetUp
    // created.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    make_app_paths();
    EXPECT_TRUE(fs::is_directory(config + "/Quillon"));
    create_app_folders();
    EXPECT_TRUE(fs::is_directory(config + "/Quillon/CDDB/Custom"));
    write_setting("Output", "Nom", "%N");
    EXPECT_EQ(profile::read("Output", "Nom", "x", config + "/Quillon/Ripper.ini"), "%N");
}

// Reads the whole file as bytes, or returns an empty string when it cannot be opened.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(AppCoreTest, FirstLaunchPageOpensOncePerUser) {
    std::vector<std::string> opened;
    auto open = [&](const std::string& url) { opened.push_back(url); };
    // The second call opens nothing because the first one set FirstLaunch to "1"; only the first
    // status and group reach the page.
    open_first_launch_page("ASPI ok.", "&GROUP=cdrom", open);
    open_first_launch_page("ASPI ok.", "", open);
    ASSERT_EQ(opened.size(), 1u);
    const std::string page = config_ + "/Quillon/Help/setup.html";
    EXPECT_EQ(opened[0], "file://" + page);
    // The status and group end up in the page's data-query attribute, with '&' written as "&amp;".
    EXPECT_NE(slurp(page).find("data-query=\"?ASPI=ASPI ok.|Mirelda&amp;GROUP=cdrom\""), std::string::npos);
    EXPECT_EQ(registry::read_value(kRegistryKey, "FirstLaunch").value_or(""), "1");

    // Any stored value other than "1" counts as not yet launched.
    registry::write_value(kRegistryKey, "FirstLaunch", "0");
    open_first_launch_page("WNASPI32.dll not found", "", open);
    EXPECT_EQ(opened.size(), 2u) << "any value but \"1\" opens the page again";
}

// The page opened with the status is a copy of the help page, written into
// the per-user folder with the status in its status box and its links based
// in the help folder, and opened by a URL without a query (desktop openers
// take a query for part of the file name).
TEST_F(AppCoreTest, StatusPagesCarryTheStatusAndOpenByAPlainFileUrl) {
    fs::create_directories(app_ + "/doc");
    // A minimal help page: a relative link, which shows whether the copy is the help page, and the
    // hidden status box the status is written into.
    spit(app_ + "/doc/setup.html",
         "<html>\n<head>\n<title>Set-up</title>\n</head>\n<body><a href=\"aspi.html\">x</a>\n"
         "<div id=\"aspi-status\" class=\"status\" hidden></div>\n</body></html>\n");
    const std::string help = config_ + "/Quillon/Help/";
    // Unknown names, names with folder parts (including "../..") and the empty name all give
    // index.html, a short page of its own, so nothing is written outside the Help folder.
    struct Row {
        const char* page;
        const char* file;   // the page written
        bool help_page;     // a copy of the help page, else a short page of its own
    } rows[] = {
        {"setup.html", "setup.html", true},
        {"about.html", "about.html", false},  // no such help page
        {"../../evil.html", "index.html", false},
        {"a/b.html", "index.html", false},
        {"", "index.html", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        // The status holds markup, quotes, '&' and a blank, to show each is escaped rather than
        // passed through.
        const std::string address = status_page_address(row.page, "?ASPI=<b>\"x\"</b>&GROUP=cd rom");
        EXPECT_EQ(address, "file://" + help + row.file);
        EXPECT_EQ(address.find('?'), std::string::npos);
        const std::string html = slurp(help + row.file);
        // The base element points relative links of the copy back to the program's doc folder.
        EXPECT_NE(html.find("<base href=\"file://" + app_ + "/doc/\">"), std::string::npos) << html;
        EXPECT_NE(html.find("id=\"aspi-status\" data-query=\"?ASPI=&lt;b&gt;&quot;x&quot;&lt;/b&gt;&amp;GROUP=cd rom\""),
                  std::string::npos)
            << html;
        EXPECT_EQ(html.find("<b>"), std::string::npos) << "the status is text, never markup";
        EXPECT_EQ(html.find("aspi.html") != std::string::npos, row.help_page);
    }
    EXPECT_FALSE(fs::exists(config_ + "/evil.html"));
    // Nothing left behind but the pages.
    for (const auto& entry : fs::directory_iterator(help)) EXPECT_NE(entry.path().filename().string()[0], '.');

    // Without a per-user folder: the help page itself.
    unsetenv("XDG_CONFIG_HOME");
    // HOME is copied into a string before unsetenv, because the pointer getenv returns is not kept
    // valid once the variable is removed; with neither variable set there is no per-user folder
    // and the help page itself is addressed.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("HOME");
    EXPECT_EQ(status_page_address("setup.html", "?ASPI=x"), "file://" + app_ + "/doc/setup.html");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(AppCoreTest, HelpPagesAddressKeepsOddFolderNames) {
    // A program folder holding "#", "?", "%" or blanks still names doc/ of
    // that folder, not a fragment or a query.
    set_app_folder("/opt/my apps/C#/100%?/é/");
    // Blank, '#', '%' and '?' are percent-encoded, and 'é' becomes its two UTF-8 bytes %C3%A9.
    EXPECT_EQ(maker_web_address(), "file:///opt/my%20apps/C%23/100%25%3F/%C3%A9/doc/");
}

// With no settings file, both loaders write their defaults to the file as well as returning them.
TEST_F(AppCoreTest, FreshStartWritesTheShellDefaults) {
    load_output_settings();
    load_auto_lookup();
    const std::string ini = app_paths()->settings_path;
    EXPECT_EQ(profile::read("Output", "Nom", "x", ini), "%N - %T");
    EXPECT_EQ(profile::read("Output", "Rep", "x", ini), "true");
    EXPECT_EQ(profile::read("CDDB", "Auto", "x", ini), "false");
    EXPECT_EQ(naming_pattern(), "%N - %T");
    EXPECT_TRUE(subfolder_option());
    EXPECT_FALSE(auto_lookup());
}

TEST_F(AppCoreTest, StoredValuesAreReadAsStored) {
    struct Case {
        std::string ini;
        std::string pattern;
        bool subfolders;
        bool lookup;
    };
    const std::string long_pattern(60, 'x');
    // Section and key names match whatever their case, but only the lowercase value "true" counts
    // as true ("TRUE" and "True" give false); an empty pattern is kept, "023Error" falls back to
    // the default, a 60-character pattern is cut to 49 characters, and CRLF lines are accepted.
    const Case cases[] = {
        {"[output]\nnom=%A-%T\nREP=false\n[cddb]\nauto=true\n", "%A-%T", false, true},
        {"[Output]\nNom=\nRep=TRUE\n[CDDB]\nAuto=True\n", "", false, false},
        {"[Output]\nNom=023Error\nRep=true\n", "%N - %T", true, false},
        {"[Output]\r\nNom=" + long_pattern + "\r\nRep=true\r\n", std::string(49, 'x'), true, false},
    };
    for (const Case& c : cases) {
        spit(app_paths()->settings_path, c.ini);
        load_output_settings();
        load_auto_lookup();
        EXPECT_EQ(naming_pattern(), c.pattern) << c.ini;
        EXPECT_EQ(subfolder_option(), c.subfolders) << c.ini;
        EXPECT_EQ(auto_lookup(), c.lookup) << c.ini;
    }
}

// The byte-order mark is skipped, the surrounding quotes are dropped, and the byte 0xE9
// (Windows-1252 'é') comes back as UTF-8.
TEST_F(AppCoreTest, HandEditedSettingsFile) {
    // Saved by a Windows editor: a byte-order mark, quoted values and text in
    // Windows-1252.
    spit(app_paths()->settings_path,
         "\xEF\xBB\xBF[Output]\r\nNom=\"%N - %T\"\r\n[CDDB]\r\nServeur=caf\xE9.example.org\r\n");
    EXPECT_EQ(read_setting("Output", "Nom"), "%N - %T");
    EXPECT_EQ(read_setting_raw("CDDB", "Serveur"), "café.example.org");
}

TEST_F(AppCoreTest, OutputFolderFallsBackToTheMusicFolder) {
    const std::string music = app_paths()->music_folder;
    // An empty setting reads as the music folder and that folder is written back to the file.
    EXPECT_EQ(read_output_folder(), music);
    EXPECT_EQ(read_setting_raw("SAUVEGARDE", "Chemin"), music);

    const std::string mine = root_ + "/rips";
    fs::create_directories(mine);
    write_setting("SAUVEGARDE", "Chemin", mine);
    EXPECT_EQ(read_output_folder(), mine);

    // Once the stored folder is gone, the music folder is used again and rewritten to the file.
    fs::remove(mine);
    EXPECT_EQ(read_output_folder(), music);
    EXPECT_EQ(read_setting_raw("SAUVEGARDE", "Chemin"), music) << "the file is updated";
}

TEST_F(AppCoreTest, EveryTableKeyHasItsDefault) {
    size_t count = 0;
    const SettingDefault* rows = settings_table(&count);
    // The table has exactly 51 rows; reading each key returns its default and also writes it, so
    // the raw value read afterwards is the same.
    ASSERT_EQ(count, 51u);
    for (size_t i = 0; i < count; ++i) {
        const std::string value = read_setting(rows[i].section, rows[i].key);
        EXPECT_EQ(value, default_setting_value(rows[i].section, rows[i].key)) << rows[i].key;
        EXPECT_EQ(read_setting_raw(rows[i].section, rows[i].key), value) << "written: " << rows[i].key;
    }
    // Spot checks of individual defaults; the lowercase section "flac" still finds the FLAC row.
    EXPECT_EQ(read_setting("flac", "COMPRESSION"), "Level 5 (Recommanded)");
    EXPECT_EQ(read_setting("FLAC", "ID3v1"), "0");
    EXPECT_EQ(read_setting("AccurateRip", "Server"), "http://www.accuraterip.com/accuraterip/");
    EXPECT_EQ(read_setting("AccurateRip", "Enabled"), "true");
    EXPECT_EQ(read_setting("CTDB", "Enabled"), "true");
    EXPECT_EQ(read_setting("CTDB", "Server"), "http://db.cuetools.net/");
    EXPECT_EQ(read_setting("MusicBrainz", "Server"), "https://musicbrainz.org/");
    EXPECT_EQ(read_setting("MusicBrainz", "CoverServer"), "https://coverartarchive.org/");
    EXPECT_EQ(read_setting("Opus", "Bitrate"), "160");
    EXPECT_EQ(read_setting("Opus", "Mode"), "VBR");
    EXPECT_EQ(read_setting("Opus", "Complexity"), "10");
    EXPECT_EQ(read_setting("ReplayGain", "Enabled"), "true");
}

TEST(ReadOffsetKey, VendorAndProductTrimmedWithUnsafeCharactersReplaced) {
    struct Case {
        const char* vendor;
        const char* product;
        const char* key;
    };
    // Trailing blanks of each part are trimmed while inner blanks stay, parts are joined with " -
    // ", an all-blank vendor leaves the key starting with "- ", and '=', '[', ']', tab, newline
    // and DEL each become '_'.
    const Case cases[] = {
        {"PLEXTOR ", "DVDR   PX-716A  ", "PLEXTOR - DVDR   PX-716A"},
        {"        ", "BD-RW   BDR-X13U", "- BD-RW   BDR-X13U"},
        {"A=B[1]", "x\ty\n\x7F", "A_B_1_ - x_y__"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_offset_key(c.vendor, c.product), c.key) << c.key;
}

TEST_F(AppCoreTest, ReadOffsetsAreStoredPerDriveAndUnknownUntilThen) {
    EXPECT_FALSE(drive_read_offset("QUILLON ", "VIRTUAL CD-ROM  ").samples.has_value());
    // Stored with blank-padded names and read with trimmed ones: both give the same key.
    store_read_offset("QUILLON ", "VIRTUAL CD-ROM  ", -1200, kOffsetSourceFinder, true);
    const ReadOffset stored = drive_read_offset("QUILLON", "VIRTUAL CD-ROM");
    EXPECT_EQ(stored.samples, -1200);
    EXPECT_EQ(stored.source, "finder");
    EXPECT_TRUE(stored.overread);
    EXPECT_EQ(read_setting_raw("Offsets", "QUILLON - VIRTUAL CD-ROM"), "-1200");
    // The source is kept under the drive key followed by "|Source".
    EXPECT_EQ(read_setting_raw("Offsets", "QUILLON - VIRTUAL CD-ROM|Source"), "finder");
    // Hand-edited values: malformed or out of range are unknown, never 0.
    for (const char* value : {"", "six", "3000", "-2941", "6x"}) {
        // The empty string, words, trailing garbage, 3000 and -2941 all read as unknown rather
        // than as 0; a leading '+' on "+6" is accepted.
        write_setting("Offsets", "QUILLON - VIRTUAL CD-ROM", value);
        EXPECT_FALSE(drive_read_offset("QUILLON", "VIRTUAL CD-ROM").samples.has_value()) << value;
    }
    write_setting("Offsets", "QUILLON - VIRTUAL CD-ROM", "+6");
    EXPECT_EQ(drive_read_offset("QUILLON", "VIRTUAL CD-ROM").samples, 6);
}

TEST_F(AppCoreTest, ExtractionSettingsDefaultToBurstWithSixteenRetries) {
    // With nothing stored, burst mode and 16 retries are returned and SecureMode "false" is
    // written to the file.
    ExtractionSettings s = read_extraction_settings();
    EXPECT_FALSE(s.secure);
    EXPECT_EQ(s.retries, 16);
    EXPECT_EQ(read_setting_raw("Extraction", "SecureMode"), "false");
    store_extraction_settings({true, 5});
    s = read_extraction_settings();
    EXPECT_TRUE(s.secure);
    EXPECT_EQ(s.retries, 5);
    // Zero, 101 and a non-number all fall back to 16 retries.
    for (const char* bad : {"0", "101", "many"}) {
        write_setting("Extraction", "Retries", bad);
        EXPECT_EQ(read_extraction_settings().retries, 16) << bad;
    }
}

TEST(LanguageFileFor, PicksTheFileOfTheStoredValue) {
    struct Case {
        const char* value;  // nullptr: no value stored
        const char* file;
    };
    // Values "0" to "7" pick their language files; "8", "9", empty, "66" and no value at all give
    // English.
    const Case cases[] = {
        {"0", "VEL_Francais.lng"},    {"1", "VEL_English.lng"},    {"2", "VEL_German.lng"},
        {"3", "VEL_Nederlands.lng"},  {"4", "VEL_Português.lng"},  {"5", "VEL_Romanian.lng"},
        {"6", "VEL_Español.lng"},     {"7", "VEL_Hungarian.lng"},  {"8", "VEL_English.lng"},
        {"9", "VEL_English.lng"},     {"", "VEL_English.lng"},     {"66", "VEL_English.lng"},
        {nullptr, "VEL_English.lng"},
    };
    for (const Case& c : cases) {
        // The string outlives the call, so the pointer passed to language_file_for stays valid.
        const std::string value = c.value ? c.value : "";
        EXPECT_EQ(language_file_for(c.value ? &value : nullptr), c.file) << (c.value ? c.value : "(none)");
    }
}

TEST_F(AppCoreTest, LanguageTableFromTheChosenFile) {
    spit(app_ + "/Lang/VEL_English.lng", "File\nQuit\n");
    spit(app_ + "/Lang/VEL_Español.lng", "Archivo\r\nSalir\r\nAcción");
    // No Langue value is stored yet, so the English file is loaded.
    load_language_table();
    EXPECT_EQ(language_text(0), "File");
    EXPECT_EQ(language_text(1), "Quit");

    registry::write_value(kRegistryKey, "Langue", "6");
    // The table is cleared before loading the Spanish file, so no English entry can remain in it.
    clear_language_table();
    load_language_table();
    EXPECT_EQ(language_text(0), "Archivo");
    EXPECT_EQ(language_text(1), "Salir") << "carriage returns are dropped";
    EXPECT_EQ(language_text(2), "Acción") << "a last line without a line feed counts";
    EXPECT_EQ(language_text(3), "");
    // Indices below 0 or at 300 and beyond give the empty string.
    EXPECT_EQ(language_text(-1), "");
    EXPECT_EQ(language_text(300), "");
}

TEST_F(AppCoreTest, EntriesMissingFromTheChosenFileFallBackToEnglish) {
    // Menu titles that come out empty vanish from the menu bar, taking
    // Language and Quit with them: a short or patchy translation keeps the
    // English texts it lacks, and says so.
    spit(app_ + "/Lang/VEL_English.lng", "File\nAction\nEdit\n\nOption\n");
    spit(app_ + "/Lang/VEL_German.lng", "Datei\n\nBearbeiten\n");
    registry::write_value(kRegistryKey, "Langue", "2");
    // The warning goes to standard error, so it is captured to check its exact text.
    testing::internal::CaptureStderr();
    load_language_table();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(language_text(0), "Datei");
    EXPECT_EQ(language_text(1), "Action") << "an empty line where English has a text";
    EXPECT_EQ(language_text(2), "Bearbeiten");
    // Entry 3 is empty in both files and is not reported; only entries 1 and 4 appear in the
    // warning.
    EXPECT_EQ(language_text(3), "") << "empty in English too";
    EXPECT_EQ(language_text(4), "Option") << "beyond the last line";
    EXPECT_EQ(err, "quillon: the language file Lang/VEL_German.lng lacks entries 1, 4; "
                   "the English texts are used for them\n");

    // A chosen file that is not there at all gives the English table.
    registry::write_value(kRegistryKey, "Langue", "3");
    clear_language_table();
    testing::internal::CaptureStderr();
    load_language_table();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(language_text(0), "File");
    EXPECT_EQ(language_text(4), "Option");
    EXPECT_EQ(err, "quillon: the language file Lang/VEL_Nederlands.lng cannot be read; the English texts are used\n");

    // A complete translation says nothing.
    spit(app_ + "/Lang/VEL_German.lng", "Datei\nAktion\nBearbeiten\n\nOption\n");
    registry::write_value(kRegistryKey, "Langue", "2");
    testing::internal::CaptureStderr();
    load_language_table();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(language_text(1), "Aktion");
}

TEST_F(AppCoreTest, LanguageFileEdgeCases) {
    const std::string path = app_ + "/Lang/test.lng";
    // 100 lines fill entries 0 to 99.
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "line " + std::to_string(i) + "\n";
    spit(path, hundred);
    ASSERT_TRUE(load_language_file(path));
    EXPECT_EQ(language_text(99), "line 99");
    EXPECT_EQ(language_text(100), "");

    // 10 000 lines: only 300 entries are kept.
    std::string many;
    // 10 000 lines are given, but only entries 0 to 299 are kept.
    for (int i = 0; i < 10000; ++i) many += "n" + std::to_string(i) + "\n";
    spit(path, many);
    ASSERT_TRUE(load_language_file(path));
    EXPECT_EQ(language_text(299), "n299");

    // NUL bytes end an entry (it would otherwise cut a file name or a
    // message short further on); invalid UTF-8 is read as Windows-1252.
    spit(path, std::string("a\0b\n\xE9t\xE9\n", 8));
    clear_language_table();
    ASSERT_TRUE(load_language_file(path));
    EXPECT_EQ(language_text(0), "a");
    EXPECT_EQ(language_text(1), "été");

    // A missing file leaves the table as it was.
    EXPECT_FALSE(load_language_file(app_ + "/Lang/missing.lng"));
    EXPECT_EQ(language_text(1), "été");
}

TEST(TextEncoding, Utf8OrWindows1252) {
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("Português"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80")) << "overlong";
    // Overlong forms and UTF-16 surrogate code points are rejected even though their byte pattern
    // looks valid.
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")) << "surrogate";
    EXPECT_EQ(to_utf8("Portugu\xEAs"), "Português");
    // 0x80 is the euro sign in Windows-1252; 0x81 has no character there and becomes U+FFFD.
    EXPECT_EQ(to_utf8("\x80 \x81"), "€ \xEF\xBF\xBD");
    // "ééé" is six bytes; a limit of five keeps four bytes rather than splitting the third 'é'.
    EXPECT_EQ(cut_utf8("ééé", 5), "éé");
    EXPECT_EQ(cut_utf8("abc", 5), "abc");
}

}  // namespace

namespace {

// The shipped language files: one per language, every entry the program uses
// present and valid UTF-8, and the two page names the same in every language.
TEST(ShippedLanguageFiles, CompleteAndConsistent) {
    // Reads the files from the source tree given by the QUILLON_SOURCE_DIR definition, not from
    // the temporary application folder.
    const std::string folder = std::string(QUILLON_SOURCE_DIR) + "/data/Lang/";
    std::vector<std::string> english;
    for (const char* name : kLanguageFiles) {
        std::ifstream in(folder + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        // At least 156 lines, so every used entry up to 155 exists, and no more lines than the
        // table holds.
        EXPECT_GE(lines.size(), 156u) << name;
        EXPECT_LE(lines.size(), static_cast<size_t>(kLanguageEntries)) << name;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(is_valid_utf8(lines[i])) << name << " line " << i;
            // No carriage returns, so the files use plain "\n" line ends.
            EXPECT_EQ(lines[i].find('\r'), std::string::npos) << name << " line " << i;
        }
        // Every entry some window or message uses has a text.
        const std::pair<int, int> used_ranges[] = {{0, 9},   {13, 15},   {17, 33},   {35, 48},
                                                   {50, 59}, {61, 84},   {91, 94},   {96, 139},
                                                   {141, 151}, {153, 155}};
        for (const auto& [first, last] : used_ranges)
            for (int used = first; used <= last; ++used)
                EXPECT_FALSE(lines.at(static_cast<size_t>(used)).empty()) << name << " entry " << used;
        // The help pages the banner link, the about box and the Homepage
        // command open are files of doc/, named by entries 91 and 94.
        for (int page : {91, 94})
            EXPECT_TRUE(fs::is_regular_file(std::string(QUILLON_SOURCE_DIR) + "/data/doc/" +
                                            lines.at(static_cast<size_t>(page))))
                << name << " entry " << page << " names no help page";
        // The first file's lines become the reference that the page names of every later file are
        // compared with.
        if (english.empty()) english = lines;
        EXPECT_EQ(lines.at(91), english.at(91)) << name << ": page names are file names";
        EXPECT_EQ(lines.at(94), english.at(94)) << name;
    }
}

}  // namespace
