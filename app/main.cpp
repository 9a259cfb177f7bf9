// Quillon: the program's entry. Command-line arguments are ignored and the
// exit code is always 0.
#include <QApplication>
#include <QStyleFactory>

#include "app/cddb_window.h"
#include "app/compression_dialog.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/startup.h"
#include "rip/compression_settings.h"

namespace {

// The program's own icon.
constexpr int kProgramIcon = 111;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationVersion(QStringLiteral("1.9"));
    QApplication::setDesktopFileName(QStringLiteral("quillon"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setWindowIcon(quillon::pictures::icon(kProgramIcon));

    quillon::install_cddb_targets();
    quillon::main_window_targets().load_compression_settings = [] { return quillon::load_compression_settings(); };
    quillon::main_window_targets().run_compression_dialog = [](QWidget* w) {
        return quillon::run_compression_dialog(w);
    };

    quillon::StartHooks hooks;
    hooks.run_main_window = [] {
        quillon::MainWindow window;
        window.exec();
    };
    quillon::run_start_sequence(app, hooks);
    return 0;
}
