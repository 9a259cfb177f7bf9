// The dialog builder: names, pixel rectangles, kinds, radio groups, keys.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "toolkit/dialog_builder.h"
#include "platform/ui/dialog_units.h"

namespace quillon {
namespace {

// Each row gives id, kind, x, y, width, height in dialog units, text and optional flags. The group
// box has id -1, so the loop below skips it. The two kGroupStart flags split the four radios into
// the pairs 1001-1002 and 1003-1004. kNumber and kSorted mark the edit and the list tested further
// down.
constexpr DialogControl kRows[] = {
    {-1, ControlKind::GroupBox, 4, 4, 120, 60, "Group"},
    {1001, ControlKind::Radio, 10, 14, 50, 10, "A", kGroupStart},
    {1002, ControlKind::Radio, 10, 26, 50, 10, "B"},
    {1003, ControlKind::Radio, 70, 14, 50, 10, "C", kGroupStart},
    {1004, ControlKind::Radio, 70, 26, 50, 10, "D"},
    {1010, ControlKind::Edit, 10, 40, 100, 12, "", kNumber},
    {1011, ControlKind::DropDownList, 130, 4, 60, 80, "", kSorted},
    {1012, ControlKind::CheckBox, 130, 30, 60, 10, "Check"},
    {1013, ControlKind::LinkLabel, 130, 44, 60, 8, "Link"},
    {2, ControlKind::Button, 80, 70, 50, 14, "Cancel"},
    {1, ControlKind::DefaultButton, 140, 70, 50, 14, "OK"},
};

// The 200 by 90 dialog units become the client area's size, which the first test compares in
// pixels.
constexpr DialogTable kTable{200, 90, kTitleBar, kRows};

TEST(DialogBuilder, NamesSizesAndPlacesEveryControl) {
    QDialog dlg;
    // build_dialog returns the client widget, and the number 777 shows up in the dialog's object
    // name as "dialog777".
    QWidget* client = build_dialog(&dlg, kTable, "Caption", 777);
    EXPECT_EQ(dlg.objectName(), "dialog777");
    EXPECT_EQ(dlg.windowTitle(), "Caption");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client_area(&dlg), client);
    // Both sides go through dialog_units_to_pixels on the same dialog, so the check holds whatever
    // unit size the conversion picks.
    EXPECT_EQ(client->size(), ui::dialog_units_to_pixels(QRect(0, 0, 200, 90), &dlg).size());

    for (const DialogControl& c : kRows) {
        if (c.id == -1) {
            continue;
        }
        // control<T> finds a control by id and type, giving nullptr for a wrong type or an unknown
        // id, as the checks after this loop show.
        QWidget* w = control<QWidget>(&dlg, c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->parentWidget(), client);
        const QRect px = ui::dialog_units_to_pixels(QRect(c.x, c.y, c.w, c.h), &dlg);
        EXPECT_EQ(w->pos(), px.topLeft()) << c.id;
        // A drop-down list's 80-unit height bounds its opened list, as the next test checks, so
        // only its position is compared here.
        if (c.kind != ControlKind::DropDownList) {
            EXPECT_EQ(w->size(), px.size()) << c.id;
        }
    }
    // Kinds map to the widgets the rest of the program expects.
    EXPECT_NE(control<QRadioButton>(&dlg, 1001), nullptr);
    EXPECT_NE(control<QLineEdit>(&dlg, 1010), nullptr);
    EXPECT_NE(control<QComboBox>(&dlg, 1011), nullptr);
    EXPECT_NE(control<QCheckBox>(&dlg, 1012), nullptr);
    EXPECT_NE(control<LinkLabel>(&dlg, 1013), nullptr);
    // Id 1001 is a radio button, so asking for it as a line edit yields null.
    EXPECT_EQ(control<QLineEdit>(&dlg, 1001), nullptr);  // wrong type
    EXPECT_EQ(control<QWidget>(&dlg, 4242), nullptr);    // no such id
    // Static rows have no name.
    for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A name of "-1" would mean the group box's id had been used as a name.
        EXPECT_NE(w->objectName(), "-1");
    }
}

