// The main window's set-up, its status bar, the track list's double click and
// pop-up menu, the state without a drive-access manager, and the two ways of
// closing it.
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <future>

#include "core/settings.h"
#include "toolkit/dialog_builder.h"
#include "app/main_window_bridge.h"
#include "toolkit/pictures.h"
#include "app/resource_ids.h"
#include "app/startup.h"
#include "tests/app/test_main_window_support.h"

namespace quillon::test {
namespace {

QString e(int n) { return QStringLiteral("E%1").arg(n); }

QImage icon_image(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

TEST_F(MainWindowTest, SetUpGivesMenusLabelsAndTooltipsTheirLanguageEntries) {
    MainWindow& w = open_window();
    EXPECT_EQ(w.objectName(), "dialog101");
    EXPECT_EQ(w.windowTitle(), "Quillon V1.9");

    const QList<QAction*> titles = w.menu_bar()->actions();
    ASSERT_EQ(titles.size(), 5);
    const int title_entries[] = {0, 2, 13, 17, 22};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(titles[i]->text(), e(title_entries[i])) << i;

    const std::pair<int, int> commands[] = {
        {40001, 1},  {40012, 3},  {40013, 4},  {40014, 5},  {40015, 6},  {40031, 7},   {40032, 8},
        {40016, 9},  {40035, 144}, {40036, 147}, {40008, 14}, {40009, 15}, {40002, 18}, {40028, 19},
        {40033, 20}, {40034, 21}, {40037, 153}, {40024, 23}, {40025, 24}, {40017, 25},
        {40011, 155}};
    for (auto [id, entry] : commands) {
        QAction* a = w.menu_action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->text(), e(entry)) << id;
    }

    const std::pair<int, int> labels[] = {{1129, 26}, {1130, 27}, {1131, 28}, {1132, 29}, {1133, 30}};
    for (auto [id, entry] : labels) EXPECT_EQ(control_text(&w, id), e(entry)) << id;

    const std::pair<int, int> tips[] = {{1500, 3},  {1501, 4},  {1023, 6},  {1502, 5},  {1005, 31},
                                        {1039, 32}, {1040, 33}, {1041, 19}, {1045, 9},  {1042, 15},
                                        {1043, 14}, {1047, 35}, {1044, 36}};
    for (auto [id, entry] : tips) {
        auto* b = control<QPushButton>(&w, id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->toolTip(), e(entry)) << id;
    }

    // Column headers: none, 41, 40, 39, 38.
    QAbstractItemModel* m = w.track_list()->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "");
    for (auto [column, entry] : {std::pair{1, 41}, {2, 40}, {3, 39}, {4, 38}})
        EXPECT_EQ(m->headerData(column, Qt::Horizontal).toString(), e(entry));
    // The player timer runs every second.
    EXPECT_TRUE(w.player_timer()->isActive());
    EXPECT_EQ(w.player_timer()->interval(), 1000);
}

TEST_F(MainWindowTest, SetUpLoadsIconsOutputMarkAndGenreList) {
    write_setting("COMPRESSION", "Select", "MP3");
    MainWindow& w = open_window();
    const std::pair<int, int> icons[] = {{1500, 111}, {1501, 126}, {1502, 154}, {1023, 123}, {1005, 141},
                                         {1039, 276}, {1040, 282}, {1041, 274}, {1042, 172}, {1043, 171},
                                         {1045, 275}, {1047, 198}, {1044, 277}, {1048, 278}, {1049, 279},
                                         {1050, 281}, {1051, 280}};
    for (auto [id, picture] : icons) {
        auto* b = control<QPushButton>(&w, id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_TRUE(b->text().isEmpty()) << id;
        EXPECT_TRUE(pictures::has(picture)) << "picture " << picture;
        EXPECT_EQ(icon_image(b->icon()), icon_image(pictures::icon(picture))) << id;
    }
    // MP3, marked in the menu.
    EXPECT_TRUE(w.menu_action(40033)->isChecked());
    EXPECT_FALSE(w.menu_action(40034)->isChecked());
    EXPECT_FALSE(w.menu_action(40037)->isChecked());

    auto* genres = control<QComboBox>(&w, 1021);
    ASSERT_NE(genres, nullptr);
    EXPECT_EQ(genres->count(), 148);
    EXPECT_EQ(genres->itemText(0), "Blues");
    EXPECT_EQ(genres->currentIndex(), 118);
}

// The genre list's first selection is only what it shows: a rip gets no
// genre until the user picks one (or a source names one); a new disc (the
// view cleared) starts again without one.
TEST_F(MainWindowTest, TheGenreCountsOnlyOncePicked) {
    MainWindow& w = open_window();
    auto* genres = control<QComboBox>(&w, 1021);
    ASSERT_NE(genres, nullptr);
    EXPECT_EQ(genres->currentIndex(), 118);
    EXPECT_EQ(w.bridge_ptr()->selected_genre(), std::nullopt);
    genres->setCurrentIndex(17);
    emit genres->activated(17);  // as the user's choice arrives
    EXPECT_EQ(w.bridge_ptr()->selected_genre(), std::optional<std::string>("Rock"));
    // Picking the entry shown first counts too.
    genres->setCurrentIndex(118);
    emit genres->activated(118);
    EXPECT_EQ(w.bridge_ptr()->selected_genre(), std::optional<std::string>("Rhythmic Soul"));
    w.clear_view();
    EXPECT_EQ(genres->currentIndex(), 118);
    EXPECT_EQ(w.bridge_ptr()->selected_genre(), std::nullopt);
}

TEST_F(MainWindowTest, SetUpReadsTheFirstDriveAndFillsStatusBarAndFields) {
    MainWindow& w = open_window();
    auto* drives = control<QComboBox>(&w, 1054);
    ASSERT_EQ(drives->count(), kDriveCount);
    EXPECT_EQ(drives->currentIndex(), 0);

    ASSERT_EQ(track_table().count(), 4);
    QAbstractItemModel* m = w.track_list()->model();
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->index(0, 1).data().toString(), "01-");
    EXPECT_EQ(m->index(0, 2).data().toString(), "E41 01");
    EXPECT_EQ(m->index(0, 3).data().toString(), "00:04.00");  // 300 frames
    EXPECT_EQ(m->index(3, 3).data().toString(), "00:10.00");  // 750 frames
    EXPECT_EQ(m->index(2, 4).data().toString(), "0%");
    EXPECT_FALSE(w.track_list()->background_shown());

    EXPECT_EQ(w.status(0), "Quillon - Tembrel");
    EXPECT_EQ(w.status(1), "E924E45");
    EXPECT_EQ(w.status(2), "E4400:30.00");  // lead-out 150 + 2100 frames
    EXPECT_EQ(control_text(&w, 1016), "E42");
    EXPECT_EQ(control_text(&w, 1017), "E42");
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(MainWindowTest, StatusBarPartsEndAt260And110FromTheRight) {
    MainWindow& w = open_window();
    StatusBar* bar = w.status_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "1");
    const int width = w.client()->width();
    EXPECT_EQ(bar->geometry().right() + 1, width);
    EXPECT_EQ(bar->geometry().bottom() + 1, w.client()->height());
    const QList<QLabel*> parts = bar->findChildren<QLabel*>();
    ASSERT_EQ(parts.size(), 3);
    bar->layout()->activate();
    EXPECT_NEAR(parts[0]->geometry().right() + 1, width - 260, 2);
    EXPECT_NEAR(parts[1]->geometry().right() + 1, width - 110, 2);
    EXPECT_NEAR(parts[2]->geometry().right() + 1, width, 2);
}

// The program runs with its skin (a style sheet). Controls made during set-up
// must still use the window's font, or "07-" no longer fits its column and the
// disc length runs off the status bar; the drop-down lists keep their arrow.
TEST_F(MainWindowTest, ShippedSkinKeepsTheWindowFontAndTheDropDownArrows) {
    ASSERT_TRUE(apply_skin(*qApp, QUILLON_SOURCE_DIR "/data/Skins/skin.msstyles"));
    struct Unskin {
        ~Unskin() { qApp->setStyleSheet(QString()); }
    } unskin;
    MainWindow& w = open_window();
    w.show();
    QApplication::processEvents();

    const int window_px = QFontInfo(w.font()).pixelSize();
    const auto px = [](const QWidget* c) { return QFontInfo(c->font()).pixelSize(); };
    TrackListView* list = w.track_list();
    EXPECT_EQ(px(list), window_px);
    EXPECT_EQ(px(list->header()), window_px);
    const QList<QLabel*> parts = w.status_bar()->findChildren<QLabel*>();
    ASSERT_EQ(parts.size(), 3);
    for (QLabel* part : parts) EXPECT_EQ(px(part), window_px);

    // Column 1 draws its number between 2-pixel margins.
    EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("00-")),
              list->header()->sectionSize(1) - 4);
    const QString length = QStringLiteral("Length : 02:09.00");
    EXPECT_LE(parts[2]->fontMetrics().horizontalAdvance(length) + parts[2]->indent(),
              parts[2]->contentsRect().width());

    for (int id : {1054, 1021}) {
        auto* combo = control<QComboBox>(&w, id);
        ASSERT_NE(combo, nullptr);
        const QImage img = combo->grab().toImage();
        int dark = 0;
        for (int x = img.width() - 16; x < img.width() - 2; ++x)
            for (int y = 2; y < img.height() - 2; ++y) dark += QColor(img.pixel(x, y)).lightness() < 128;
        EXPECT_GT(dark, 4) << "no arrow on " << id;
    }
}

