#include "toolkit/modal.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QTranslator>

#include "toolkit/dialog_builder.h"

namespace quillon {

namespace {

DialogRunner& dialog_runner() {
    static DialogRunner runner;
    return runner;
}

PopupRunner& popup_runner() {
    static PopupRunner runner;
    return runner;
}

// Drops the Escape presses that belong to a key pressed before, as the
// window system repeats it while it is held (or while its release got lost:
// a tool that pressed it in one window and meant to release it in that
// window once it had closed): presses marked as repeats, a press that comes
// with a release (a repeat pair shares its time), and a press while the key
// was never released, less than a second after the last one. Events without
// a time (sent ones) are judged by their mark alone.
class EscapeRepeatGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape) return QObject::eventFilter(watched, event);
        const quint64 time = key->timestamp();
        if (type == QEvent::KeyRelease) {
            down_ = false;
            release_time_ = time;
            return QObject::eventFilter(watched, event);
        }
        // A press the focus widget leaves to its parents comes again, the
        // same event: it was judged at its first delivery.
        if (type == QEvent::KeyPress && event == passed_ && time == press_time_)
            return QObject::eventFilter(watched, event);
        const bool repeat = key->isAutoRepeat() || (time != 0 && time == release_time_) ||
                            (time != 0 && down_ && time - press_time_ < kRepeatGapMs);
        if (type == QEvent::KeyPress) {
            if (!repeat) down_ = true;
            press_time_ = time;
            passed_ = repeat ? nullptr : event;
        }
        if (repeat) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Longer than the window system's delay before a held key repeats.
    static constexpr quint64 kRepeatGapMs = 1000;
    bool down_ = false;  // pressed, and no release seen since
    const QEvent* passed_ = nullptr;  // the last press let through (compared only)
    quint64 press_time_ = 0;
    quint64 release_time_ = 0;
};

}  // namespace

void install_escape_repeat_guard() {
    static EscapeRepeatGuard* guard = nullptr;
    if (guard || !QCoreApplication::instance()) return;
    guard = new EscapeRepeatGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

void set_dialog_runner(DialogRunner runner) { dialog_runner() = std::move(runner); }

int run_dialog(QDialog& dialog) {
    if (dialog_runner()) return dialog_runner()(dialog);
    return dialog.exec();
}

void set_popup_runner(PopupRunner runner) { popup_runner() = std::move(runner); }

QAction* run_popup(QMenu& menu, const QPoint& global_pos) {
    return popup_runner() ? popup_runner()(menu, global_pos) : menu.exec(global_pos);
}

bool install_toolkit_translation(const std::string& locale) {
    // One translator for the process, replaced when the language changes.
    static QTranslator* translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    auto* next = new QTranslator;
    if (!next->load(QStringLiteral("qtbase_") + QString::fromStdString(locale),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // English, or a language the toolkit has no translation for.
        delete next;
        return false;
    }
    QCoreApplication::installTranslator(next);
    translator = next;
    return true;
}

WindowLock::WindowLock(QWidget* window, bool hide) : window_(window) {
    if (!window_) return;
    window_->setEnabled(false);
    if (hide && window_->isVisible()) {
        window_->hide();
        hidden_ = true;
    }
}

WindowLock::~WindowLock() {
    if (!window_) return;
    if (hidden_) window_->show();
    enable_and_raise(window_);
}

}  // namespace quillon
