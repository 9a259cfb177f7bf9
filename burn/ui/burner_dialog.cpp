#include "burn/ui/burner_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include <optional>

#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "toolkit/pictures.h"
#include "toolkit/widget_texts.h"
#include "burn/ui/file_dialogs.h"
#include "burn/ui/track_order_dialog.h"
#include "core/language.h"
#include "drive/drive_state.h"
#include "platform/ui/ui.h"

namespace quillon::burn {

namespace {

using namespace burner_ctl;
using namespace burner_dialog;

constexpr DialogControl kBurnerRows[] = {
    {kDecorationTop, ControlKind::Icon, 7, 6, 11, 10, "", 0, kIconDecoration},
    {kLabelBurner, ControlKind::Label, 21, 8, 50, 9, "Burner :", kNoWrap},
    {kBurnerList, ControlKind::DropDownList, 74, 6, 200, 100},
    {kRefresh, ControlKind::Button, 280, 5, 53, 14, "Refresh"},
    {kLabelCue, ControlKind::Label, 21, 25, 50, 9, "Cue file :", kNoWrap},
    {kCuePath, ControlKind::Edit, 74, 23, 236, 13},
    {kBrowse, ControlKind::Button, 314, 22, 19, 15, "", kIconButton, kIconBrowse},
    {kLabelOptions, ControlKind::Label, 21, 42, 50, 9, "Options :", kNoWrap},
    {kBurnProof, ControlKind::CheckBox, 74, 41, 60, 10, "Burn proof"},
    {kTestWrite, ControlKind::CheckBox, 136, 41, 60, 10, "Test write"},
    {kLabelSpeed, ControlKind::RightLabel, 198, 42, 60, 9, "Write speed :", kNoWrap},
    {kSpeedList, ControlKind::DropDownList, 262, 40, 71, 100},
    {kLabelMedium, ControlKind::Label, 21, 58, 50, 9, "Medium :", kNoWrap},
    {kIconCd, ControlKind::Icon, 74, 57, 11, 10, "", 0, kIconDark},
    {-1, ControlKind::Label, 87, 58, 22, 9, "CD", kNoWrap},
    {kIconCdr, ControlKind::Icon, 112, 57, 11, 10, "", 0, kIconDark},
    {-1, ControlKind::Label, 125, 58, 26, 9, "CD-R", kNoWrap},
    {kIconCdrw, ControlKind::Icon, 154, 57, 11, 10, "", 0, kIconDark},
    {-1, ControlKind::Label, 167, 58, 30, 9, "CD-RW", kNoWrap},
    {kIconDvd, ControlKind::Icon, 200, 57, 11, 10, "", 0, kIconDark},
    {-1, ControlKind::Label, 213, 58, 24, 9, "DVD", kNoWrap},
    {-1, ControlKind::RightLabel, 240, 58, 78, 9, "Can burn ?", kNoWrap},
    {kIconVerdict, ControlKind::Icon, 322, 57, 11, 10, "", 0, kIconError},
    {kMessages, ControlKind::ListView, 7, 72, 326, 112},
    {kProgress, ControlKind::ProgressBar, 7, 190, 282, 11},
    {kPercent, ControlKind::RightLabel, 292, 191, 41, 9, "0 %", kNoWrap},
    {kDecorationBottom, ControlKind::Icon, 7, 205, 11, 10, "", 0, kIconDecoration},
    {kSectors, ControlKind::Label, 21, 206, 170, 9, "Sectors : -", kNoWrap},
    {kLabelElapsed, ControlKind::RightLabel, 195, 206, 90, 9, "Elapsed time :", kNoWrap},
    {kElapsed, ControlKind::RightLabel, 288, 206, 45, 9, "00:00", kNoWrap},
    // No default button: Enter (in the cue file field above all) never
    // burns a disc nor closes the dialog; Burn takes a click.
    {kBurn, ControlKind::Button, 7, 222, 64, 16, "Burn", kDisabled},
    {kCancel, ControlKind::Button, 138, 222, 64, 16, "Cancel", kDisabled},
    {kClose, ControlKind::Button, 269, 222, 64, 16, "Close"},
};

constexpr DialogTable kBurnerTable{340, 245, kTitleBar, kBurnerRows};

constexpr int kControlsOffWhileBurning[] = {kBurnerList, kRefresh, kBurnProof, kTestWrite,
                                            kSpeedList,  kBrowse,  kClose,     kBurn};

QString q(const std::string& s) { return QString::fromStdString(s); }

// The open dialog's filter, and the cue file field's text for audio files
// ("3 audio files: a.flac; b.flac; c.mp3").
constexpr int kLangChooserFilter = 289;
constexpr int kLangAudioFilesShown = 290;

int icon_resource(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::error: return kIconError;
        case MessageIcon::good_medium: return kIconGood;
        case MessageIcon::step_done: return kIconStepDone;
        case MessageIcon::failed: return kIconFailed;
    }
    return kIconError;
}

void set_icon(QWidget* dlg, int id, int resource) {
    if (auto* label = control<QLabel>(dlg, id)) {
        label->setPixmap(pictures::icon(resource).pixmap(QSize(16, 16)));
        label->setProperty("resource", resource);
    }
}

void set_enabled(QWidget* dlg, int id, bool enabled) {
    if (QWidget* w = dlg->findChild<QWidget*>(QString::number(id))) w->setEnabled(enabled);
}

// The burner logic's view of the dialog: every call runs on the
// user-interface thread (the burn thread waits for all but the progress) and
// does nothing once the dialog is gone.
class BurnerWindowAdapter final : public BurnerWindow {
public:
    explicit BurnerWindowAdapter(BurnerDialog* dialog) : dialog_(dialog) {}

