/*
 * Shows the selected drive's stored read offset and lets the user replace it by typing it, by
 * looking the drive up in the AccurateRip list, or by running the finder with the disc in the
 * drive. The constructor builds the controls from a table and starts a worker that identifies the
 * drive, and identified() then fills in the fields. look_up() and find() each run on a detached
 * worker and post their result back to the UI thread, where a QPointer guard drops it if the
 * dialog is gone. Each result sets the field's text together with shown_offset_ and source_, which
 * ok() compares to choose the source it stores. done() and the destructor set the shared cancel
 * flag so that a running download or finder can stop.
 */
#include "rip/ui/read_offset_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <thread>

#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "core/language.h"
#include "core/read_offset.h"
#include "platform/ui/ui.h"
#include "rip/drive_offset_list.h"
#include "rip/offset_finder.h"

namespace quillon {

// All work on the drive, the list and the database runs on worker threads, and every result comes
// back on the UI thread, so the members are only touched there.
class ReadOffsetDialog : public QDialog {
    Q_OBJECT
public:
    // `disc`: the disc in the drive (no tracks when none is loaded), for the
    // finder. `main_window` is enabled and raised when the dialog closes.
    ReadOffsetDialog(QWidget* main_window, const DriveAddress& address, DiscLayout disc);
    ~ReadOffsetDialog() override;

    void done(int r) override;

private:
    void identified(std::optional<DriveIdentity> identity);
    void look_up();
    void find();
    void ok();
    void set_busy(bool busy);
    void set_status(const std::string& text);

    QWidget* main_window_;
    DriveAddress address_;
    DiscLayout disc_;
    // Empty until identified() runs, and still empty if no drive answered; look_up(), find() and
    // ok() all check it first.
    std::optional<DriveIdentity> identity_;
    // Where the offset in the field came from, stored with it by OK.
    std::string source_;
    std::string shown_offset_;  // the field's text when source_ was set
    // Set when the dialog closes: a running download or finder stops.
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};


namespace {

using namespace read_offset_dialog;
using K = ControlKind;

constexpr DialogControl kRows[] = {
    {kDriveText, K::Label, 7, 7, 226, 8, "", kNoWrap},
    {kStored, K::Label, 7, 20, 226, 8, "Stored offset:", kNoWrap},
    {kOffsetLabel, K::Label, 7, 38, 120, 8, "Read offset in samples:", kNoWrap},
    {kOffset, K::Edit, 130, 36, 40, 12, ""},
    {kOverread, K::CheckBox, 7, 54, 226, 10, "The drive reads into the lead-in and lead-out (overread)"},
    {kLookUp, K::Button, 7, 70, 110, 14, "Look up in the AccurateRip list"},
    {kFind, K::Button, 123, 70, 110, 14, "Find with this disc"},
    {kStatus, K::Label, 7, 90, 226, 18, ""},
    {kCancel, K::Button, 129, 113, 50, 14, "Cancel"},
    {kOk, K::DefaultButton, 183, 113, 50, 14, "OK"},
};
constexpr DialogTable kTable{240, 134, kTitleBar, kRows};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A positive offset gets an explicit plus, so 6 gives "+6", -30 gives "-30" and 0 gives "0"; ok()
// compares the typed text with this exact form.
std::string signed_text(int offset) { return offset > 0 ? "+" + std::to_string(offset) : std::to_string(offset); }

}  // namespace

ReadOffsetDialog::ReadOffsetDialog(QWidget* main_window, const DriveAddress& address, DiscLayout disc)
    : main_window_(main_window), address_(address), disc_(std::move(disc)) {
    build_dialog(this, kTable, qs(language_text(kLangCaption)), kDialog);
    const struct {
        int control, entry;
    } texts[] = {{kOffsetLabel, kLangOffsetLabel}, {kOverread, kLangOverread}, {kLookUp, kLangLookUp},
                 {kFind, kLangFind},               {kOk, kLangOk},             {kCancel, kLangCancel}};
    for (const auto& t : texts) set_control_text(this, t.control, qs(language_text(t.entry)));
    // Six characters hold a sign and five digits, for example "-12345".
    control<QLineEdit>(this, kOffset)->setMaxLength(6);

    connect(control<QPushButton>(this, kLookUp), &QPushButton::clicked, this, [this] { look_up(); });
    connect(control<QPushButton>(this, kFind), &QPushButton::clicked, this, [this] { find(); });
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, [this] { ok(); });
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);

    // The drive is asked on a worker: INQUIRY may take the drive's time.
    set_busy(true);
    // The worker may outlive the dialog, so the posted callback checks this guard before calling
    // identified().
    QPointer<ReadOffsetDialog> self(this);
    // The thread gets a copy of the address and never reads the dialog's members.
    const DriveAddress drive = address_;
    std::thread([self, drive] {
        std::optional<DriveIdentity> identity = identify_drive(drive);
        ui::post_to_ui_thread([self, identity] {
            if (self) self->identified(identity);
        });
    }).detach();
}

// Also covers a dialog that is destroyed without done() being called, as with the one that
// make_read_offset_dialog returns.
ReadOffsetDialog::~ReadOffsetDialog() { cancel_->store(true); }