// Every shipped translation of the five field labels fits its label, if need
// be in a smaller font ("Meghajto:" and "Laufwerk:" are wider than "Device :").
TEST_F(MainWindowTest, FieldLabelsOfEveryShippedLanguageFitTheirLabels) {
    const std::string ours = WindowTestFiles::get().app_folder + "Lang/VEL_English.lng";
    struct Restore {
        std::string path;
        ~Restore() {
            std::ofstream lang(path);
            for (int i = 0; i < 156; ++i) lang << "E" << i << "\n";
        }
    } restore{ours};
    int languages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUILLON_SOURCE_DIR "/data/Lang")) {
        if (entry.path().extension() != ".lng") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++languages;
        std::filesystem::copy_file(entry.path(), ours, std::filesystem::copy_options::overwrite_existing);
        clear_language_table();
        MainWindow& w = open_window();
        for (int id : {1129, 1130, 1131, 1132, 1133}) {
            auto* label = control<QLabel>(&w, id);
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->text().isEmpty()) << id;
            // The text ends a few pixels before the field beside it.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()) + kLabelGapPixels,
                      label->contentsRect().width())
                << id << " " << label->text().toStdString();
            EXPECT_GE(QFontInfo(label->font()).pixelSize(), 7) << id;
        }
        window.reset();
    }
    EXPECT_EQ(languages, 8);
}

