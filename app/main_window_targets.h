// The entry points the main window's commands reach in other parts of the
// program, installed by those parts.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace quillon {

// Entry points of commands whose targets live in other parts of the program
// (CDDB, image creation, burner, erase, configuration and compression
// dialogs, tag editor). Each part installs its own; an empty one makes the
// command do nothing.
struct MainWindowTargets {
    // After a successful table of contents: disc id, cache lookup, record or
    // network lookup.
    std::function<void(QWidget* window)> on_disc_read;
    // Button 1501 / 40013, after the answer file is deleted.
    std::function<void(QWidget* window)> cddb_start_lookup;
    // Stores the edited record of the loaded disc (nothing without a disc id).
    std::function<void()> cddb_save_custom_record;
    // Empties the disc identifier's query text.
    std::function<void()> clear_disc_id;
    // 40031 with an audio disc read.
    std::function<void(QWidget* window)> start_image_creation;
    std::function<void()> run_burner;                        // 40032, dialog 214
    std::function<void(QWidget* window)> run_erase;          // 40035, dialog 229
    std::function<void(QWidget* window)> run_configuration;  // 1040/40002, dialog 116
    // 1041/40028, dialog 146; returns the compression choice after it closed.
    std::function<std::string(QWidget* window)> run_compression_dialog;
    // Loads the compression settings at set-up; returns the compression choice.
    std::function<std::string()> load_compression_settings;
    std::function<void(QWidget* window)> run_tag_editor;  // 40011, dialog 159
};

// The process's targets; set them before the window is created.
MainWindowTargets& main_window_targets();

}  // namespace quillon