    std::string text(int entry) override { return language_text(entry); }
    void clear_messages() override {
        on_dialog([](BurnerDialog* d) { control<QTreeWidget>(d, kMessages)->clear(); });
    }
    void add_message(const std::string& text, MessageIcon icon) override {
        on_dialog([&](BurnerDialog* d) { d->add_message(q(text), icon); });
    }
    std::string cue_path() override {
        std::string path;
        on_dialog([&](BurnerDialog* d) { path = control<QLineEdit>(d, kCuePath)->text().left(260).toStdString(); });
        return path;
    }
    void set_cue_path(const std::string& path) override {
        on_dialog([&](BurnerDialog* d) {
            control<QLineEdit>(d, kCuePath)->setText(q(path));
            if (path.empty()) d->clear_audio_files();
        });
    }
    std::vector<std::string> audio_files() override {
        std::vector<std::string> files;
        on_dialog([&](BurnerDialog* d) { files = d->audio_files(); });
        return files;
    }
    // The counters and the bar show progress: posted without waiting, the
    // latest value winning, so that the burn never waits for the window.
    // The calls that follow (messages, controls) run after them.
    void set_control_text(int id, const std::string& text) override {
        updates_->post(id, [d = dialog_, id, t = q(text)] {
            if (d) quillon::set_control_text(d.data(), id, t);
        });
    }
    void set_progress(int percent) override {
        updates_->post(kProgress, [d = dialog_, percent] {
            if (d) control<QProgressBar>(d.data(), kProgress)->setValue(percent);
        });
    }
    void set_medium_icons(bool cd, bool cdr, bool cdrw, bool dvd, bool can_burn) override {
        on_dialog([&](BurnerDialog* d) { d->set_medium_icons(cd, cdr, cdrw, dvd, can_burn); });
    }
    void set_speed_list(const std::vector<std::string>& entries, int selected) override {
        on_dialog([&](BurnerDialog* d) {
            auto* list = control<QComboBox>(d, kSpeedList);
            list->clear();
            for (const std::string& e : entries) list->addItem(q(e));
            list->setCurrentIndex(selected);
        });
    }
    std::string speed_text() override {
        std::string text;
        on_dialog([&](BurnerDialog* d) { text = control<QComboBox>(d, kSpeedList)->currentText().toStdString(); });
        return text;
    }
    int burner_index() override {
        int index = -1;
        on_dialog([&](BurnerDialog* d) { index = control<QComboBox>(d, kBurnerList)->currentIndex(); });
        return index;
    }
    bool burn_proof() override {
        bool on = false;
        on_dialog([&](BurnerDialog* d) { on = control<QCheckBox>(d, kBurnProof)->isChecked(); });
        return on;
    }
    bool test_write() override {
        bool on = false;
        on_dialog([&](BurnerDialog* d) { on = control<QCheckBox>(d, kTestWrite)->isChecked(); });
        return on;
    }
    void set_burn_enabled(bool enabled) override {
        on_dialog([&](BurnerDialog* d) { set_enabled(d, kBurn, enabled); });
    }
    void set_burning_controls(bool burning) override {
        on_dialog([&](BurnerDialog* d) { d->set_burning_controls(burning); });
    }

private:
    template <class F>
    void on_dialog(F&& f) {
        ui::run_on_ui_thread([&] {
            updates_->flush();  // the progress posted before this call first
            if (dialog_) f(dialog_.data());
        });
    }
    QPointer<BurnerDialog> dialog_;
    std::shared_ptr<ui::LatestUpdates> updates_ = std::make_shared<ui::LatestUpdates>();
};

// A message row as tall as its text wrapped at the width of its column.
class WrappingMessageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        auto* view = qobject_cast<const QTreeView*>(option.widget);
        if (!view) return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.features |= QStyleOptionViewItem::WrapText;
        // The style wraps at the width of a valid rectangle only.
        opt.rect = QRect(0, 0, view->columnWidth(index.column()), std::max(1, opt.fontMetrics.height()));
        return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), view);
    }
};

}  // namespace

