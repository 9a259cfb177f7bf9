#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <span>
#include <unistd.h>

#include "core/app_paths.h"
#include "core/help_pages.h"
#include "core/language.h"
#include "core/settings.h"
#include "toolkit/dialog_builder.h"
#include "app/main_window_bridge.h"
#include "app/main_window_tables.h"
#include "toolkit/pictures.h"
#include "toolkit/text_fit.h"
#include "app/resource_ids.h"
#include "app/track_list.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/player.h"
#include "drive/sg_access.h"
#include "drive/toc.h"
#include "platform/dynlib/dynlib.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/ui/ui.h"
#include "app/genre_list.h"
#include "rip/rip_job.h"

namespace quillon {

namespace {

using namespace main_tables;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString lang_q(int entry) { return qs(language_text(entry)); }

// Gives `root` and everything inside it the window's font. Controls made
// after the window was first polished do not pick it up by themselves while a
// skin (style sheet) is active; they would show the larger default font, and
// texts such as "07-" or the disc length would no longer fit their columns.
void use_window_font(QWidget* root, const QFont& font) {
    root->setFont(font);
    for (QWidget* child : root->findChildren<QWidget*>()) child->setFont(font);
}

// A field label whose text (a language entry) is wider than the label gets a
// smaller font, down to a readable floor, rather than losing its last letters;
// it keeps a small gap to the field beside it.
void fit_label_text(QLabel* label) {
    if (!label) return;
    constexpr int kSmallestPixels = 7;
    const int room = std::max(1, label->contentsRect().width() - kLabelGapPixels);
    QFont f = label->font();
    int pixels = QFontInfo(f).pixelSize();
    while (pixels > kSmallestPixels && QFontMetrics(f).horizontalAdvance(label->text()) > room) {
        f.setPixelSize(--pixels);
    }
    label->setFont(f);
}

// One part of the status bar: a text too long for its part ends in "..."
// instead of being cut through a letter; text() keeps the whole text.
class ElidingStatusLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(&p);
        const QRect r = contentsRect().adjusted(indent(), 0, 0, 0);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

// The track list, in pixels of the client area at 96 dpi.
constexpr QRect kTrackListRect(69, 183, 395, 315);
// Status bar part edges, from the client's right edge.
constexpr int kStatusPart0FromRight = 260;
constexpr int kStatusPart1FromRight = 110;
// Pixels between two parts of the status bar.
constexpr int kStatusGap = 2;
// The client width the status bar's parts were laid out for.
constexpr const char* kStatusClientWidth = "quillonClientWidth";
constexpr const char* kStatusTitle = "Quillon - Tembrel";
constexpr const char* kCaption = "Quillon V1.9";
// How long the window waits, at most, for a running job to end when it closes.
constexpr int kJobEndWaitMs = 10000;

// Icons at a size that suits the button: 32 pixels on the large buttons of
// the left column, 16 on the small ones, scaled with the screen's dpi.
void set_button_icon(QPushButton* b, int icon_id) {
    if (!b) return;
    b->setIcon(pictures::icon(icon_id));
    const int side = std::min(b->width(), b->height());
    const int logical = side >= 40 ? 32 : 16;
    const int scaled = logical * std::max(96, b->logicalDpiX()) / 96;
    b->setIconSize(QSize(scaled, scaled));
}

}  // namespace

std::atomic<uint8_t>& rip_stop_flag() {
    static std::atomic<uint8_t> flag{0};
    return flag;
}

// ---------------------------------------------------------------------------

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(idc::kStatusBar));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(kStatusGap);
    for (auto*& part : parts_) {
        part = new ElidingStatusLabel(this);
        part->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        part->setTextFormat(Qt::PlainText);
        part->setIndent(3);
        part->setMinimumWidth(1);
        layout->addWidget(part);
    }
}

void StatusBar::set_text(int part, const QString& text) {
    if (part < 0 || part >= 3) return;
    parts_[part]->setText(text);
    parts_[part]->setToolTip(text);
    if (part == 1 && property(kStatusClientWidth).isValid()) set_parts(property(kStatusClientWidth).toInt());
}

