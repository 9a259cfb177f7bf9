// The about box, the title dialog, the ASPI window and the wait window: their
// language entries, links and ways of closing.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <thread>

#include "app/about_dialog.h"
#include "app/aspi_window.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "app/title_dialog.h"
#include "cddb/text.h"
#include "core/help_pages.h"
#include "cddb/ui/wait_window.h"
#include "tests/app/test_dialogs_support.h"

namespace quillon {
namespace {

using test::entry;

class SmallDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        app_dir_ = test::make_language_app_folder();
        main_.setEnabled(false);  // the opening command disables it
    }
    void TearDown() override { clear_language_table(); }

    std::string app_dir_;
    QWidget main_;
    test::UiRecorder rec_;
};

// ---------------------------------------------------------------- about box

TEST_F(SmallDialogs, AboutBoxTextsAndLinkLook) {
    AboutBox box(&main_, "ASPI ok.");
    EXPECT_EQ(box.objectName(), "dialog168");
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(control_text(&box, about::kOk).toStdString(), entry(62));
    for (int id : {about::kWebLink, about::kMailLink}) {
        auto* link = control<LinkLabel>(&box, id);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->font().underline()) << id;
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(50, 50, 255)) << id;
        EXPECT_FALSE(link->autoFillBackground()) << id;
    }
    for (int id : {about::kBanner, about::kWebSymbol, about::kMailSymbol}) {
        auto* pic = control<QLabel>(&box, id);
        ASSERT_NE(pic, nullptr) << id;
        EXPECT_FALSE(pic->pixmap().isNull()) << id;
    }
}

TEST_F(SmallDialogs, AboutBoxLinksOpenTheirTargetAndClose) {
    struct Case {
        int link;
        std::string target;
    };
    const Case cases[] = {
        {about::kWebLink, status_page_address(entry(91), "?ASPI=ASPI ok.")},
        {about::kMailLink, "mailto:quillon@example.org?subject=Quillon%201.9"},
    };
    for (const Case& c : cases) {
        rec_.opened.clear();
        main_.setEnabled(false);
        AboutBox box(&main_, "ASPI ok.");
        box.show();
        QTest::mouseClick(control<LinkLabel>(&box, c.link), Qt::LeftButton);
        ASSERT_EQ(rec_.opened.size(), 1u) << c.link;
        EXPECT_EQ(QUrl(QString::fromStdString(rec_.opened[0])), QUrl(QString::fromStdString(c.target)))
            << rec_.opened[0];
        EXPECT_FALSE(box.isVisible()) << c.link;
        EXPECT_TRUE(main_.isEnabled()) << c.link;
    }
    EXPECT_EQ(maker_web_address(), "file://" + app_dir_ + "doc/");
}

TEST_F(SmallDialogs, AboutBoxClosesByButtonAndEscapeButNotEnter) {
    AboutBox box(&main_, "");
    box.show();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_TRUE(box.isVisible());
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(main_.isEnabled());

    AboutBox again(&main_, "");
    again.show();
    control<QPushButton>(&again, about::kOk)->click();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(rec_.opened.empty());
}

// ---------------------------------------------------------------- title dialog

// Escape closes the window it was pressed in and no other: the repeats of a
// held key, or of a key whose release never came (a tool pressed it in a
// window and sent the release there once the press had closed it), go to
// the next window and are dropped there. A press after the release, or a
// second later, is the user's own.
TEST(EscapeRepeatGuard, OneWindowPerPress) {
    install_escape_repeat_guard();
    install_escape_repeat_guard();  // once is enough
    struct Step {
        QEvent::Type type;
        quint64 time;
        bool autorepeat;
        bool closes;  // a press: whether the dialog it goes to closes
    } steps[] = {
        {QEvent::KeyPress, 10000, false, true},     // closes the first window
        {QEvent::KeyPress, 10660, false, false},    // the held key, no release
        {QEvent::KeyPress, 10700, true, false},     // marked as a repeat
        {QEvent::KeyRelease, 10740, true, false},   // a repeat pair...
        {QEvent::KeyPress, 10740, true, false},     // ...sharing its time
        {QEvent::KeyRelease, 11000, false, false},  // released at last
        {QEvent::KeyPress, 11300, false, true},     // a new press
        {QEvent::KeyPress, 13000, false, true},     // release lost, but a second later
        {QEvent::KeyPress, 0, false, true},         // sent with no time
    };
    for (const Step& step : steps) {
        QDialog dialog;
        auto* field = new QLineEdit(&dialog);  // leaves Escape to the dialog
        dialog.show();
        QKeyEvent key(step.type, Qt::Key_Escape, Qt::NoModifier, QString(), step.autorepeat);
        key.setTimestamp(step.time);
        QApplication::sendEvent(field, &key);
        if (step.type == QEvent::KeyPress) {
            EXPECT_EQ(!dialog.isVisible(), step.closes) << step.time;
        }
        QCoreApplication::processEvents();  // the next turn of the event loop
    }
}

TEST(TitleText, ReplacesTheEightUnsafeCharactersOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"AC/DC: Live?", "AC_DC_ Live_"},
        {"a\\b*c<d>e|f", "a_b_c_d_e_f"},
        {"Plain title", "Plain title"},
        {"Déjà vu \"live\" (1999) - 12", "Déjà vu \"live\" (1999) - 12"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(make_title_file_safe(in), out) << in;
    }
}

