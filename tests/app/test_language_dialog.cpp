// The language dialog (230): the selection it opens with, what OK and Cancel
// store, and the notice of entry 148 outside start-up only.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "toolkit/dialog_builder.h"
#include "app/language_dialog.h"
#include "tests/app/test_dialogs_support.h"

namespace quillon {
namespace {

using namespace language_dialog;

// Each test starts from a fresh application folder, an empty registry and the start-up flag off,
// so the dialog opens with no stored "Langue" value and OK shows the notice unless a test turns
// the flag on.
class LanguageDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::make_language_app_folder();
        test::clear_registry();
        set_startup_language_flag(false);
    }
    void TearDown() override {
        // Turning the flag off again keeps a test that set it to true from changing the next test.
        set_startup_language_flag(false);
        clear_language_table();
    }

    // Gives nullopt when nothing is stored under "Langue", which is the case the Cancel checks
    // compare against.
    static std::optional<std::string> langue() { return registry::read_value(kRegistryKey, "Langue"); }

    // Collects the id of every checked choice in the order of kChoices; one exclusive group means
    // a correct dialog yields exactly one id.
    static std::vector<int> checked_buttons(LanguageDialog& dlg) {
        std::vector<int> ids;
        for (const Choice& c : kChoices) {
            if (control<QRadioButton>(&dlg, c.button)->isChecked()) {
                ids.push_back(c.button);
            }
        }
        return ids;
    }

    test::UiRecorder rec_;
};

TEST_F(LanguageDialogTest, OpensWithTheStoredLanguageElseEnglish) {
    struct Case {
        std::optional<std::string> stored;
        int button;
    };
    // No value, an empty one, "8" and "66" all open on 1068, the English button.
    const Case cases[] = {
        {std::nullopt, 1068}, {"0", 1067}, {"3", 1070}, {"4", 1094}, {"6", 1071},
        {"7", 1072},          {"8", 1068}, {"", 1068},  {"66", 1068},
    };
    for (const Case& c : cases) {
        // Clearing the registry per case keeps an earlier case's stored value from deciding this
        // one.
        test::clear_registry();
        if (c.stored) {
            registry::write_value(kRegistryKey, "Langue", *c.stored);
        }
        LanguageDialog dlg;
        // The streamed value names the failing case, with "(none)" for no stored value.
        EXPECT_EQ(checked_buttons(dlg), std::vector<int>{c.button}) << c.stored.value_or("(none)");
    }
}

TEST_F(LanguageDialogTest, ResourceLayoutAndOneExclusiveGroup) {
    LanguageDialog dlg;
    EXPECT_EQ(dlg.objectName(), "dialog230");
    EXPECT_EQ(dlg.windowTitle(), "Quillon - Language");
    // The texts are the dialog's own, whatever the language table holds.
    EXPECT_EQ(control_text(&dlg, 1094), QString::fromUtf8("Português"));
    EXPECT_EQ(control_text(&dlg, kOk), "OK");
    EXPECT_TRUE(control<QPushButton>(&dlg, kOk)->isDefault());
    dlg.show();
    for (const Choice& c : kChoices) {
        control<QRadioButton>(&dlg, c.button)->click();
        EXPECT_EQ(checked_buttons(dlg), std::vector<int>{c.button});
        EXPECT_EQ(dlg.selected_value(), c.value);
    }
}

TEST_F(LanguageDialogTest, OkStoresTheChoiceAndShowsTheNoticeOutsideStartUp) {
    QWidget main;
    main.setEnabled(false);
    // The callback acts on the dialog once it runs modal: 1071 is the choice stored as "6".
    test::when_modal([](QWidget* w) {
        control<QRadioButton>(w, 1071)->click();
        control<QPushButton>(w, kOk)->click();
    });
    run_language_dialog(&main);
    EXPECT_EQ(langue(), "6");
    ASSERT_EQ(rec_.boxes.size(), 1u);
    EXPECT_EQ(rec_.boxes[0].text, test::entry(148));
    EXPECT_EQ(rec_.boxes[0].caption, "Quillon");
    EXPECT_EQ(rec_.boxes[0].icon, ui::Icon::Information);
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(LanguageDialogTest, OkAtStartUpStoresWithoutNotice) {
    set_startup_language_flag(true);
    // Return presses the default OK button; with nothing clicked, the stored value is English, the
    // opening selection when nothing is stored.
    test::when_modal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
    run_language_dialog(nullptr);
    EXPECT_EQ(langue(), "1");  // English, selected at opening
    EXPECT_TRUE(rec_.boxes.empty());
}

TEST_F(LanguageDialogTest, CancelEscapeAndCloseStoreNothing) {
    // "9" matches none of the cases above, so any store by a closing would show in the check
    // below.
    registry::write_value(kRegistryKey, "Langue", "9");
    const std::function<void(QWidget*)> closings[] = {
        [](QWidget* w) { control<QPushButton>(w, kCancel)->click(); },
        [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](QWidget* w) { w->close(); },
    };
    for (const auto& close : closings) {
        QWidget main;
        main.setEnabled(false);
        test::when_modal([&close](QWidget* w) {
            // Changing the selection first means a closing that stored anyway would leave "0"
            // instead of "9".
            control<QRadioButton>(w, 1067)->click();
            close(w);
        });
        run_language_dialog(&main);
        EXPECT_EQ(langue(), "9");
        EXPECT_TRUE(main.isEnabled());
    }
    // Checked once after all three closings: none of them may show the notice.
    EXPECT_TRUE(rec_.boxes.empty());
}

}  // namespace
}  // namespace quillon