QString StatusBar::text(int part) const {
    return (part >= 0 && part < 3) ? parts_[part]->text() : QString();
}

// Part 1 is where lookups, jobs and errors report. A text too wide for it
// takes the room of part 0, then of part 2, while it shows (those parts
// hide), and only then a smaller font: a message is read whole without the
// pointer resting on it. A shorter text gives the parts their places back.
void StatusBar::set_parts(int client_width) {
    setProperty(kStatusClientWidth, client_width);
    int start1 = std::max(0, client_width - kStatusPart0FromRight);
    int end1 = std::max(0, client_width - kStatusPart1FromRight);
    QLabel* message = parts_[1];
    const int needed = message->text().isEmpty()
                           ? 0
                           : message->fontMetrics().horizontalAdvance(message->text()) + message->indent() +
                                 2 * message->frameWidth() + kStatusGap;
    if (needed > end1 - start1 - kStatusGap) start1 = 0;
    if (needed > end1 - start1 - kStatusGap) end1 = client_width;
    parts_[0]->setVisible(start1 > 0);
    parts_[2]->setVisible(end1 < client_width);
    if (start1 > 0) parts_[0]->setFixedWidth(std::max(1, start1 - kStatusGap));
    message->setFixedWidth(std::max(1, end1 - start1 - (end1 < client_width ? kStatusGap : 0)));
    if (end1 < client_width) parts_[2]->setFixedWidth(std::max(1, client_width - end1));
    fit_control_text(message);
    if (layout()) layout()->activate();
}

// ---------------------------------------------------------------------------

MainWindow::MainWindow(QWidget* parent) : QDialog(parent) {
    bridge_ = std::make_shared<WindowBridge>(this);
    build_window();
    set_up();
}

MainWindow::~MainWindow() {
    if (timer_) timer_->stop();
    bridge_->detach();
}

void MainWindow::build_window() {
    menu_bar_ = new QMenuBar(this);
    menu_bar_->setObjectName(QString::number(res::kMainMenu));
    for (const MenuDef& def : kMainMenu) {
        QMenu* menu = menu_bar_->addMenu(QString::fromUtf8(def.title));
        for (const MenuItem& item : def.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromUtf8(item.text));
            a->setObjectName(QString::number(item.id));
            a->setData(item.id);
            if (item.id == cmd::kSelectMp3 || item.id == cmd::kSelectOgg || item.id == cmd::kSelectFlac) {
                a->setCheckable(true);
                a->setChecked(item.checked);
            }
            const int id = item.id;
            connect(a, &QAction::triggered, this, [this, id] { dispatch_command(id); });
        }
        if (def.items.data() == kEditMenu) edit_menu_ = menu;
    }
    client_ = build_dialog(this, kMainDialogTable, QString::fromUtf8(kCaption), res::kMainDialog, menu_bar_);
    setSizeGripEnabled(false);
    connect_controls();
}

QAction* MainWindow::menu_action(int id) const {
    return menu_bar_ ? menu_bar_->findChild<QAction*>(QString::number(id)) : nullptr;
}

