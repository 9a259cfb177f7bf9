// Texts that fit their controls: every label, check box and radio button of
// the dialogs shows its whole text in English and in French, drop-down lists
// show their longest entry, the burner's message list its widest message,
// the track list its number column, and the status bar a long error whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

#include "app/configuration_dialog.h"
#include "app/main_window.h"
#include "app/resource_ids.h"
#include "app/track_list.h"
#include "burn/ui/burner_dialog.h"
#include "core/app_paths.h"
#include "core/language.h"
#include "rip/ui/compression_dialog.h"
#include "tests/app/test_dialogs_support.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/text_fit.h"

namespace quillon {
namespace {

// Saves a picture of `w` into $QUILLON_TEST_SHOTS (when set), for a look by eye.
void keep_picture(QWidget* w, const QString& name) {
    const char* dir = std::getenv("QUILLON_TEST_SHOTS");
    if (!dir || !*dir) return;
    w->show();
    QApplication::processEvents();
    w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The pixels a control's text may use, measured as the style lays it out.
int room_of(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const bool radio = qobject_cast<const QRadioButton*>(b) != nullptr;
        return b->style()
            ->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b)
            .width();
    }
    auto* l = qobject_cast<const QLabel*>(w);
    return l->contentsRect().width() - std::max(0, l->indent());
}

// Whether the whole text of a label, check box or radio button shows.
testing::AssertionResult shows_whole(const QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    const QFontMetrics fm(w->font());
    const int room = room_of(w);
    auto* l = qobject_cast<const QLabel*>(w);
    if (l && l->wordWrap() && fm.height() * 2 <= l->contentsRect().height()) {
        const QRect r = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text);
        if (r.width() <= room && r.height() <= l->contentsRect().height()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << '"' << text.toStdString() << "\" needs " << r.width() << 'x'
                                           << r.height() << " in " << room << 'x' << l->contentsRect().height();
    }
    const int advance = fm.horizontalAdvance(text);
    if (advance <= room) return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << text.toStdString() << "\" (" << w->objectName().toStdString()
                                       << ") needs " << advance << " pixels, has " << room;
}

// Every text control of `dlg`, and every entry of its drop-down lists.
void expect_all_texts_whole(QWidget* dlg, const char* language) {
    SCOPED_TRACE(std::string(language) + " " + dlg->objectName().toStdString());
    int checked = 0;
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        auto* l = qobject_cast<QLabel*>(w);
        const bool text_control = (l && l->pixmap().isNull() && !l->text().isEmpty()) ||
                                  qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        if (!text_control) continue;
        ++checked;
        EXPECT_TRUE(shows_whole(w));
        EXPECT_GE(QFontInfo(w->font()).pixelSize(), kSmallestTextPixels) << w->objectName().toStdString();
    }
    EXPECT_GT(checked, 0);
    for (QComboBox* cb : dlg->findChildren<QComboBox*>()) {
        QStyleOptionComboBox opt;
        opt.initFrom(cb);
        const int field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb).width();
        const QFontMetrics fm(cb->font());
        for (int i = 0; i < cb->count(); ++i) {
            const int advance = fm.horizontalAdvance(cb->itemText(i));
            EXPECT_LE(advance, cb->view()->minimumWidth()) << cb->itemText(i).toStdString();
            // The closed box shows each entry whole, as long as it could grow.
            if (free_room_right(cb) > 0) {
                EXPECT_LE(advance, field) << cb->itemText(i).toStdString();
            }
        }
    }
}

class TextFitTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        test::make_language_app_folder();
        make_app_paths();
        clear_language_table();
        const std::string file = std::string(QUILLON_SOURCE_DIR "/data/Lang/") + GetParam();
        ASSERT_TRUE(load_language_file(file)) << file;
    }
    void TearDown() override { clear_language_table(); }
    test::UiRecorder rec_;
};