TEST_F(SmallDialogs, TitleDialogShowsTheTitleAndItsEntries) {
    TitleDialog dlg(&main_, "Track 01");
    EXPECT_EQ(dlg.objectName(), "dialog113");
    EXPECT_EQ(dlg.windowTitle(), "Title's track");
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(control_text(&dlg, title_dialog::kEdit), "Track 01");
    EXPECT_EQ(control_text(&dlg, title_dialog::kLabel).toStdString(), entry(61));
    EXPECT_EQ(control_text(&dlg, title_dialog::kCancel).toStdString(), entry(50));
    EXPECT_EQ(control_text(&dlg, title_dialog::kOk).toStdString(), entry(62));
    EXPECT_TRUE(control<QPushButton>(&dlg, title_dialog::kOk)->isDefault());
}

TEST_F(SmallDialogs, TitleDialogOkStoresTheTitleAsTyped) {
    test::when_modal([](QWidget* w) {
        auto* edit = control<QLineEdit>(w, title_dialog::kEdit);
        edit->setText("AC/DC: Live?");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    const auto title = run_title_dialog(&main_, "Track 01");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, "AC/DC: Live?");  // tags keep it; file names are made safe
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(SmallDialogs, TitleDialogRefusesAnEmptyTitleAndEscapeKeepsTheOld) {
    bool stayed_open = false;
    test::when_modal([&stayed_open](QWidget* w) {
        auto* edit = control<QLineEdit>(w, title_dialog::kEdit);
        edit->clear();
        QTest::keyClick(edit, Qt::Key_Return);
        stayed_open = w->isVisible();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_FALSE(run_title_dialog(&main_, "Track 01").has_value());
    EXPECT_TRUE(stayed_open);
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(SmallDialogs, TitleDialogCutsTheTitleAt254Characters) {
    TitleDialog dlg(&main_, std::string(300, 'x'));
    dlg.show();
    control<QPushButton>(&dlg, title_dialog::kOk)->click();
    ASSERT_TRUE(dlg.new_title().has_value());
    EXPECT_EQ(dlg.new_title()->size(), 254u);
}

// ---------------------------------------------------------------- ASPI window

TEST_F(SmallDialogs, AspiWindowLinksOpenHelpAndStayOpen) {
    AspiWindow w(&main_);
    EXPECT_EQ(w.objectName(), "dialog188");
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    w.show();
    QTest::mouseClick(control<LinkLabel>(&w, aspi_window::kHelpLink), Qt::LeftButton);
    QTest::mouseClick(control<LinkLabel>(&w, aspi_window::kGuideLink), Qt::LeftButton);
    EXPECT_EQ(rec_.opened,
              (std::vector<std::string>{maker_web_address() + "aspi.html", maker_web_address() + "setup.html"}));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(control<LinkLabel>(&w, aspi_window::kHelpLink)->font().underline());

    QTest::keyClick(&w, Qt::Key_Return);  // Enter does nothing
    EXPECT_TRUE(w.isVisible());
    control<QPushButton>(&w, aspi_window::kClose)->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(SmallDialogs, AspiWindowClosesWithEscape) {
    AspiWindow w(nullptr);  // during the main window's set-up
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// ---------------------------------------------------------------- wait window

TEST_F(SmallDialogs, WaitWindowButtonCancelsTheLookup) {
    // Click and Enter both press the button.
    for (bool by_key : {false, true}) {
        auto wait = std::make_shared<LookupWait>();
        test::when_modal([by_key](QWidget* w) {
            ASSERT_EQ(w, current_wait_window());
            EXPECT_EQ(w->objectName(), "dialog194");
            EXPECT_EQ(control_text(w, wait_window::kCancel).toStdString(), entry(50));
            EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
            if (by_key) {
                QTest::keyClick(w, Qt::Key_Return);
            } else {
                control<QPushButton>(w, wait_window::kCancel)->click();
            }
        });
        run_wait_window(wait);
        EXPECT_TRUE(wait->cancel.load()) << by_key;
        EXPECT_EQ(current_wait_window(), nullptr);
    }
}

TEST_F(SmallDialogs, WaitWindowEscapeClosesWithoutCancelling) {
    auto wait = std::make_shared<LookupWait>();
    test::when_modal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    run_wait_window(wait);
    EXPECT_FALSE(wait->cancel.load());
}

TEST_F(SmallDialogs, WaitWindowIsClosedByTheLookupThread) {
    auto wait = std::make_shared<LookupWait>();
    std::thread lookup;
    test::when_modal([&](QWidget* w) {
        ASSERT_NE(w, nullptr);
        lookup = std::thread([wait] { close_wait_window(wait); });
    });
    run_wait_window(wait);
    lookup.join();
    EXPECT_FALSE(wait->cancel.load());
    EXPECT_EQ(current_wait_window(), nullptr);
    // A late second close is harmless.
    close_wait_window(wait);
}

TEST_F(SmallDialogs, WaitWindowNeverOpensForALookupAlreadyDone) {
    auto wait = std::make_shared<LookupWait>();
    close_wait_window(wait);  // the lookup ended before the window could open
    bool opened = false;
    test::when_modal([&opened](QWidget* w) {
        opened = w != nullptr;
        if (w) {
            QTest::keyClick(w, Qt::Key_Escape);
        }
    });
    run_wait_window(wait);  // returns at once
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace quillon