void MainWindow::connect_controls() {
    connect_command_buttons();
    if (auto* link = control<LinkLabel>(this, idc::kBannerLink)) {
        link->setToolTip(QStringLiteral("Quillon"));
        connect(link, &LinkLabel::clicked, this, [this] { dispatch_command(idc::kBannerLink); });
    }
    if (auto* drives = control<QComboBox>(this, idc::kDriveList)) {
        // A selection change made by the user; set-up's own choice of the
        // first drive is not one.
        connect(drives, &QComboBox::activated, this, [this] { dispatch_command(idc::kDriveList); });
    }
    // Return in a disc field ends the edit there: it is kept as the disc's
    // own record, and the default button (Read TOC) is not pressed. Leaving
    // the field keeps the edit the same way.
    for (int id : kDiscFields) {
        if (auto* edit = control<QLineEdit>(this, id)) {
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::editingFinished, this, [this, edit] { commit_disc_field(edit); });
        }
    }
    position_bar_ = control<QScrollBar>(this, idc::kPositionScrollBar);
    if (position_bar_) {
        position_bar_->setRange(0, 0);
        position_bar_->setTracking(false);
        position_bar_->setSingleStep(375);
        position_bar_->setPageStep(75);
        connect(position_bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
            int code = -1;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: code = static_cast<int>(ScrollCode::line_left); break;
            case QAbstractSlider::SliderSingleStepAdd: code = static_cast<int>(ScrollCode::line_right); break;
            case QAbstractSlider::SliderPageStepSub: code = static_cast<int>(ScrollCode::page_left); break;
            case QAbstractSlider::SliderPageStepAdd: code = static_cast<int>(ScrollCode::page_right); break;
            default: return;  // dragging the thumb: handled on release
            }
            // The bar does not move by itself: the command sets its position.
            position_bar_->setSliderPosition(position_bar_->value());
            position_scrolled(code, 0);
        });
        connect(position_bar_, &QAbstractSlider::sliderPressed, this,
                [this] { scroll_before_drag_ = position_bar_->value(); });
        connect(position_bar_, &QAbstractSlider::sliderReleased, this, [this] {
            const int thumb = position_bar_->sliderPosition();
            position_bar_->setSliderPosition(scroll_before_drag_);
            position_bar_->setValue(scroll_before_drag_);
            position_scrolled(static_cast<int>(ScrollCode::thumb_position), thumb);
        });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
            std::find(std::begin(kDiscFields), std::end(kDiscFields), edit->objectName().toInt()) !=
                std::end(kDiscFields)) {
            commit_disc_field(edit);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MainWindow::commit_disc_field(QLineEdit* edit) {
    if (!edit->isModified() || closing_) return;
    edit->setModified(false);
    if (main_window_targets().cddb_save_custom_record) main_window_targets().cddb_save_custom_record();
}

void MainWindow::set_up() {
    // 1. The player's one-second timer.
    timer_ = new QTimer(this);
    timer_->setObjectName(QString::number(idc::kPlayerTimer));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { player_tick(); });
    timer_->start();

    // 2. The banner link.
    set_link_style(control<QLabel>(this, idc::kBannerLink));

    // 3. The language table, then 4 to 6 the texts.
    load_language_table();
    install_toolkit_translation(chosen_language_locale());
    set_menu_texts();
    apply_menu_pictures(sysinfo::classify_os_version());
    // The banners' tagline in the chosen language; this window's banner was
    // drawn before the language was known.
    pictures::set_picture_text(QStringLiteral("Audio CD ripper and burner"), lang_q(lang::kBannerTagline));
    for (QLabel* picture : findChildren<QLabel*>()) {
        const QVariant resource = picture->property(kPictureProperty);
        if (resource.isValid()) picture->setPixmap(pictures::bitmap(resource.toInt(), picture->size()));
    }
    for (const IdEntry& e : kLabelEntries) {
        set_control_text(this, e.id, lang_q(e.entry));
        fit_label_text(control<QLabel>(this, e.id));
    }

    // 7. Output settings.
    load_output_settings();

    // 8. Tooltips.
    set_tooltips();

    // 9. Compression settings, icons and the output format marks.
    if (main_window_targets().load_compression_settings)
        compression_choice_ = main_window_targets().load_compression_settings();
    else
        compression_choice_ = read_setting("COMPRESSION", "Select");
    load_button_icons();

    // 10. Status bar, 11. track list, 12. background picture.
    create_status_bar();
    create_track_list();
    track_list_->set_background_image(QImage(qs(get_background_image_path())));
    track_list_->show_background(true);

    // 13. Working folders, 14. genre list.
    create_app_folders();
    fill_genre_list();

    // 15. The drive-access manager shipped beside the program, 16. its start.
    activate_aspi_file();
    aspi_initialise(*bridge_);
    // A drive whose device this user may not open: the status bar says which
    // group to join, and the help pages are told the same.
    if (const DriveAccessNote& note = drive_access_note(); !note.empty()) set_status(0, qs(note.status_text));

    // 17. Automatic lookup, 18. first-launch page.
    load_auto_lookup();
    open_first_launch_page(aspi_status_text(), drive_access_query(drive_access_note()),
                           [](const std::string& url) { ui::shell_open(url); });

    // 19. Placeholders.
    set_control_text(this, idc::kArtist, lang_q(lang::kUnknownName));
    set_control_text(this, idc::kAlbum, lang_q(lang::kUnknownName));

    // 20. The disc of the first drive.
    auto* drives = control<QComboBox>(this, idc::kDriveList);
    if (drives && drives->count() > 0 && drive_table().count() > 0) {
        drives->setCurrentIndex(0);
        read_toc(*bridge_, drive_table().drives.front().address);
    }

    // 21. The keyboard focus goes where the window system puts it.
}

