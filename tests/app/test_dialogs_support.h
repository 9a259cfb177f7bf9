// Shared pieces of the dialog tests: a temporary application folder with a
// small language file, recorders for message boxes and shell requests, and a
// way to act on a modal dialog once it runs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/language.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_home.h"

namespace quillon::test {

// An application folder (ending in "/") whose Lang/VEL_English.lng holds
// "text N" on line N for every entry 0..299, made the program's application
// folder and loaded into the language table.
inline std::string make_language_app_folder() {
    const std::string dir = make_temp_dir("app") + "/";
    std::filesystem::create_directories(dir + "Lang");
    std::ofstream out(dir + "Lang/VEL_English.lng", std::ios::binary);
    for (int n = 0; n <= 299; ++n) {
        out << "text " << n << "\r\n";
    }
    out.close();
    set_app_folder(dir);
    clear_language_table();
    load_language_table();
    return dir;
}

inline std::string entry(int n) { return "text " + std::to_string(n); }

// Forgets every registry value (the registry file is removed).
inline void clear_registry() {
    std::error_code ec;
    std::filesystem::remove(registry::file_path(), ec);
}

// Records message boxes and shell requests for the life of the object.
struct UiRecorder {
    std::vector<ui::MessageBoxRequest> boxes;
    std::vector<std::string> opened;
    int answer = ui::kIdOk;

    UiRecorder() {
        ui::set_message_box_handler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
        ui::set_shell_open_handler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~UiRecorder() {
        ui::set_message_box_handler(nullptr);
        ui::set_shell_open_handler(nullptr);
    }
};

// Runs `act` on the active modal widget once the event loop of a modal
// dialog runs (call before exec()).
inline void when_modal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act] { act(QApplication::activeModalWidget()); });
}

}  // namespace quillon::test
