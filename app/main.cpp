// Quillon: the program's entry. `--help` and `--version` answer before any
// window system is touched; a command line that cannot be understood ends
// with status 2. A command (drives, toc, rip, ...) runs without a window and
// without any window system, and ends with its own status. Otherwise the
// window runs and the exit code is always 0.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleFactory>
#include <QThread>

#include <iostream>

#include "app/cddb_window.h"
#include "app/cli.h"
#include "app/command_line.h"
#include "rip/ui/compression_dialog.h"
#include "app/configuration_dialog.h"
#include "app/main_window.h"
#include "toolkit/pictures.h"
#include "app/startup.h"
#include "musicbrainz/disc_lookup.h"
#include "app/burn_targets.h"
#include "rip/compression_settings.h"
#include "tageditor/tag_editor_dialog.h"

namespace {

// The program's own icon.
constexpr int kProgramIcon = 111;

}  // namespace

int main(int argc, char** argv) {
    const quillon::CommandLine line = quillon::parse_command_line(argc, argv);
    if (line.action == quillon::CommandLine::Action::command) return quillon::run_command(line);
    if (line.action != quillon::CommandLine::Action::run) {
        return quillon::finish_command_line(line, std::cout, std::cerr);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationVersion(QString::fromLatin1(quillon::kProgramVersion));
    // The desktop entry's name, so that the window system shows its icon.
    QApplication::setDesktopFileName(QStringLiteral("org.quillon.Quillon"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setWindowIcon(quillon::pictures::icon(kProgramIcon));

    quillon::burn::install_burn_targets();
    quillon::install_cddb_targets();
    quillon::main_window_targets().load_compression_settings = [] { return quillon::load_compression_settings(); };
    quillon::main_window_targets().run_compression_dialog = [](QWidget* w) {
        return quillon::run_compression_dialog(w);
    };
    quillon::main_window_targets().run_configuration = quillon::run_configuration_dialog;
    quillon::main_window_targets().run_tag_editor = quillon::run_tag_editor;

    quillon::StartHooks hooks;
    hooks.run_main_window = [] {
        // The main window runs until it is done (closed, Escape, Quit), not
        // until it is hidden: a dialog's own event loop would end when the
        // window hides itself behind the burner.
        quillon::MainWindow window;
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        window.show();
        loop.exec();
        // A disc worker may still read the drive: it gets a moment to end
        // before the drive manager goes (the window answers it meanwhile).
        QElapsedTimer waited;
        waited.start();
        while (!quillon::musicbrainz_wait_for_disc_workers(std::chrono::milliseconds(0)) && waited.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    };
    quillon::run_start_sequence(app, hooks);
    return 0;
}