BurnerDialog::BurnerDialog(QWidget* main_window)
    : main_window_(main_window), state_(std::make_shared<BurnerState>()) {
    build_dialog(this, kBurnerTable, QStringLiteral("Audio Bin/Cue image Burner"), kDialog);
    window_ = std::make_shared<BurnerWindowAdapter>(this);
    if (const std::string title = language_text(burner_lang::kTitle); !title.empty()) setWindowTitle(q(title));
    const ResourceText resource_texts[] = {{"Can burn ?", burner_lang::kCanBurn}};
    set_resource_texts(this, resource_texts);

    const struct {
        int id;
        int entry;
    } texts[] = {{kLabelBurner, 133}, {kRefresh, 134},   {kLabelCue, 135}, {kBurnProof, 136},    {kTestWrite, 137},
                 {kLabelOptions, 138}, {kLabelSpeed, 139}, {kClose, 82},     {kCancel, 75},        {kBurn, 141},
                 {kSectors, burner_lang::kNoSectors},       {kLabelMedium, 142}, {kLabelElapsed, 143}};
    for (const auto& t : texts) set_control_text(this, t.id, q(language_text(t.entry)));
    control<QPushButton>(this, kBrowse)->setToolTip(q(language_text(37)));
    control<QCheckBox>(this, kBurnProof)->setChecked(true);
    control<QCheckBox>(this, kTestWrite)->setChecked(false);

    auto* messages = control<QTreeWidget>(this, kMessages);
    messages->setColumnCount(1);
    messages->setHeaderLabels({q(language_text(131))});
    messages->setColumnWidth(0, kMessageColumnWidth);
    // A message wider than the list goes on over more lines: every message
    // is read whole, without scrolling sideways or resting the pointer.
    messages->header()->setStretchLastSection(true);
    messages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messages->setWordWrap(true);
    messages->setUniformRowHeights(false);
    messages->setTextElideMode(Qt::ElideNone);
    messages->setItemDelegate(new WrappingMessageDelegate(messages));
    // Row heights follow the column's width when the list takes its size.
    connect(messages->header(), &QHeaderView::sectionResized, messages, [messages] { messages->doItemsLayout(); });
    messages->setIconSize(QSize(16, 16));

    auto* burners = control<QComboBox>(this, kBurnerList);
    for (const DriveEntry& drive : drive_table().drives) burners->addItem(q(drive.text));
    burners->setCurrentIndex(drive_table().count() > 0 ? 0 : -1);

    connect(control<QPushButton>(this, kBrowse), &QPushButton::clicked, this, &BurnerDialog::browse);
    connect(control<QPushButton>(this, kRefresh), &QPushButton::clicked, this, &BurnerDialog::analyse);
    // A typed cue file is checked when the typing ends: Enter in the field,
    // or the field losing the focus.
    connect(control<QLineEdit>(this, kCuePath), &QLineEdit::editingFinished, this, &BurnerDialog::cue_path_edited);
    connect(burners, &QComboBox::currentIndexChanged, this, &BurnerDialog::analyse);
    connect(control<QPushButton>(this, kBurn), &QPushButton::clicked, this, &BurnerDialog::burn);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, [this] { cancel_burn(); });
    connect(control<QPushButton>(this, kClose), &QPushButton::clicked, this, &QDialog::reject);

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &BurnerDialog::timer_tick);
    timer_->start();
    analyse();
}

BurnerDialog::~BurnerDialog() = default;

void BurnerDialog::add_message(const QString& text, MessageIcon icon) {
    auto* messages = control<QTreeWidget>(this, kMessages);
    auto* item = new QTreeWidgetItem(messages, QStringList{text});
    item->setIcon(0, pictures::icon(icon_resource(icon)));
    item->setData(0, Qt::UserRole, static_cast<int>(icon));
    messages->scrollToItem(item);
}

void BurnerDialog::set_medium_icons(bool cd, bool cdr, bool cdrw, bool dvd, bool can_burn) {
    set_icon(this, kIconCd, cd ? kIconLit : kIconDark);
    set_icon(this, kIconCdr, cdr ? kIconLit : kIconDark);
    set_icon(this, kIconCdrw, cdrw ? kIconLit : kIconDark);
    set_icon(this, kIconDvd, dvd ? kIconLit : kIconDark);
    set_icon(this, kIconVerdict, can_burn ? kIconGood : kIconError);
}

