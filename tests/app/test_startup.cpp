// The start sequence: the operating-system check, the forced language dialog
// with the start-up flag, the main window last, the skin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "tests/app/test_dialogs_support.h"

namespace quillon {
namespace {

// Each test starts from a new temporary folder as the current directory and an empty registry; the
// application's style sheet is saved and restored because the skin tests change it for the whole
// application.
class StartSequence : public ::testing::Test {
protected:
    void SetUp() override {
        // The sequence takes the current directory as the application folder.
        old_dir_ = std::filesystem::current_path();
        dir_ = test::make_temp_dir("start");
        std::filesystem::current_path(dir_);
        test::clear_registry();
        sheet_ = qApp->styleSheet();
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        qApp->setStyleSheet(sheet_);
    }

    // Runs the sequence with recording hooks; returns the steps in order.
    std::vector<std::string> run(int os_class) {
        std::vector<std::string> steps;
        StartHooks hooks;
        // Stands in for the operating-system check, so each class can be tried on any machine.
        hooks.os_class = [os_class] { return os_class; };
        // Records whether the start-up flag is set while the dialog runs; the main-window hook
        // records it too, so a flag left set shows as "main(flag still set)".
        hooks.run_language_dialog = [&steps] {
            steps.push_back(startup_language_flag() ? "language(start-up)" : "language");
        };
        hooks.run_main_window = [&steps] {
            steps.push_back(startup_language_flag() ? "main(flag still set)" : "main");
        };
        // The sequence returns 0 even for a refused system, where no step runs.
        EXPECT_EQ(run_start_sequence(*qApp, hooks), 0);
        return steps;
    }

    std::filesystem::path old_dir_;
    std::string dir_;
    QString sheet_;
    // Collects the message boxes the sequence shows.
    test::UiRecorder rec_;
};

TEST_F(StartSequence, FirstStartOpensTheLanguageDialogBeforeTheMainWindow) {
    EXPECT_EQ(run(0), (std::vector<std::string>{"language(start-up)", "main"}));
    EXPECT_FALSE(startup_language_flag());
    EXPECT_EQ(app_folder(), dir_ + "/");
    ASSERT_NE(app_paths(), nullptr);
    EXPECT_EQ(app_paths()->settings_path, test::temp_home() + "/.config/Quillon/Ripper.ini");
    EXPECT_TRUE(rec_.boxes.empty());
}

TEST_F(StartSequence, StaleTemporaryFilesOfSettingsWritesAreRemoved) {
    // Each run that ended in the middle of a settings write left one
    // ".<file>.XXXXXX" beside the file; the next start removes them.
    const std::string folder = test::temp_home() + "/.config/Quillon";
    std::filesystem::create_directories(folder + "/CDDB");
    const std::vector<std::string> stale = {folder + "/.Ripper.ini.Ab12Cd", folder + "/.registry.ini.x9Y8z7",
                                            folder + "/CDDB/.CDDB.ini.Qq1Ww2"};
    // Both the access and the modification times are set an hour back, so the files look left over
    // from an earlier run.
    const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& f : stale) {
        std::ofstream(f) << "[half";
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), hour_ago, 0), 0);
    }
    run(0);
    for (const std::string& f : stale) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

TEST_F(StartSequence, LanguageDialogRunsUntilAValidChoiceIsStored) {
    struct Case {
        const char* stored;
        bool dialog;
    };
    // Stored "8", "10" or an empty value opens the dialog again, while "0" and "7" are accepted as
    // they are.
    const Case cases[] = {{"8", true}, {"", true}, {"10", true}, {"0", false}, {"7", false}};
    for (const Case& c : cases) {
        registry::write_value(kRegistryKey, "Langue", c.stored);
        const auto steps = run(8);
        EXPECT_EQ(steps.front() == "language(start-up)", c.dialog) << '"' << c.stored << '"';
        EXPECT_EQ(steps.back(), "main");
    }
}

// No language-dialog hook is given, so the dialog itself runs and is closed by `when_modal`.
TEST_F(StartSequence, CancelledLanguageDialogAtFirstStartAsksAgainNextTime) {
    StartHooks hooks;
    hooks.os_class = [] { return 0; };
    hooks.run_main_window = [] {};
    // The real dialog, cancelled.
    test::when_modal([](QWidget* w) { w->close(); });
    run_start_sequence(*qApp, hooks);
    EXPECT_FALSE(registry::read_value(kRegistryKey, "Langue").has_value());
    EXPECT_TRUE(language_choice_needed());
}

TEST_F(StartSequence, UnsupportedSystemsAreRefused) {
    // A refused system runs no step and shows one OK box with no owner.
    for (int os_class : {-1, 2, 3, 4, 9}) {
        rec_.boxes.clear();
        EXPECT_TRUE(run(os_class).empty()) << os_class;
        ASSERT_EQ(rec_.boxes.size(), 1u) << os_class;
        EXPECT_EQ(rec_.boxes[0].text, "Sorry, Quillon is no more compatible with your Operating System... too old.");
        EXPECT_EQ(rec_.boxes[0].caption, "Quillon");
        EXPECT_EQ(rec_.boxes[0].owner, nullptr);
        EXPECT_EQ(rec_.boxes[0].buttons, ui::Buttons::Ok);
    }
    for (int os_class : {0, 1, 5, 6, 7, 8}) {
        // A stored language is written first, so only the main window runs.
        registry::write_value(kRegistryKey, "Langue", "1");
        EXPECT_EQ(run(os_class), std::vector<std::string>{"main"}) << os_class;
    }
}

TEST_F(StartSequence, SkinIsReadFromTheCurrentDirectoryWhenPresent) {
    registry::write_value(kRegistryKey, "Langue", "1");
    qApp->setStyleSheet(QString());
    run(0);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());  // no skin: nothing changes

    std::filesystem::create_directories(dir_ + "/Skins");
    // The file's text becomes the application's style sheet unchanged.
    std::ofstream(dir_ + "/Skins/skin.msstyles") << "QPushButton { color: #16779A; }\n";
    run(0);
    EXPECT_EQ(qApp->styleSheet(), "QPushButton { color: #16779A; }\n");
}

TEST_F(StartSequence, ShippedSkinParsesCleanly) {
    // Static because the message handler is a plain function pointer, so the lambda cannot
    // capture.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings << m;
    });
    EXPECT_TRUE(apply_skin(*qApp, QUILLON_SOURCE_DIR "/data/Skins/skin.msstyles"));
    QPushButton b("x");
    b.show();  // style sheets are parsed when a widget is polished
    QApplication::processEvents();
    // Restored before the checks, so a failing check does not leave this handler installed.
    qInstallMessageHandler(old);
    for (const QString& w : warnings) {
        EXPECT_FALSE(w.contains("stylesheet", Qt::CaseInsensitive)) << w.toStdString();
    }
}

}  // namespace
}  // namespace quillon
