#include "app/startup.h"

#include "core/app_paths.h"
#include "core/stale_temporaries.h"
#include "core/language.h"
#include "app/language_dialog.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/ui/ui.h"
#include "toolkit/modal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillon {

bool apply_skin(QApplication& app, const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString sheet = QString::fromUtf8(f.readAll());
    if (sheet.trimmed().isEmpty()) {
        return false;
    }
    // The sheet names its own pictures as "skin:<file>", found beside it
    // whatever the current directory.
    QDir::setSearchPaths(QStringLiteral("skin"), {QFileInfo(f).absolutePath()});
    app.setStyleSheet(sheet);
    return true;
}

bool language_choice_needed() { return !stored_language().has_value(); }

int run_start_sequence(QApplication& app, const StartHooks& hooks) {
    // The skin comes first, before any window exists; its absence changes
    // nothing.
    apply_skin(app);
    // The program lives as long as its modal windows run, one after the
    // other. A window that closes while no other is shown (a dialog the main
    // window hides itself behind) must not end it.
    app.setQuitOnLastWindowClosed(false);
    // Escape closes the window it was pressed in, never the next one too.
    install_escape_repeat_guard();

    set_app_folder(get_app_folder());
    make_app_paths();
    remove_stale_temporary_files();

    const int os_class = hooks.os_class ? hooks.os_class() : sysinfo::classify_os_version();
    if (!sysinfo::is_accepted_class(os_class)) {
        ui::message_box(nullptr, kOsRefusal, "Quillon", ui::Icon::None, ui::Buttons::Ok);
        return 0;
    }

    set_startup_language_flag(true);
    if (language_choice_needed()) {
        if (hooks.run_language_dialog) {
            hooks.run_language_dialog();
        } else {
            run_language_dialog(nullptr);
        }
    }
    set_startup_language_flag(false);

    if (hooks.run_main_window) {
        hooks.run_main_window();
    }
    return 0;
}

}  // namespace quillon