void MainWindow::set_menu_texts() {
    const QList<QAction*> titles = menu_bar_->actions();
    for (int i = 0; i < titles.size() && i < static_cast<int>(std::size(kMenuTitleEntries)); ++i)
        titles[i]->setText(lang_q(kMenuTitleEntries[i]));
    for (const IdEntry& e : kMenuCommandEntries) {
        if (QAction* a = menu_action(e.id)) {
            a->setText(lang_q(e.entry));
            // A replaced text loses its check mark; step 9 sets the marks again.
            if (a->isCheckable()) a->setChecked(false);
        }
    }
}

void MainWindow::apply_menu_pictures(int os_class) {
    if (os_class <= 7) return;
    for (const IdEntry& e : kMenuPictures) {
        if (QAction* a = menu_action(e.id)) a->setIcon(QIcon(pictures::bitmap(e.entry)));
    }
}

void MainWindow::set_tooltips() {
    for (const IdEntry& e : kTooltipEntries) {
        if (auto* w = control<QWidget>(this, e.id)) w->setToolTip(lang_q(e.entry));
    }
}

void MainWindow::load_button_icons() {
    update_compression_icon();
    for (const IdEntry& e : kButtonIcons) set_button_icon(control<QPushButton>(this, e.id), e.entry);
}

void MainWindow::set_compression_choice(const std::string& choice) {
    compression_choice_ = choice;
    update_compression_icon();
}

void MainWindow::update_compression_icon() {
    // The choice names its format as the rip job reads it.
    const RipFormat format = rip_format_for_choice(compression_choice_);
    const int icon = format == RipFormat::mp3   ? pic::kIconMp3
                     : format == RipFormat::ogg ? pic::kIconOgg
                                                : pic::kIconFlac;
    set_button_icon(control<QPushButton>(this, idc::kRipCompressed), icon);
    // Opus has no menu entry of its own: none of the three is marked.
    const int marked = format == RipFormat::mp3    ? cmd::kSelectMp3
                       : format == RipFormat::ogg  ? cmd::kSelectOgg
                       : format == RipFormat::flac ? cmd::kSelectFlac
                                                   : 0;
    for (int id : {cmd::kSelectMp3, cmd::kSelectOgg, cmd::kSelectFlac}) {
        if (QAction* a = menu_action(id)) a->setChecked(id == marked);
    }
}

void MainWindow::create_status_bar() {
    status_bar_ = new StatusBar(client_);
    use_window_font(status_bar_, font());
    const int h = std::max(20, status_bar_->sizeHint().height());
    status_bar_->setGeometry(0, client_->height() - h, client_->width(), h);
    status_bar_->set_parts(client_->width());
    status_bar_->set_text(0, QString::fromUtf8(kStatusTitle));
    status_bar_->show();
}