void BurnerDialog::set_burning_controls(bool burning) {
    for (int id : kControlsOffWhileBurning) set_enabled(this, id, !burning);
    set_enabled(this, kCancel, burning);
    // A burn the user cancelled to close the window has ended: it closes now.
    if (!burning && close_after_burn_) {
        close_after_burn_ = false;
        QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
    }
}

void BurnerDialog::browse() {
    FileDialogRequest request;
    request.owner = this;
    request.filter = language_text(kLangChooserFilter) + ";;Cue files (*.cue)";
    request.initial = audio_files_.empty() ? control<QLineEdit>(this, kCuePath)->text().toStdString() : audio_files_[0];
    request.multiple = true;
    const std::string answer = run_file_dialog(request);
    std::vector<std::string> paths;
    for (const QString& p : q(answer).split(QChar('\n'), Qt::SkipEmptyParts)) paths.push_back(p.toStdString());
    if (paths.empty()) return;
    auto* edit = control<QLineEdit>(this, kCuePath);
    const bool cue = paths.size() == 1 && q(paths[0]).endsWith(".cue", Qt::CaseInsensitive);
    if (cue) {
        audio_files_.clear();
        edit->setText(q(paths[0]));
    } else {
        // Audio files: one track each, in the order the user settles on.
        const std::optional<std::vector<std::string>> ordered =
            paths.size() == 1 ? std::optional(paths) : choose_track_order(this, paths);
        if (!ordered || ordered->empty()) return;
        audio_files_ = *ordered;
        QStringList names;
        for (const std::string& f : audio_files_) names << q(f.substr(f.rfind('/') + 1));
        edit->setText(QString::number(audio_files_.size()) + q(language_text(kLangAudioFilesShown)) +
                      names.join("; "));
        edit->setCursorPosition(0);
    }
    edit->setModified(false);
    analyse();
}

void BurnerDialog::cue_path_edited() {
    // Only a path typed since the last check: the field losing the focus
    // again (to another window, a message box) keeps the list and the speed
    // chosen since.
    auto* path = control<QLineEdit>(this, kCuePath);
    if (!path->isModified()) return;
    path->setModified(false);
    audio_files_.clear();  // a typed name is a cue file's
    analyse();
}

void BurnerDialog::analyse() {
    if (state_->burning) return;
    analyse_burn_source(*window_, *state_);
}

void BurnerDialog::burn() {
    if (state_->burning) return;
    analyse_burn_source(*window_, *state_);
    // Only a cue file and a medium that passed the analysis are burnt.
    const int index = control<QComboBox>(this, kBurnerList)->currentIndex();
    if (!state_->valid || !control<QPushButton>(this, kBurn)->isEnabled() || index < 0 ||
        index >= drive_table().count()) {
        return;
    }
    // The drive is the burn's until it ends: a rip or a burn of another
    // program (or of the command line) is refused it meanwhile.
    auto lock = std::make_shared<DriveLock>();
    std::string owner;
    if (!lock->take(drive_table().drives[static_cast<size_t>(index)].address, owner)) {
        window_->add_message(language_text(burner_lang::kDriveInUse), MessageIcon::error);
        return;
    }
    state_->drive_lock = std::move(lock);
    state_->burning = 1;
    set_burning_controls(true);
    start_burn_thread(window_, state_, drive_table().drives[static_cast<size_t>(index)].address);
}

bool BurnerDialog::cancel_burn() {
    if (!state_->burning || asking_) return false;
    asking_ = true;
    const bool yes = ui::message_box(this, language_text(burner_lang::kCancelQuestion), "Quillon",
                                     ui::Icon::Information, ui::Buttons::OkCancel) == ui::kIdOk;
    asking_ = false;
    if (yes) state_->cancel = 1;
    return yes;
}

void BurnerDialog::timer_tick() {
    if (!state_->burning) return;
    set_control_text(this, kElapsed, q(elapsed_text(state_->elapsed_seconds)));
    ++state_->elapsed_seconds;
}

void BurnerDialog::closeEvent(QCloseEvent* e) {
    if (state_->burning) {
        e->ignore();
        done(QDialog::Rejected);  // the question below
        return;
    }
    QDialog::closeEvent(e);
}

void BurnerDialog::done(int r) {
    // Escape and the close box while the burn runs ask Cancel's question
    // first: yes cancels the burn, and the window closes once it has ended;
    // no leaves the burn running.
    if (state_->burning) {
        if (!close_after_burn_ && cancel_burn()) close_after_burn_ = true;
        return;
    }
    timer_->stop();
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_burner() {
    BurnerDialog dialog(nullptr);
    run_dialog(dialog);
}

}  // namespace quillon::burn