TEST_P(TextFitTest, CompressionDialogPagesShowEveryTextAndEntry) {
    // The longest FLAC entry is the current one.
    const auto dialog = make_compression_dialog();
    QDialog& d = *dialog;
    d.show();
    QApplication::processEvents();
    auto* level = control<QComboBox>(&d, compression_dialog::kFlacLevel);
    ASSERT_NE(level, nullptr);
    level->setCurrentText(QStringLiteral("Level 5 (Recommanded)"));
    expect_all_texts_whole(&d, GetParam());
    for (int page : {compression_dialog::kOggPage, compression_dialog::kFlacPage}) {
        auto* p = d.findChild<QDialog*>(QStringLiteral("dialog%1").arg(page));
        ASSERT_NE(p, nullptr);
        p->setVisible(true);
        keep_picture(p, QStringLiteral("compression%1_%2").arg(page).arg(QString::fromUtf8(GetParam())));
    }
}

TEST_P(TextFitTest, ConfigurationDialogShowsEveryText) {
    QWidget main;
    ConfigurationDialog d(&main);
    expect_all_texts_whole(&d, GetParam());
    auto* lookup = control<QCheckBox>(&d, configuration_dialog::kAutoLookup);
    ASSERT_NE(lookup, nullptr);
    EXPECT_FALSE(lookup->text().isEmpty());
    EXPECT_TRUE(shows_whole(lookup));
    keep_picture(&d, QStringLiteral("configuration_%1").arg(QString::fromUtf8(GetParam())));
}

TEST_P(TextFitTest, BurnerShowsTextsAndItsWidestMessageWhole) {
    burn::BurnerDialog d(nullptr);
    expect_all_texts_whole(&d, GetParam());
    auto* messages = control<QTreeWidget>(&d, burn::burner_ctl::kMessages);
    ASSERT_NE(messages, nullptr);
    const QString long_message = QStringLiteral(
        "The drive refused the cue sheet: ILLEGAL REQUEST, INVALID FIELD IN PARAMETER LIST (5/26/00), nothing was written");
    d.add_message(QStringLiteral("short"), burn::MessageIcon::step_done);
    d.add_message(long_message, burn::MessageIcon::error);
    d.show();
    QApplication::processEvents();
    // The message goes on over more lines inside the list's width.
    EXPECT_LE(messages->columnWidth(0), messages->viewport()->width());
    QTreeWidgetItem* item = messages->topLevelItem(messages->topLevelItemCount() - 1);
    ASSERT_NE(item, nullptr);
    const QRect row = messages->visualItemRect(item);
    const int text_width = messages->columnWidth(0) - messages->iconSize().width() - 12;
    const QRect needed = QFontMetrics(messages->font())
                             .boundingRect(QRect(0, 0, text_width, 100000), Qt::TextWordWrap, long_message);
    EXPECT_GE(row.height(), needed.height()) << row.height();
    EXPECT_GT(needed.height(), QFontMetrics(messages->font()).height());  // the case needs more than one line
    keep_picture(&d, QStringLiteral("burner_%1").arg(QString::fromUtf8(GetParam())));
}

TEST_P(TextFitTest, TrackListNumberColumnShowsItsHeaderAndNumbers) {
    TrackListView list;
    list.resize(395, 315);
    list.track_model()->set_header_texts({QString(), QString::fromStdString(language_text(lang::kHeaderTrack)),
                                          QStringLiteral("Title"), QStringLiteral("Duration"), QStringLiteral("Progress")});
    const int total = list.header()->length();
    list.fit_number_column();
    const int number = list.header()->sectionSize(1);
    const int margin = list.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list.header());
    const QString header = QString::fromStdString(language_text(lang::kHeaderTrack));
    EXPECT_LE(QFontMetrics(list.header()->font()).horizontalAdvance(header) + 2 * margin, number)
        << header.toStdString();
    EXPECT_LE(QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("00-")) + 4, number);
    EXPECT_EQ(list.header()->length(), total);  // the title column gave the room
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values("VEL_English.lng", "VEL_Francais.lng"),
                         [](const auto& info) {
                             return std::string(info.param).substr(4, std::string(info.param).find('.') - 4);
                         });