// A drop-down list opens no taller than its resource rectangle, however many
// entries it holds (the genre list has 148).
TEST(DialogBuilder, DroppedListKeepsTheResourceHeight) {
    QDialog dlg;
    build_dialog(&dlg, kTable, "Caption", 777);
    auto* list = control<QComboBox>(&dlg, 1011);
    ASSERT_NE(list, nullptr);
    // The entries are zero-padded to three digits ("Genre 007"), and 148 of them are far more than
    // 80 units can show at once.
    for (int i = 0; i < 148; ++i) list->addItem(QString("Genre %1").arg(i, 3, 10, QChar('0')));
    dlg.show();
    list->showPopup();
    // Processing events lets the popup be laid out and shown before its height is read.
    QApplication::processEvents();
    // The popup is the window that holds the list view, so its height includes any frame around
    // the view.
    QWidget* popup = list->view()->window();
    const QRect px = ui::dialog_units_to_pixels(QRect(130, 4, 60, 80), &dlg);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_LE(popup->height(), px.height()) << "the list opens as tall as " << popup->height();
    list->hidePopup();
}

TEST(DialogBuilder, MenuBarSitsAboveTheClientArea) {
    QDialog dlg;
    auto* menu = new QMenuBar;
    menu->addMenu("File");
    QWidget* client = build_dialog(&dlg, kTable, "With menu", 778, menu);
    dlg.show();
    QApplication::processEvents();
    // The client area must start at or below the menu bar's bottom edge. Radio 1001's y in dialog
    // coordinates is then the client's offset plus its 14 units converted to pixels.
    EXPECT_GE(client->y(), menu->geometry().bottom());
    EXPECT_EQ(control<QWidget>(&dlg, 1001)->mapTo(&dlg, QPoint(0, 0)).y(),
              client->y() + ui::dialog_units_to_pixels(QRect(10, 14, 50, 10), &dlg).y());
}

TEST(DialogBuilder, RadioGroupsFollowGroupStartFlags) {
    QDialog dlg;
    build_dialog(&dlg, kTable, "Radios", 779);
    auto* a = control<QRadioButton>(&dlg, 1001);
    auto* b = control<QRadioButton>(&dlg, 1002);
    auto* c = control<QRadioButton>(&dlg, 1003);
    auto* d = control<QRadioButton>(&dlg, 1004);
    // Clicking C leaves A checked because they sit in different groups. B then unchecks only A,
    // and D unchecks only C.
    a->click();
    c->click();
    EXPECT_TRUE(a->isChecked());  // other group untouched
    EXPECT_TRUE(c->isChecked());
    b->click();
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(c->isChecked());
    d->click();
    EXPECT_FALSE(c->isChecked());
    EXPECT_TRUE(b->isChecked());
}

TEST(DialogBuilder, EnterPressesOnlyTheDefaultButton) {
    QDialog dlg;
    build_dialog(&dlg, kTable, "Keys", 780);
    auto* ok = control<QPushButton>(&dlg, 1);
    auto* cancel = control<QPushButton>(&dlg, 2);
    QSignalSpy ok_spy(ok, &QPushButton::clicked);
    QSignalSpy cancel_spy(cancel, &QPushButton::clicked);
    dlg.show();
    // With the focus on Cancel, Return still triggers the DefaultButton (id 1) and not the focused
    // button.
    cancel->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(ok_spy.count(), 1);
    EXPECT_EQ(cancel_spy.count(), 0);
}

TEST(DialogBuilder, NumberEditsTakeDigitsOnlyAndSortedListsSort) {
    QDialog dlg;
    build_dialog(&dlg, kTable, "Edits", 781);
    auto* e = control<QLineEdit>(&dlg, 1010);
    dlg.show();
    e->setFocus();
    // The kNumber edit drops the letter and the minus sign, leaving "123".
    QTest::keyClicks(e, "1a2-3");
    EXPECT_EQ(e->text(), "123");

    auto* list = control<QComboBox>(&dlg, 1011);
    for (const char* t : {"rock", "Blues", "jazz", "classical"}) {
        // The entries are added out of order, so the expected list shows that add_sorted places
        // each one alphabetically.
        add_sorted(list, t);
    }
    QStringList got;
    for (int i = 0; i < list->count(); ++i) {
        got << list->itemText(i);
    }
    EXPECT_EQ(got, (QStringList{"Blues", "classical", "jazz", "rock"}));
}

TEST(DialogBuilder, LinkLabelReportsClicksInsideOnly) {
    QDialog dlg;
    build_dialog(&dlg, kTable, "Links", 782);
    auto* link = control<LinkLabel>(&dlg, 1013);
    // set_link_style gives the underline and the bitmap cursor checked next.
    set_link_style(link);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::BitmapCursor);  // the link pointer, 187
    QSignalSpy spy(link, &LinkLabel::clicked);
    dlg.show();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    // Pressed inside, released outside: no click.
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
    // The release at (-20, -20) lies outside the label, so the count stays at the one earlier
    // click.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace quillon