TEST_F(MainWindowTest, MenuPicturesOnlyAboveClassSevenAndRipCommandsShareOne) {
    MainWindow& w = open_window();
    // Linux classifies as 0: no pictures at set-up.
    EXPECT_TRUE(w.menu_action(40014)->icon().isNull());
    w.apply_menu_pictures(7);
    EXPECT_TRUE(w.menu_action(40025)->icon().isNull());
    w.apply_menu_pictures(8);
    for (int id : {40025, 40017, 40002, 40008, 40009, 40001, 40012, 40013, 40032, 40014, 40015, 40031, 40035, 40028})
        EXPECT_FALSE(w.menu_action(id)->icon().isNull()) << id;
    const QImage rip = icon_image(w.menu_action(40014)->icon());
    EXPECT_EQ(icon_image(w.menu_action(40015)->icon()), rip);
    EXPECT_EQ(icon_image(w.menu_action(40031)->icon()), rip);
    EXPECT_NE(icon_image(w.menu_action(40032)->icon()), rip);
}

// Set-up step 15: a manager shipped as "wnaspi32.dl_" in the current folder
// gets its library name, unless a library of that name is there already.
TEST_F(MainWindowTest, ShippedManagerFileIsActivatedWithoutReplacingOne) {
    const std::filesystem::path dir = std::filesystem::current_path();
    const auto shipped = dir / "wnaspi32.dl_";
    const auto active = dir / "libwnaspi32.so";
    std::ofstream(shipped) << "first";
    open_window();
    EXPECT_FALSE(std::filesystem::exists(shipped));
    ASSERT_TRUE(std::filesystem::exists(active));
    window.reset();

    std::ofstream(shipped) << "second";
    open_window();
    EXPECT_TRUE(std::filesystem::exists(shipped));
    std::ifstream in(active);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "first");
    std::filesystem::remove(shipped);
    std::filesystem::remove(active);
}

