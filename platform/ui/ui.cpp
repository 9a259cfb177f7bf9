/*
 * Routes message boxes, shell opening and folder choosing through the user-interface thread, with
 * replaceable handlers for tests. A single State, reached through state(), holds the context
 * object and the handlers under one mutex; each caller copies what it needs under the lock and
 * calls it after releasing it. run_on_ui_thread blocks the caller until the function has run on
 * the context's thread, post_to_ui_thread only queues it, and LatestUpdates combines
 * post_to_ui_thread with a single-shot timer to gather progress updates per key.
 */
#include "platform/ui/ui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <mutex>

namespace quillon::ui {
namespace {

struct State {
    std::mutex mutex;
    // QPointer becomes null when the context object is destroyed, so context() then falls back to
    // the application object instead of a dangling pointer.
    QPointer<QObject> context;
    std::function<int(const MessageBoxRequest&)> message_box_handler;
    std::function<bool(const std::string&)> shell_open_handler;
    std::function<std::string(const std::string&)> folder_browser_handler;
};

State& state() {
    static State s;
    return s;
}

// With no context and no application object the result is null, and callers then run functions
// directly.
QObject* context() {
    {
        std::lock_guard lock(state().mutex);
        if (state().context) return state().context.data();
    }
    return QCoreApplication::instance();
}

QMessageBox::Icon qt_icon(Icon icon) {
    switch (icon) {
        case Icon::Information: return QMessageBox::Information;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Error: return QMessageBox::Critical;
        case Icon::Question: return QMessageBox::Question;
        case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qt_buttons(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return QMessageBox::Ok;
        case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The answer when the box is closed without a button.
int dismiss_answer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return kIdOk;
        case Buttons::YesNo: return kIdNo;
        case Buttons::OkCancel:
        case Buttons::YesNoCancel:
        case Buttons::RetryCancel: break;
    }
    return kIdCancel;
}

int show_message_box(const MessageBoxRequest& r) {
    // Texts are converted from UTF-8 with their explicit lengths, so an embedded null character
    // does not cut them short.
    QMessageBox box(qt_icon(r.icon), QString::fromUtf8(r.caption.data(), static_cast<qsizetype>(r.caption.size())),
                    QString::fromUtf8(r.text.data(), static_cast<qsizetype>(r.text.size())),
                    qt_buttons(r.buttons), r.owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // When the clicked button is none of these standard buttons, the answer falls back to
    // dismiss_answer.
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok: return kIdOk;
        case QMessageBox::Cancel: return kIdCancel;
        case QMessageBox::Retry: return kIdRetry;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        default: break;
    }
    return dismiss_answer(r.buttons);
}

bool has_url_scheme(const std::string& target) {
    // A scheme is a letter followed by letters, digits, "+", "-" or "." and a
    // colon; at least two characters, so nothing like "C:" counts.
    const std::size_t colon = target.find(':');
    // "C:\\music" has its colon at index 1 and stays a path; "mailto:x" has it at index 6 and goes
    // on to the character checks.
    if (colon == std::string::npos || colon < 2) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A path starting with "/" or "." fails here, so a file name containing a colon is still
    // treated as a path.
    if (!alpha(target[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = target[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool open_url(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return false;
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(state().mutex);
        // Copying under the lock and calling outside it lets a handler call set_shell_open_handler
        // without locking the non-recursive mutex twice.
        handler = state().shell_open_handler;
    }
    bool ok = false;
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    // ok can be captured by reference because run_on_ui_thread returns only after the function has
    // run.
    run_on_ui_thread([&] { ok = handler ? handler(text) : QDesktopServices::openUrl(url); });
    return ok;
}

QUrl local_file_url(const std::string& path) {
    const QString p = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    // A relative path is made absolute against the current directory before it becomes a file:
    // URL.
    return QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath());
}

}  // namespace

void set_ui_context(QObject* ctx) {
    std::lock_guard lock(state().mutex);
    state().context = ctx;
}

bool on_ui_thread() {
    QObject* ctx = context();
    // Without any context object every thread counts as the user-interface thread.
    return !ctx || QThread::currentThread() == ctx->thread();
}

void run_on_ui_thread(const std::function<void()>& fn) {
    QObject* ctx = context();
    if (!ctx || QThread::currentThread() == ctx->thread()) {
        fn();
        return;
    }
    // Capturing fn by reference holds because the blocking connection keeps the caller waiting
    // until it has run.
    QMetaObject::invokeMethod(ctx, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void post_to_ui_thread(std::function<void()> fn) {
    QObject* ctx = context();
    if (!ctx || QThread::currentThread() == ctx->thread()) {
        fn();
        return;
    }
    // fn is moved into the queued call because the caller returns before it runs.
    QMetaObject::invokeMethod(ctx, std::move(fn), Qt::QueuedConnection);
}

void LatestUpdates::post(int key, std::function<void()> apply) {
    if (on_ui_thread()) {
        apply();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // An update for a key already waiting replaces its function in place, keeping the key's
        // position, so keys apply in first-posted order.
        auto it = std::find_if(waiting_.begin(), waiting_.end(), [key](const auto& u) { return u.first == key; });
        if (it != waiting_.end()) {
            it->second = std::move(apply);
        } else {
            waiting_.emplace_back(key, std::move(apply));
        }
        // Only one flush is queued at a time; later posts just gather until flush clears posted_.
        if (posted_) return;
        posted_ = true;
    }
    // The queued call holds only a weak pointer, so updates still waiting when the object is
    // destroyed are dropped.
    std::weak_ptr<LatestUpdates> weak = weak_from_this();
    post_to_ui_thread([weak] {
        if (auto self = weak.lock()) self->flush_when_due();
    });
}

void LatestUpdates::flush_when_due() {
    const auto now = std::chrono::steady_clock::now();
    QObject* ctx = context();
    // Too early: a timer runs flush once the interval has passed. Example: with a 40 ms interval
    // and the last flush at 0 ms, a post at 10 ms sets a 30 ms timer; ceil rounds up so it never
    // fires early. Without a context it flushes at once.
    if (now < next_flush_ && ctx) {
        std::weak_ptr<LatestUpdates> weak = weak_from_this();
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_flush_ - now);
        QTimer::singleShot(wait, ctx, [weak] {
            if (auto self = weak.lock()) self->flush();
        });
        return;
    }
    flush();
}

void LatestUpdates::flush() {
    std::vector<std::pair<int, std::function<void()>>> updates;
    {
        std::lock_guard lock(mutex_);
        // Taking the list and clearing posted_ under the lock lets a worker post again while these
        // run, queuing a fresh flush.
        updates.swap(waiting_);
        posted_ = false;
    }
    // An empty flush does not move next_flush_, so an extra flush call does not delay later
    // updates.
    if (updates.empty()) return;
    next_flush_ = std::chrono::steady_clock::now() + interval_;
    // The functions run outside the lock, so they may post further updates.
    for (auto& u : updates) u.second();
}

int message_box(QWidget* owner, const std::string& text, const std::string& caption, Icon icon, Buttons buttons) {
    const MessageBoxRequest request{owner, text, caption, icon, buttons};
    int answer = dismiss_answer(buttons);
    run_on_ui_thread([&] {
        std::function<int(const MessageBoxRequest&)> handler;
        {
            std::lock_guard lock(state().mutex);
            handler = state().message_box_handler;
        }
        // The handler is copied under the lock and called after it is released, on the
        // user-interface thread, so it never runs on a worker.
        answer = handler ? handler(request) : show_message_box(request);
    });
    return answer;
}

void set_message_box_handler(std::function<int(const MessageBoxRequest&)> handler) {
    std::lock_guard lock(state().mutex);
    state().message_box_handler = std::move(handler);
}

bool shell_open(const std::string& target) {
    if (target.empty()) return false;
    if (has_url_scheme(target)) {
        return open_url(QUrl(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())),
                             QUrl::TolerantMode));
    }
    return open_url(local_file_url(target));
}

bool shell_explore(const std::string& folder) {
    if (folder.empty()) return false;
    QUrl url;
    if (has_url_scheme(folder)) {
        url = QUrl(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())), QUrl::TolerantMode);
        // A scheme other than file:, such as "https:", is refused: only local folders are shown.
        if (!url.isLocalFile()) return false;
    } else {
        url = local_file_url(folder);
    }
    // The target must be an existing folder; a file or a missing path gives false before anything
    // is opened.
    if (!QFileInfo(url.toLocalFile()).isDir()) return false;
    return open_url(url);
}

void set_shell_open_handler(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(state().mutex);
    state().shell_open_handler = std::move(handler);
}

std::string browse_for_folder(QWidget* owner, const std::string& title) {
    std::string chosen;
    run_on_ui_thread([&] {
        std::function<std::string(const std::string&)> handler;
        {
            std::lock_guard lock(state().mutex);
            handler = state().folder_browser_handler;
        }
        if (handler) {
            chosen = handler(title);
            return;
        }
        const QString folder = QFileDialog::getExistingDirectory(
            owner, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), QDir::homePath(),
            QFileDialog::ShowDirsOnly);
        // QFile::encodeName gives the path in the local file-name encoding; a cancelled chooser
        // returns an empty QString and so an empty result.
        chosen = QFile::encodeName(folder).toStdString();
    });
    return chosen;
}

void set_folder_browser_handler(std::function<std::string(const std::string& title)> handler) {
    std::lock_guard lock(state().mutex);
    state().folder_browser_handler = std::move(handler);
}

}  // namespace quillon::ui
