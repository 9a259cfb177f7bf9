/*
 * Builds the erase dialog from a control table, fills the drive list from the drive table and
 * starts a one-second timer. erase takes the chosen drive's lock and starts blanking, quick as
 * minimal and full as whole disc. A refused blank releases the lock at once and shows the refusal.
 * An accepted one leaves the controls disabled; timer_tick then acts only while erase_pending()
 * reads 1, asking the drive each second whether it is ready, and once it is, releases the lock,
 * ejects the disc and enables the controls again. Closing stops the timer and hands the main
 * window back.
 */
#include "burn/ui/erase_dialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "toolkit/dialog_builder.h"
#include "toolkit/widget_texts.h"
#include "toolkit/modal.h"
#include "burn/burner.h"
#include "burn/erase.h"
#include "core/language.h"
#include "drive/drive_state.h"
#include "drive/disc_commands.h"
#include "drive/player.h"

namespace quillon::burn {

namespace {

using namespace erase_dialog;

constexpr DialogControl kEraseRows[] = {
    {kLabel, ControlKind::Label, 7, 9, 40, 9, "Device :", kNoWrap},
    {kDrives, ControlKind::DropDownList, 50, 7, 163, 100},
    {kQuick, ControlKind::Radio, 50, 26, 150, 10, "Quick erase", kGroupStart},
    {kFull, ControlKind::Radio, 50, 39, 150, 10, "Full erase"},
    {kState, ControlKind::CenteredLabel, 7, 56, 206, 18, ""},
    // Erasing cannot be undone: Enter cancels, and Erase takes a click.
    {kErase, ControlKind::Button, 40, 80, 60, 14, "Erase !"},
    {kCancel, ControlKind::DefaultButton, 120, 80, 60, 14, "Cancel"},
};

constexpr DialogTable kEraseTable{220, 101, kTitleBar, kEraseRows};

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

EraseDialog::EraseDialog(QWidget* main_window) : main_window_(main_window) {
    build_dialog(this, kEraseTable, QStringLiteral("Erase Disk"), kDialog);
    // Clears the pending flag so ticks do nothing until an erase starts; a leftover 1 would have
    // the first tick eject a disc.
    erase_pending() = 0;
    set_language_text(this, kLabel, erase_lang::kDevice);
    set_language_text(this, kCancel, erase_lang::kCancel);
    set_language_text(this, kErase, erase_lang::kErase);
    set_language_text(this, kQuick, erase_lang::kQuick);
    set_language_text(this, kFull, erase_lang::kFull);
    control<QRadioButton>(this, kQuick)->setChecked(true);
    auto* drives = control<QComboBox>(this, kDrives);
    for (const DriveEntry& drive : drive_table().drives) drives->addItem(q(drive.text));
    // With an empty drive table nothing is selected (-1), and erase and timer_tick then stop at
    // their index checks.
    drives->setCurrentIndex(drive_table().count() > 0 ? 0 : -1);

    connect(control<QPushButton>(this, kErase), &QPushButton::clicked, this, &EraseDialog::erase);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &EraseDialog::timer_tick);
    timer_->start();
}

void EraseDialog::set_controls_enabled(bool enabled) {
    control<QPushButton>(this, kErase)->setEnabled(enabled);
    control<QPushButton>(this, kCancel)->setEnabled(enabled);
    control<QComboBox>(this, kDrives)->setEnabled(enabled);
}

void EraseDialog::erase() {
    const int index = control<QComboBox>(this, kDrives)->currentIndex();
    if (index < 0 || index >= drive_table().count()) return;
    const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;
    // The drive is the erase's until the disc is blank: other programs are
    // refused it meanwhile, and a drive another program uses is not erased.
    std::string owner;
    // take fails when another program holds the drive: the state line then says the drive is in
    // use and nothing is blanked or disabled.
    if (!drive_lock_.take(address, owner)) {
        set_control_text(this, kState, q(language_text(burner_lang::kDriveInUse)));
        return;
    }
    // The drive list stays disabled until the erase ends, so the index timer_tick reads still
    // names the drive being blanked.
    set_controls_enabled(false);
    set_language_text(this, kState, erase_lang::kErasing);
    // The full-erase choice blanks the whole disc; the quick one only its
    // table of contents and program area start (minimal blanking).
    const bool full = control<QRadioButton>(this, kFull)->isChecked();
    const ScsiResult result = blank_disc(address, full ? mmc::BlankingType::whole_disc : mmc::BlankingType::minimal);
    // The lock stays held and the controls stay disabled; timer_tick ends both.
    if (result.ok()) return;  // the timer waits for the drive
    // On a refused blank the lock is released and the flag cleared, so no tick polls or ejects.
    drive_lock_.release();
    erase_pending() = 0;
    set_controls_enabled(true);
    set_control_text(this, kState, q(blank_refusal_text(result)));
}

void EraseDialog::timer_tick() {
    if (erase_pending() != 1) return;
    const int index = control<QComboBox>(this, kDrives)->currentIndex();
    if (index < 0 || index >= drive_table().count()) return;
    const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;
    // A drive that is not ready is still blanking; the next tick, a second later, asks again.
    if (!test_unit_ready(address)) return;
    erase_pending() = 0;
    drive_lock_.release();
    eject_disc(address);
    set_controls_enabled(true);
    set_control_text(this, kState, QString());
}

void EraseDialog::done(int r) {
    // Stops the polling so no tick runs once the dialog has closed.
    timer_->stop();
    QDialog::done(r);
    enable_and_raise(main_window_);
}

void run_erase(QWidget* main_window) {
    // The lock holds the main window for the dialog's life; done enables and raises it again.
    WindowLock lock(main_window);
    EraseDialog dialog(main_window);
    run_dialog(dialog);
}

}  // namespace quillon::burn