TEST_F(MainWindowTest, EmptyDriveShowsTheBackgroundPicture) {
    MainWindow& w = open_window();
    choose_drive(kDriveEmpty);
    EXPECT_EQ(track_table().count(), 0);
    EXPECT_EQ(w.track_list()->model()->rowCount(), 0);
    EXPECT_TRUE(w.track_list()->background_shown());
    EXPECT_TRUE(w.track_list()->has_background_image());
}

TEST_F(MainWindowTest, WithoutTheManagerDriveCommandsAreDisabledAndTheAspiWindowShown) {
    dynlib::set_override("WNASPI32.DLL", "/nonexistent/libwnaspi32.so");
    MainWindow& w = open_window();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "Error FS 002");
    EXPECT_EQ(rec.dialogs, std::vector<std::string>{"dialog188"});
    for (int id : {1502, 1500, 1501, 1039, 1023, 1040, 1041, 1045, 1044, 1048, 1049, 1051, 1050})
        EXPECT_FALSE(control<QWidget>(&w, id)->isEnabled()) << id;
    for (int id : {40002, 40012, 40013, 40016, 40014, 40015}) EXPECT_FALSE(w.menu_action(id)->isEnabled()) << id;
    // Untouched: Stop, the selection buttons, the output folder.
    for (int id : {1005, 1042, 1043, 1047}) EXPECT_TRUE(control<QWidget>(&w, id)->isEnabled()) << id;
    EXPECT_EQ(control<QComboBox>(&w, 1054)->count(), 0);
    EXPECT_EQ(track_table().count(), 0);
}