void MainWindow::create_track_list() {
    track_list_ = new TrackListView(client_);
    track_list_->setObjectName(QStringLiteral("tracklist"));
    use_window_font(track_list_, font());
    const double scale = std::max(96, logicalDpiX()) / 96.0;
    const QRect r(static_cast<int>(kTrackListRect.x() * scale), static_cast<int>(kTrackListRect.y() * scale),
                  static_cast<int>(kTrackListRect.width() * scale),
                  static_cast<int>(kTrackListRect.height() * scale));
    track_list_->setGeometry(r);
    for (int i = 0; i < kTrackColumnCount; ++i)
        track_list_->header()->resizeSection(i, static_cast<int>(kTrackColumnWidths[static_cast<size_t>(i)] * scale));
    track_list_->track_model()->set_tracks(&track_table());
    track_list_->track_model()->set_header_texts({QString(), lang_q(lang::kHeaderTrack), lang_q(lang::kHeaderTitle),
                                                  lang_q(lang::kHeaderDuration), lang_q(lang::kHeaderProgress)});
    track_list_->fit_number_column();
    connect(track_list_, &TrackListView::double_clicked, this, [this] { track_double_clicked(); });
    connect(track_list_, &TrackListView::mark_key_pressed, this, [this](int row) {
        if (row < 0 || row >= track_table().count()) return;
        TrackEntry& t = track_table().track(row);
        t.selected = t.selected.load() == 1 ? 0 : 1;
        redraw_track(row);
    });
    track_list_->show();
}

void MainWindow::activate_aspi_file() {
    const int os_class = sysinfo::classify_os_version();
    if (!(os_class == 0 || os_class == 1 || os_class == 5 || os_class == 6 || os_class == 7)) return;
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) return;
    const std::filesystem::path shipped = dir / "wnaspi32.dl_";
    const std::filesystem::path active = dir / dynlib::linux_file_name("wnaspi32.dll");
    if (!std::filesystem::is_regular_file(shipped, ec)) return;
    // A rename that would replace an existing manager fails quietly: link
    // the new name (refused when it exists), then drop the old one.
    if (::link(shipped.c_str(), active.c_str()) == 0) ::unlink(shipped.c_str());
}

void MainWindow::fill_genre_list() { ::quillon::fill_genre_list(genre_list(this)); }

void MainWindow::disable_drive_commands() {
    for (int id : kDriveButtons) set_control_enabled(id, false);
    for (int id : kDriveMenuCommands) set_menu_enabled(id, false);
}

void MainWindow::clear_view() {
    // 1. The disc identifier and the last CDDB answer.
    if (main_window_targets().clear_disc_id) main_window_targets().clear_disc_id();
    delete_answer_file();
    // 2. Rows, 3. length, 4. fields, 5. current track.
    if (track_list_) track_list_->track_model()->remove_all_rows();
    set_status(2, QStringLiteral("Length : "));
    for (int id : {idc::kArtist, idc::kAlbum, idc::kYear}) set_control_text(this, id, QString());
    reset_genre_list(this);
    player_state().current_track = -1;
    // 6. The track records, unless a job still reads them: then they go when
    // it ends.
    if (job_running()) {
        clear_after_job_ = true;
    } else {
        track_table().clear();
    }
    // 7. The background picture.
    show_track_background(true);
}

void MainWindow::set_status(int part, const QString& text) {
    if (status_bar_) status_bar_->set_text(part, text);
}

QString MainWindow::status(int part) const { return status_bar_ ? status_bar_->text(part) : QString(); }

void MainWindow::redraw_track(int index) {
    if (track_list_) track_list_->track_model()->row_changed(index);
}

void MainWindow::track_table_changed() {
    if (track_list_) track_list_->track_model()->reload();
}

void MainWindow::show_track_background(bool shown) {
    if (track_list_) track_list_->show_background(shown);
}

void MainWindow::add_drive_text(const QString& text) {
    if (auto* drives = control<QComboBox>(this, idc::kDriveList)) drives->addItem(text);
}

int MainWindow::current_drive_index() const {
    auto* drives = control<QComboBox>(const_cast<MainWindow*>(this), idc::kDriveList);
    return drives ? drives->currentIndex() : -1;
}

void MainWindow::set_control_enabled(int id, bool enabled) {
    if (auto* w = control<QWidget>(this, id)) w->setEnabled(enabled);
}

void MainWindow::set_menu_enabled(int id, bool enabled) {
    if (QAction* a = menu_action(id)) a->setEnabled(enabled);
}

