// Shared set-up of the main window tests: an application folder with a small
// language file whose entry N reads "E<N>", four virtual drives behind the
// real drive-access manager, a recording transport around it, and recorders
// for message boxes, shell requests, dialogs and pop-up menus.
//
// Drives (fixed for the whole test program, since the manager reads its
// configuration once): 0 a four-track disc, 1 an empty drive, 2 a two-track
// disc, 3 a three-track disc for the eject test, 4 a slow (1x) two-track disc
// for a rip that is still running when the window closes, 5 another slow one
// that is ejected during a rip.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/language.h"
#include "app/main_window.h"
#include "app/track_list.h"
#include "drive/aspi_manager.h"
#include "drive/drive_state.h"
#include "drive/scsi.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_home.h"

namespace quillon::test {

// Track lengths in frames of the virtual discs.
inline const std::vector<int> kDiscA{300, 450, 600, 750};
inline const std::vector<int> kDiscB{200, 300};
inline const std::vector<int> kDiscC{150, 150, 150};
inline const std::vector<int> kDiscSlow{600, 600};
inline constexpr int kDriveDiscA = 0;
inline constexpr int kDriveEmpty = 1;
inline constexpr int kDriveDiscB = 2;
inline constexpr int kDriveDiscC = 3;
inline constexpr int kDriveSlow = 4;
inline constexpr int kDriveSlowEject = 5;
inline constexpr int kDriveCount = 6;

// Writes <dir>/<name>.bin (each byte from its track, sector and offset) and a
// cue file with one INDEX 01 per track.
inline std::string write_disc(const std::string& dir, const std::string& name, const std::vector<int>& lengths) {
    std::ofstream bin(dir + "/" + name + ".bin", std::ios::binary);
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    int pos = 0;
    for (size_t t = 0; t < lengths.size(); ++t) {
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1, pos / 4500,
                      (pos % 4500) / 75, pos % 75);
        cue += line;
        std::string sector(2352, '\0');
        for (int s = 0; s < lengths[t]; ++s) {
            for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<char>((t * 31 + s * 7 + i) & 0xFF);
            bin.write(sector.data(), static_cast<std::streamsize>(sector.size()));
        }
        pos += lengths[t];
    }
    std::ofstream(dir + "/" + name + ".cue") << cue;
    return dir + "/" + name + ".cue";
}

// One request the transport carried.
struct SentCommand {
    DriveAddress address;
    std::array<uint8_t, 16> cdb{};
    uint8_t status = 0;

    uint8_t opcode() const { return cdb[0]; }
    uint32_t be32(size_t at) const {
        return (uint32_t{cdb[at]} << 24) | (uint32_t{cdb[at + 1]} << 16) | (uint32_t{cdb[at + 2]} << 8) | cdb[at + 3];
    }
};

// Passes every request on to the real transport and remembers it.
class RecordingTransport : public ScsiTransport {
public:
    explicit RecordingTransport(std::shared_ptr<ScsiTransport> real) : real_(std::move(real)) {}
    uint8_t execute(ScsiRequest& request) override {
        const uint8_t status = real_ ? real_->execute(request) : kScsiStatusNoTransport;
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({request.address, request.cdb, status});
        return status;
    }
    std::vector<SentCommand> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::vector<SentCommand> sent(uint8_t opcode) {
        std::vector<SentCommand> out;
        for (const SentCommand& c : sent())
            if (c.opcode() == opcode) out.push_back(c);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }

private:
    std::shared_ptr<ScsiTransport> real_;
    std::mutex mutex_;
    std::vector<SentCommand> sent_;
};

// The folder and files every window test shares, made once.
struct WindowTestFiles {
    std::string app_folder;  // ends in "/"
    std::string discs;