// The focused row becomes the current track; only a selected row flips its mark.
TEST_F(MainWindowTest, DoubleClickFlipsTheMarkOfTheFocusedRowOnlyWhenSelected) {
    MainWindow& w = open_window();
    TrackListView* list = w.track_list();
    QItemSelectionModel* sel = list->selectionModel();

    // Focused and selected: flips, twice back.
    list->setCurrentIndex(list->model()->index(2, 0));
    ASSERT_TRUE(list->row_selected(2));
    w.track_double_clicked();
    EXPECT_EQ(player_state().current_track.load(), 2);
    EXPECT_EQ(track_table().track(2).selected.load(), 0);
    w.track_double_clicked();
    EXPECT_EQ(track_table().track(2).selected.load(), 1);

    // Focused but not selected: the current track moves, the mark stays.
    sel->clearSelection();
    sel->setCurrentIndex(list->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    ASSERT_FALSE(list->row_selected(1));
    w.track_double_clicked();
    EXPECT_EQ(player_state().current_track.load(), 1);
    EXPECT_EQ(track_table().track(1).selected.load(), 1);

    // A real double click on a row's area goes the same way.
    w.show();
    const QPoint at = list->visualRect(list->model()->index(3, 2)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dbl);
    EXPECT_EQ(player_state().current_track.load(), 3);
    EXPECT_EQ(track_table().track(3).selected.load(), 0);
}

// The toolkit's own buttons speak the chosen language.
TEST(ToolkitTranslation, LoadsTheLanguageOfTheToolkitTexts) {
    ASSERT_TRUE(install_toolkit_translation("de"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
    ASSERT_TRUE(install_toolkit_translation("fr"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Annuler");
    // English has nothing to load and leaves the toolkit's own texts.
    install_toolkit_translation("en");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST_F(MainWindowTest, SpaceFlipsTheMarkOfTheFocusedRow) {
    MainWindow& w = open_window();
    ASSERT_GT(track_table().count(), 2);
    w.show();
    TrackListView* list = w.track_list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(2, 0));
    const uint8_t before = track_table().track(2).selected.load();
    const uint8_t neighbour = track_table().track(1).selected.load();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(list, &space);
    EXPECT_EQ(track_table().track(2).selected.load(), before == 1 ? 0 : 1);
    QApplication::sendEvent(list, &space);
    EXPECT_EQ(track_table().track(2).selected.load(), before);
    EXPECT_EQ(track_table().track(1).selected.load(), neighbour);
}

TEST_F(MainWindowTest, TrackMenuOnlyWithTheFocusOnTheList) {
    MainWindow& w = open_window();
    w.show();
    QApplication::setActiveWindow(&w);
    auto* artist = control<QLineEdit>(&w, 1016);
    artist->setFocus();
    QApplication::processEvents();
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(5, 5), w.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&w, &outside);
    EXPECT_TRUE(rec.popups.empty());

    w.track_list()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w.track_list());
    // Outside the list there is no menu, even with the focus on the list.
    QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, QPoint(5, 5), w.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&w, &elsewhere);
    EXPECT_TRUE(rec.popups.empty());
    const QPoint centre = w.track_list()->geometry().center();
    QContextMenuEvent inside(QContextMenuEvent::Mouse, centre, w.mapToGlobal(centre));
    QApplication::sendEvent(&w, &inside);
    ASSERT_EQ(rec.popups.size(), 1u);
    EXPECT_EQ(rec.popups[0], (QStringList{e(150), e(151)}));
    EXPECT_EQ(rec.popup_default, "40019");

    // Its commands come back to the window: 40019 opens the title dialog
    // for the focused row.
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(1, 0));
    rec.choose_popup = "40019";
    EXPECT_TRUE(w.show_track_menu(QPoint(5, 5)));
    EXPECT_EQ(rec.dialogs, std::vector<std::string>{"dialog113"});
    EXPECT_EQ(player_state().current_track.load(), 1);
    EXPECT_TRUE(w.isEnabled());
}

TEST_F(MainWindowTest, TitleCommandRenamesTheFocusedTrackAndStoresTheRecord) {
    int stored = 0;
    main_window_targets().cddb_save_custom_record = [&] { ++stored; };
    set_dialog_runner([this](QDialog& d) {
        rec.dialogs.push_back(d.objectName().toStdString());
        control<QLineEdit>(&d, 1023)->setText(QStringLiteral("AC/DC: Live?"));
        control<QPushButton>(&d, 1)->click();
        return d.result();
    });
    MainWindow& w = open_window();
    w.dispatch_command(40019);  // no focused row: nothing
    EXPECT_TRUE(rec.dialogs.empty());

    w.track_list()->setCurrentIndex(w.track_list()->model()->index(1, 0));
    std::vector<int> redrawn;
    QObject::connect(w.track_list()->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&) { redrawn.push_back(a.row()); });
    w.dispatch_command(40019);
    EXPECT_EQ(rec.dialogs, std::vector<std::string>{"dialog113"});
    EXPECT_EQ(track_table().track(1).title, "AC/DC: Live?");
    EXPECT_EQ(w.track_list()->model()->index(1, 2).data().toString(), "AC/DC: Live?");
    EXPECT_EQ(redrawn, std::vector<int>{1});
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(w.isEnabled());
}

TEST_F(MainWindowTest, CloseBoxStopsPlayingAndStoresTheCustomRecordQuitDoesNot) {
    int stored = 0;
    main_window_targets().cddb_save_custom_record = [&] { ++stored; };

    MainWindow& w = open_window();
    w.track_list()->setCurrentIndex(w.track_list()->model()->index(0, 0));
    w.dispatch_command(1044);
    ASSERT_TRUE(player_state().playing.load());
    transport->clear();
    w.show();
    w.close();  // the close box
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(player_state().playing.load());
    EXPECT_EQ(transport->sent(op::kStopPlayScan).size(), 1u);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), 0);
    window.reset();

    MainWindow& again = open_window();
    again.show();
    again.dispatch_command(40001);
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(again.isVisible());
    window.reset();

    // Escape is the dialog's cancel.
    MainWindow& third = open_window();
    third.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&third, &escape);
    EXPECT_EQ(stored, 2);
    EXPECT_FALSE(third.isVisible());
}

