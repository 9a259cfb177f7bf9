#include "burn/ui/image_dialog.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "toolkit/dialog_builder.h"
#include "toolkit/widget_texts.h"
#include "toolkit/modal.h"
#include "burn/ui/file_dialogs.h"
#include "core/app_paths.h"
#include "core/language.h"
#include "drive/drive_state.h"
#include "rip/read_options.h"
#include "drivecmd/caskwell.h"
#include "platform/ui/ui.h"

namespace quillon::burn {

namespace {

using namespace image_dialog;

constexpr const char* kDefaultName = "My Audio CD";

constexpr DialogControl kImageRows[] = {
    {kLabelImage, ControlKind::Label, 7, 8, 50, 9, "Image file :", kNoWrap},
    {kPath, ControlKind::Label, 60, 8, 173, 18, ""},
    {kLabelSectors, ControlKind::Label, 7, 30, 50, 9, "Sectors :", kNoWrap},
    {kSectors, ControlKind::Label, 60, 30, 120, 9, "", kNoWrap},
    {kLabelProgress, ControlKind::Label, 7, 43, 50, 9, "Progress :", kNoWrap},
    {kProgress, ControlKind::ProgressBar, 60, 42, 140, 11},
    {kPercent, ControlKind::RightLabel, 203, 43, 30, 9, "0 %", kNoWrap},
    {kRetry, ControlKind::CenteredLabel, 7, 58, 226, 9, "", kNoWrap},
    {kCancel, ControlKind::DefaultButton, 90, 72, 60, 14, "Cancel"},
};

constexpr DialogTable kImageTable{240, 93, kTitleBar, kImageRows};

QString q(const std::string& s) { return QString::fromStdString(s); }

// The image thread's view of the dialog. Progress (the sector counter, the
// bar and its percentage, the retry line) is posted without waiting and the
// latest value wins, so the copy never waits for the window; the end of the
// copy runs on the user-interface thread, after the progress posted before
// it. Nothing happens once the dialog is gone.
class ImageWindowAdapter final : public ImageWindow {
public:
    explicit ImageWindowAdapter(ImageDialog* dialog) : dialog_(dialog) {}
    void set_sector_text(const std::string& text) override {
        updates_->post(kSectors, [d = dialog_, t = q(text)] {
            if (d) set_control_text(d.data(), kSectors, t);
        });
    }
    void set_percent(int percent) override {
        updates_->post(kProgress, [d = dialog_, percent] {
            if (!d) return;
            if (auto* bar = control<QProgressBar>(d.data(), kProgress)) bar->setValue(percent);
            set_control_text(d.data(), kPercent, QString::number(percent) + QStringLiteral(" %"));
        });
    }
    void set_retry_text(const std::string& text) override {
        updates_->post(kRetry, [d = dialog_, t = q(text)] {
            if (d) set_control_text(d.data(), kRetry, t);
        });
    }
    void note(const std::string& text) override {
        ui::run_on_ui_thread([&] {
            if (dialog_) dialog_->add_note(text);
        });
    }
    void finished(const std::string& error) override {
        ui::run_on_ui_thread([&] {
            updates_->flush();
            if (dialog_) dialog_->copy_finished(error);
        });
    }

private:
    QPointer<ImageDialog> dialog_;
    std::shared_ptr<ui::LatestUpdates> updates_ = std::make_shared<ui::LatestUpdates>();
};

}  // namespace

ImageDialog::ImageDialog(QWidget* main_window, ImageJob job) : main_window_(main_window), job_(std::move(job)) {
    build_dialog(this, kImageTable, QStringLiteral("CD Audio image creation"), kDialog);
    set_control_text(this, kSectors, QStringLiteral("0 / ") + QString::number(job_.sector_total));
    set_control_text(this, kPath, q(image_names(job_.chosen_path).image_path));
    set_language_text(this, kCancel, kLangCancel);
    set_language_text(this, kLabelImage, kLangImageFile);
    set_language_text(this, kLabelSectors, kLangSectors);
    set_language_text(this, kLabelProgress, kLangProgress);
    job_.cancel = std::make_shared<std::atomic<uint8_t>>(0);
    job_.window = std::make_shared<ImageWindowAdapter>(this);

    // Cancel stops the copy at once; Escape and the close box ask first.
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    start_timer_ = new QTimer(this);
    start_timer_->setSingleShot(true);
    start_timer_->setInterval(kStartTimerMs);
    connect(start_timer_, &QTimer::timeout, this, &ImageDialog::start_copy);
    start_timer_->start();
    raise();
}

ImageDialog::~ImageDialog() {
    // A copy still running when the dialog goes stops at its next block.
    if (job_.cancel && started_) job_.cancel->store(1);
}

void ImageDialog::start_copy() {
    started_ = true;
    start_image_thread(job_);
}

void ImageDialog::reject() {
    // The copy under way would be lost: the rip's stop question first, and
    // no leaves it running.
    if (started_ && !finished_ && !asking_) {
        asking_ = true;
        const int answer = ui::message_box(this, language_text(kLangStopQuestion), "Quillon", ui::Icon::Information,
                                           ui::Buttons::OkCancel);
        asking_ = false;
        if (answer != ui::kIdOk || finished_) return;
    } else if (asking_) {
        return;
    }
    QDialog::reject();
}

void ImageDialog::done(int r) {
    // Cancel, Escape and the close box: the thread stops before its next
    // read and deletes what it wrote.
    if (r != QDialog::Accepted && job_.cancel) job_.cancel->store(1);
    start_timer_->stop();
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void ImageDialog::copy_finished(const std::string& error) {
    finished_ = true;
    if (!error.empty()) ui::message_box(this, error, "Quillon", ui::Icon::Error, ui::Buttons::Ok);
    // What the image could not hold is said once it is made.
    if (error.empty()) {
        for (const std::string& note : notes_) ui::message_box(this, note, "Quillon", ui::Icon::Information, ui::Buttons::Ok);
    }
    if (isVisible()) QDialog::done(QDialog::Accepted);
    enable_and_raise(main_window_);
}

void start_image_creation(QWidget* main_window, int index) {
    const TrackTable& table = track_table();
    if (index < 0 || index >= drive_table().count() || table.count() < 1) return;
    const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;

    switch (VerifData(address.host_adapter, address.target, address.lun)) {
        case CASKWELL_DATA:
            ui::message_box(main_window, language_text(kLangDataDisc), "Quillon", ui::Icon::None, ui::Buttons::Ok);
            return;
        case CASKWELL_NO_MANAGER:
            return;
        default:
            break;
    }

    FileDialogRequest request;
    request.save = true;
    request.owner = main_window;
    request.filter = "Bin/Cue files (*.bin)";
    request.default_suffix = "bin";
    const AppPaths* paths = app_paths();
    request.initial = (paths ? paths->music_folder : std::string()) + kDefaultName;
    const std::string chosen = run_file_dialog(request);
    if (chosen.empty()) return;

    ImageJob job;
    job.address = address;
    job.chosen_path = chosen;
    job.tracks = image_tracks(table);
    const TrackEntry& last = table.track(table.count() - 1);
    job.sector_total = last.start + last.length - kLeadInFrames;
    job.read_options = [](const DriveAddress& drive) { return drive_audio_read_options(drive); };

    WindowLock lock(main_window);
    ImageDialog dialog(main_window, std::move(job));
    run_dialog(dialog);
}

}  // namespace quillon::burn