    static const WindowTestFiles& get() {
        static const WindowTestFiles files = make();
        return files;
    }

private:
    static WindowTestFiles make() {
        WindowTestFiles f;
        const std::string root = make_temp_dir("appwin");
        f.app_folder = root + "/app/";
        f.discs = root + "/discs";
        std::filesystem::create_directories(f.app_folder + "Lang");
        std::filesystem::create_directories(f.app_folder + "Images");
        std::filesystem::create_directories(f.discs);
        std::ofstream lang(f.app_folder + "Lang/VEL_English.lng");
        for (int i = 0; i < 156; ++i) lang << "E" << i << "\n";
        lang.close();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(200, 10, 10));
        picture.save(QString::fromStdString(f.app_folder + "Images/fond.jpg"), "JPG");
        const std::string drives = "cue:" + write_disc(f.discs, "a", kDiscA) + ";empty;cue:" +
                                   write_disc(f.discs, "b", kDiscB) + ";cue:" + write_disc(f.discs, "c", kDiscC) +
                                   ";cue:" + write_disc(f.discs, "slow", kDiscSlow) + ",speed=1" + ";cue:" +
                                   write_disc(f.discs, "slow2", kDiscSlow) + ",speed=1";
        setenv("QUILLON_VIRTUAL_DRIVES", drives.c_str(), 1);
        setenv("QUILLON_REAL_DRIVES", "0", 1);
        set_app_folder(f.app_folder);
        make_app_paths();
        // No first-launch page in these tests.
        registry::write_value(kRegistryKey, "FirstLaunch", "1");
        return f;
    }
};

// Records what the window asks of the user and of the shell.
struct WindowRecorder {
    std::vector<ui::MessageBoxRequest> boxes;
    std::vector<std::string> opened;
    std::vector<std::string> dialogs;
    std::vector<QStringList> popups;
    QString popup_default;
    int answer = ui::kIdOk;
    std::string choose_popup;  // objectName of the action to choose
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program runs in its application folder, where it finds the
        // background picture.
        saved_cwd = std::filesystem::current_path();
        std::filesystem::current_path(WindowTestFiles::get().app_folder);
        reset_drive_layer();
        clear_language_table();
        main_window_targets() = MainWindowTargets{};
        dynlib::set_override("WNASPI32.DLL", std::string(QUILLON_APP_DIR) + "/libwnaspi32.so");
        ui::set_message_box_handler([this](const ui::MessageBoxRequest& r) {
            rec.boxes.push_back(r);
            return rec.answer;
        });
        ui::set_shell_open_handler([this](const std::string& url) {
            rec.opened.push_back(url);
            return true;
        });
        set_dialog_runner([this](QDialog& d) {
            rec.dialogs.push_back(d.objectName().toStdString());
            return 0;
        });
        set_popup_runner([this](QMenu& menu, const QPoint&) -> QAction* {
            QStringList texts;
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                texts << a->text();
                if (a->objectName().toStdString() == rec.choose_popup) chosen = a;
            }
            rec.popups.push_back(texts);
            rec.popup_default = menu.defaultAction() ? menu.defaultAction()->objectName() : QString();
            return chosen;
        });
    }

    void TearDown() override {
        window.reset();
        std::filesystem::current_path(saved_cwd);
        ui::set_message_box_handler(nullptr);
        ui::set_shell_open_handler(nullptr);
        set_dialog_runner(nullptr);
        set_popup_runner(nullptr);
        main_window_targets() = MainWindowTargets{};
        player_state().playing = false;
        player_state().paused = false;
    }

    // Creates the window (set-up reads drive 0) and wraps the transport.
    MainWindow& open_window() {
        window = std::make_unique<MainWindow>();
        transport = std::make_shared<RecordingTransport>(current_transport());
        set_transport(transport);
        window->set_eject_wait(20);
        return *window;
    }

    // Selects drive `index` as the user does, which reads its disc.
    void choose_drive(int index) {
        auto* drives = window->findChild<QComboBox*>(QStringLiteral("1054"));
        ASSERT_NE(drives, nullptr);
        drives->setCurrentIndex(index);
        window->dispatch_command(1054);
    }

    // Runs events until `done` holds or the time runs out.
    template <class Pred>
    bool wait_until(Pred done, int ms = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    std::filesystem::path saved_cwd;
    WindowRecorder rec;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<RecordingTransport> transport;
};

}  // namespace quillon::test