void MainWindow::set_job_commands_enabled(bool enabled) {
    for (int id : kJobControls) set_control_enabled(id, enabled);
    for (int id : kJobMenuCommands) set_menu_enabled(id, enabled);
    for (int id : kJobPlayerControls) set_control_enabled(id, enabled);
    set_menu_enabled(kJobLastMenuCommand, enabled);
}

bool MainWindow::job_running() const { return bridge_->running_jobs().load() > 0; }

void MainWindow::job_ended() {
    if (clear_after_job_ && !job_running()) {
        clear_after_job_ = false;
        track_table().clear();
        track_table_changed();
    }
}

bool MainWindow::show_track_menu(const QPoint& global_pos) {
    if (!track_list_) return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus != track_list_ && focus != track_list_->viewport()) return false;
    QMenu menu(this);
    menu.setObjectName(QString::number(res::kTrackPopupMenu));
    QAction* edit = menu.addAction(lang_q(lang::kEditTitle));
    edit->setObjectName(QString::number(cmd::kEditTitle));
    QAction* listen = menu.addAction(lang_q(lang::kListenTrack));
    listen->setObjectName(QString::number(cmd::kListenTrack));
    menu.setDefaultAction(edit);
    QAction* chosen = run_popup(menu, global_pos);
    if (chosen == edit) dispatch_command(cmd::kEditTitle);
    if (chosen == listen) dispatch_command(cmd::kListenTrack);
    return true;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // A right-click shows the track menu only over the track list, whatever
    // has the focus; the menu key goes by the focus alone.
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (!track_list_ ||
            !track_list_->rect().contains(track_list_->mapFromGlobal(event->globalPos()))) {
            event->accept();
            return;
        }
    }
    show_track_menu(event->globalPos());
    event->accept();
}

void MainWindow::track_double_clicked() {
    if (!track_list_) return;
    const int row = track_list_->focused_row();
    player_state().current_track = row;
    if (row < 0 || row >= track_table().count()) return;
    if (track_list_->row_selected(row)) {
        TrackEntry& t = track_table().track(row);
        t.selected = t.selected.load() == 1 ? 0 : 1;
        redraw_track(row);
    }
}

void MainWindow::position_scrolled(int scroll_code, int thumb_position) {
    const std::optional<DriveAddress> address = current_drive_address(*bridge_);
    if (!address) return;
    player_scroll(*bridge_, *address, static_cast<ScrollCode>(scroll_code), thumb_position);
}

void MainWindow::player_tick() { player_timer_tick(*bridge_); }

void MainWindow::reject() { close_window(true); }

void MainWindow::close_window(bool store_custom_record) {
    if (closing_ || asking_to_close_) return;
    // A running rip would be lost: the Stop button's question first; no
    // keeps the window and the rip.
    if (job_running()) {
        asking_to_close_ = true;
        const int answer = ui::message_box(this, language_text(kLangStopQuestion), "Quillon",
                                           ui::Icon::Information, ui::Buttons::OkCancel);
        asking_to_close_ = false;
        if (answer != ui::kIdOk) return;
    }
    closing_ = true;
    if (player_state().playing.load()) {
        if (const std::optional<DriveAddress> address = current_drive_address(*bridge_))
            stop_play(bridge_.get(), *address);
    }
    end_running_job();
    if (store_custom_record && main_window_targets().cddb_save_custom_record)
        main_window_targets().cddb_save_custom_record();
    if (timer_) timer_->stop();
    done(0);
}

void MainWindow::end_running_job() {
    if (!job_running()) return;
    // The user confirmed the stop: the job stops as after Stop and yes (its
    // finished tracks kept, the partial one removed, its log written) while
    // the window still answers it, then the window lets go of it. A job that
    // does not end in time cannot touch the window afterwards: once detached,
    // every question it asks counts as OK.
    rip_stop_flag() = kStopConfirmed;
    QElapsedTimer waited;
    waited.start();
    while (bridge_->running_jobs().load() > 0 && waited.elapsed() < kJobEndWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    bridge_->detach();
}

}  // namespace quillon