// The status bar: a long error in part 1 takes the room of the other parts
// while it shows, and a later short text gives the parts their places back.
TEST(StatusBarFit, LongErrorShowsWholeAndShortTextRestoresTheParts) {
    QWidget client;
    client.resize(640, 40);
    StatusBar bar(&client);
    bar.setGeometry(0, 0, 640, 22);
    bar.set_parts(640);
    bar.set_text(0, QStringLiteral("Quillon - Tembrel"));
    bar.set_text(2, QStringLiteral("02:09.00"));
    const QList<QLabel*> parts = bar.findChildren<QLabel*>();
    ASSERT_EQ(parts.size(), 3);
    const auto fits = [&](QLabel* part) {
        return part->fontMetrics().horizontalAdvance(part->text()) + part->indent() <= part->contentsRect().width();
    };

    const QString error = QStringLiteral(
        "CDDB: the server named an entry that is not in its category list (rock/ab12cd34)");
    bar.set_text(1, error);
    EXPECT_TRUE(fits(parts[1])) << parts[1]->width();
    EXPECT_FALSE(parts[0]->isVisibleTo(&bar));

    // Short texts: every part back at its edge, and an empty text (a later
    // successful lookup) too.
    for (const QString& text : {QStringLiteral("E924E45"), QString()}) {
        bar.set_text(1, text);
        bar.layout()->activate();
        EXPECT_TRUE(parts[0]->isVisibleTo(&bar));
        EXPECT_TRUE(parts[2]->isVisibleTo(&bar));
        EXPECT_NEAR(parts[0]->geometry().right() + 1, 640 - 260, 2);
        EXPECT_NEAR(parts[1]->geometry().right() + 1, 640 - 110, 2);
        EXPECT_TRUE(fits(parts[0]));
        EXPECT_TRUE(fits(parts[2]));
    }
}

// The toolkit's fitting: a smaller font first, growing only into free room,
// and the full font back for a shorter text.
TEST(ToolkitTextFit, ShrinksThenGrowsIntoFreeRoomOnlyAndRestoresTheFont) {
    test::make_language_app_folder();
    constexpr DialogControl rows[] = {
        {1, ControlKind::CheckBox, 4, 4, 60, 10, "short"},
        {2, ControlKind::Label, 4, 20, 40, 8, "a label", kNoWrap},
        {3, ControlKind::Edit, 80, 18, 40, 12, ""},
        {4, ControlKind::CheckBox, 4, 36, 40, 10, "x"},
    };
    QDialog dlg;
    build_dialog(&dlg, DialogTable{130, 60, kTitleBar, rows}, QStringLiteral("t"), 900);
    auto* box = control<QCheckBox>(&dlg, 1);
    const int full = QFontInfo(box->font()).pixelSize();
    const int box_width = box->width();

    // A little too long: a smaller font.
    set_control_text(&dlg, 1, QStringLiteral("short but some more"));
    EXPECT_TRUE(shows_whole(box));
    EXPECT_LE(QFontInfo(box->font()).pixelSize(), full);
    // Far too long: the box grows to the dialog's edge, no further.
    set_control_text(&dlg, 1, QStringLiteral("a text that is far too long for sixty units"));
    EXPECT_GT(box->width(), box_width);
    EXPECT_LE(box->geometry().right(), client_area(&dlg)->width());
    // Back to a short text: the full font again.
    set_control_text(&dlg, 1, QStringLiteral("short"));
    EXPECT_EQ(QFontInfo(box->font()).pixelSize(), full);

    // A label with a field beside it never grows over the field.
    auto* label = control<QLabel>(&dlg, 2);
    set_control_text(&dlg, 2, QStringLiteral("a label far too long for its forty units of width"));
    EXPECT_LT(label->geometry().right(), control<QWidget>(&dlg, 3)->geometry().left());
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), kSmallestTextPixels);
}

}  // namespace
}  // namespace quillon