void ReadOffsetDialog::identified(std::optional<DriveIdentity> identity) {
    identity_ = std::move(identity);
    // When no drive answered, every control except Cancel stays disabled, and no later set_busy()
    // call re-enables them.
    if (!identity_) {
        set_status(language_text(kLangNoDrive));
        for (int id : {kOffset, kOverread, kLookUp, kFind, kOk}) control<QWidget>(this, id)->setEnabled(false);
        control<QWidget>(this, kCancel)->setEnabled(true);
        return;
    }
    set_control_text(this, kDriveText, qs(read_offset_key(identity_->vendor, identity_->product)));
    const ReadOffset stored = drive_read_offset(identity_->vendor, identity_->product);
    const std::string value =
        stored.samples ? signed_text(*stored.samples) + " (" + stored.source + ")" : language_text(kLangUnknown);
    set_control_text(this, kStored, qs(language_text(kLangStored) + " " + value));
    // Only a stored offset fills the field; recording its text and source means that pressing OK
    // with the field unchanged keeps the stored source.
    if (stored.samples) {
        shown_offset_ = signed_text(*stored.samples);
        source_ = stored.source;
        control<QLineEdit>(this, kOffset)->setText(qs(shown_offset_));
    }
    control<QCheckBox>(this, kOverread)->setChecked(stored.overread);
    set_busy(false);
    // Clears the working text that set_busy(true) put in the status line.
    set_status("");
}

void ReadOffsetDialog::set_busy(bool busy) {
    for (int id : {kOffset, kOverread, kLookUp, kOk}) control<QWidget>(this, id)->setEnabled(!busy);
    // The finder needs a disc with audio tracks.
    control<QWidget>(this, kFind)->setEnabled(!busy && !disc_.tracks.empty());
    // The status line is set only on entering the busy state; callers replace or clear it
    // afterwards.
    if (busy) set_status(language_text(kLangWorking));
}

void ReadOffsetDialog::set_status(const std::string& text) { set_control_text(this, kStatus, qs(text)); }

void ReadOffsetDialog::look_up() {
    if (!identity_) return;
    set_busy(true);
    QPointer<ReadOffsetDialog> self(this);
    // The identity, the list's address, the cache path and the cancel flag are copied into the
    // thread; the shared_ptr keeps the flag alive after the dialog is gone.
    const DriveIdentity drive = *identity_;
    const std::string url = offset_list_url(), cache = offset_list_cache_path();
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    std::thread([self, drive, url, cache, cancel] {
        const OffsetLookup lookup = look_up_drive_offset(url, cache, drive.vendor, drive.product, cancel.get());
        ui::post_to_ui_thread([self, lookup] {
            if (!self) return;
            self->set_busy(false);
            // Only a found entry changes the field and source_; not_found and failed leave the
            // earlier offset and its source as they were.
            switch (lookup.status) {
                case OffsetLookupStatus::found:
                    self->shown_offset_ = signed_text(lookup.offset);
                    self->source_ = kOffsetSourceAccurateRip;
                    control<QLineEdit>(self, kOffset)->setText(qs(self->shown_offset_));
                    self->set_status(language_text(kLangListFound) + self->shown_offset_);
                    break;
                case OffsetLookupStatus::not_found:
                    self->set_status(language_text(kLangListNotFound));
                    break;
                case OffsetLookupStatus::failed:
                    self->set_status(language_text(kLangListFailed) + lookup.detail);
                    break;
            }
        });
    }).detach();
}

void ReadOffsetDialog::find() {
    if (!identity_ || disc_.tracks.empty()) return;
    set_busy(true);
    QPointer<ReadOffsetDialog> self(this);
    const DriveAddress drive = address_;
    // The worker takes its own copy of the disc layout.
    const DiscLayout disc = disc_;
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    std::thread([self, drive, disc, cancel] {
        const OffsetFinding finding = find_offset_with_database(drive, disc, cancel.get());
        ui::post_to_ui_thread([self, finding] {
            if (!self) return;
            self->set_busy(false);
            // Any status other than found shows the same failure text.
            if (finding.status == OffsetFinderStatus::found) {
                self->shown_offset_ = signed_text(finding.offset);
                self->source_ = kOffsetSourceFinder;
                control<QLineEdit>(self, kOffset)->setText(qs(self->shown_offset_));
                self->set_status(language_text(kLangFinderFound) + self->shown_offset_);
            } else {
                self->set_status(language_text(kLangFinderFailed));
            }
        });
    }).detach();
}

void ReadOffsetDialog::ok() {
    // Without an identified drive, OK behaves like Cancel.
    if (!identity_) return reject();
    const std::string text = control<QLineEdit>(this, kOffset)->text().trimmed().toStdString();
    const bool overread = control<QCheckBox>(this, kOverread)->isChecked();
    // An empty field accepts without storing anything, so a change to the overread box is dropped
    // as well.
    if (text.empty()) {
        // Nothing typed: the offset stays as it is (unknown stays unknown).
        accept();
        return;
    }
    const std::optional<int> offset = parse_read_offset(text);
    if (!offset) {
        set_status(language_text(kLangBadOffset));
        return;
    }
    // A value the user changed by hand is the user's.
    const std::string source = text == shown_offset_ && !source_.empty() ? source_ : kOffsetSourceUser;
    store_read_offset(identity_->vendor, identity_->product, *offset, source, overread);
    accept();
}

void ReadOffsetDialog::done(int r) {
    // Workers are told to stop before the dialog closes; the main window is enabled and raised
    // only after QDialog::done has returned.
    cancel_->store(true);
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_read_offset_dialog(QWidget* main_window, const DriveAddress& address, DiscLayout disc) {
    WindowLock lock(main_window);
    ReadOffsetDialog dialog(main_window, address, std::move(disc));
    run_dialog(dialog);
}

std::unique_ptr<QDialog> make_read_offset_dialog(QWidget* main_window, const DriveAddress& address,
                                                 DiscLayout disc) {
    // `disc` is passed as an lvalue here, so the dialog gets a copy of it.
    return std::make_unique<ReadOffsetDialog>(main_window, address, disc);
}


}  // namespace quillon

#include "read_offset_dialog.moc"