TEST_F(MainWindowTest, ClosingWhileARipRunsEndsTheJobWithoutACrash) {
    MainWindow& w = open_window();
    choose_drive(kDriveSlow);  // 1x: two 8-second tracks
    ASSERT_EQ(track_table().count(), 2);
    w.dispatch_command(1023);
    ASSERT_TRUE(wait_until([&] { return !control<QWidget>(&w, 1500)->isEnabled(); }));
    EXPECT_TRUE(w.job_running());
    std::shared_ptr<WindowBridge> bridge = w.bridge_ptr();
    w.show();
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(bridge->running_jobs().load(), 0);
    window.reset();
    // Nothing of the window is reached any more; the second track was not ripped.
    EXPECT_FALSE(bridge->attached());
    EXPECT_EQ(track_table().track(1).selected.load(), 1);
}


// A job reads a track's title on the user-interface thread, where the title
// dialog and the CDDB lookup change it, never from the table on its own thread.
TEST_F(MainWindowTest, AJobReadsTitlesOnTheUserInterfaceThread) {
    open_window();
    ASSERT_GT(track_table().count(), 0);
    track_table().track(0).title = "Edited";
    std::shared_ptr<WindowBridge> bridge = window->bridge_ptr();
    auto worker = std::async(std::launch::async, [bridge] {
        RipWindow& rip = *bridge;
        return std::make_pair(rip.track_title(0), rip.track_title(999));
    });
    // The answer needs the user-interface thread: it comes only while events run.
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto titles = worker.get();
    EXPECT_EQ(titles.first, std::optional<std::string>("Edited"));
    EXPECT_EQ(titles.second, std::nullopt);
}

// Progress redraws from a job never wait for the user-interface thread, and
// a burst of them for one row becomes one redraw.
TEST_F(MainWindowTest, RowRedrawsFromAJobArePostedAndGathered) {
    MainWindow& w = open_window();
    ASSERT_GT(track_table().count(), 1);
    QSignalSpy changed(w.track_list()->track_model(), &QAbstractItemModel::dataChanged);
    std::shared_ptr<WindowBridge> bridge = window->bridge_ptr();
    auto worker = std::async(std::launch::async, [bridge] {
        RipWindow& rip = *bridge;
        for (int i = 0; i < 1000; ++i) rip.redraw_track_row(i % 2);
    });
    // Done without a single event run on this thread.
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(changed.count(), 0);
    QApplication::processEvents();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 1);
}

// A worker that outlives the window gets neutral answers at once, even while
// the user-interface thread is not running events (as when the program ends).
TEST_F(MainWindowTest, WorkerCallsAfterTheWindowIsGoneReturnAtOnce) {
    open_window();
    std::shared_ptr<WindowBridge> bridge = window->bridge_ptr();
    window.reset();
    ASSERT_FALSE(bridge->attached());

    auto worker = std::async(std::launch::async, [bridge] {
        RipWindow& rip = *bridge;
        DriveWindow& drive = *bridge;
        rip.set_status_text(StatusPart::tracks, "late");
        rip.redraw_track_row(0);
        rip.job_finished();
        drive.set_player_position(75);
        const bool neutral = rip.artist().empty() && rip.album().empty() && !rip.selected_genre() &&
                             rip.current_drive() == -1 && drive.player_range_maximum() == 0 &&
                             rip.message_box("t", "c", RipIcon::warning, RipButtons::ok_cancel) == RipAnswer::ok;
        return neutral;
    });
    const bool at_once = worker.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // A worker stuck on the user-interface thread is let go before failing.
    while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(at_once);
    EXPECT_TRUE(worker.get());
    EXPECT_TRUE(rec.boxes.empty());
}

}  // namespace
}  // namespace quillon::test
