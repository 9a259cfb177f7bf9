#include "toolkit/modal.h"

#include <QCoreApplication>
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

}  // namespace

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
