#include "cddb/ui/wait_window.h"

#include <QDialog>

#include "core/language.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/widget_texts.h"
#include "platform/ui/ui.h"

#include <QPushButton>

namespace quillon {

class WaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaitWindow(std::shared_ptr<LookupWait> wait);
    ~WaitWindow() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void cancel_lookup();

    std::shared_ptr<LookupWait> wait_;
};


namespace {

using namespace wait_window;

constexpr DialogControl kWaitRows[] = {
    {-1, ControlKind::Picture, 0, 0, 233, 74, "", 0, kBitmapBackground},
    {kCancel, ControlKind::DefaultButton, 83, 51, 70, 17, "Annuler"},
};

constexpr DialogTable kWaitTable{233, 74, kNoTitleBar | kStayOnTop, kWaitRows};

// The stored handle of the open wait window (user-interface thread only).
QPointer<WaitWindow> g_current;

}  // namespace

WaitWindow::WaitWindow(std::shared_ptr<LookupWait> wait) : wait_(std::move(wait)) {
    build_dialog(this, kWaitTable, QStringLiteral("Quillon"), kDialog);
    setModal(true);
    set_language_text(this, kCancel, kLangCancel);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &WaitWindow::cancel_lookup);
    if (wait_) {
        wait_->window = this;
    }
    g_current = this;
}

WaitWindow::~WaitWindow() {
    if (g_current == this) {
        g_current = nullptr;
    }
}

void WaitWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
}

void WaitWindow::cancel_lookup() {
    if (wait_) {
        wait_->cancel.store(true);
    }
    reject();
}

void run_wait_window(const std::shared_ptr<LookupWait>& wait) {
    // Everything from this check to the start of the dialog's event loop runs
    // without processing events, so a close request queued by the lookup
    // thread either is seen here or finds the window open.
    if (wait && wait->finished.load()) {
        return;
    }
    WaitWindow w(wait);
    w.exec();
}

void close_wait_window(const std::shared_ptr<LookupWait>& wait) {
    if (!wait) {
        return;
    }
    wait->finished.store(true);
    ui::run_on_ui_thread([wait] {
        if (WaitWindow* w = wait->window.data()) {
            w->reject();
        }
    });
}

QDialog* current_wait_window() { return g_current.data(); }

}  // namespace quillon

#include "wait_window.moc"
