// A drive-layer window that shows nothing, for starting the drive-access
// manager and reading tables of contents in rip tests and benchmarks.
#pragma once

#include <string>

#include "drive/drive_window.h"

namespace quillon::test {

// Every drive-layer callback does nothing or returns a fixed value. The one exception is
// show_error_box, which records its text. Index, position and range queries all answer 0.
class NullDriveWindow : public DriveWindow {
public:
    // Each error box adds one "caption: text" line, so an empty string means no box was shown.
    std::string errors;

    // Gives entry n as "entry n", the same form the rip tests' language_text uses, so texts can be
    // matched by entry number.
    std::string language_text(int entry) override { return "entry " + std::to_string(entry); }
    void show_error_box(const std::string& caption, const std::string& text) override {
        errors += caption + ": " + text + "\n";
    }
    void disable_drive_commands() override {}
    void show_aspi_dialog() override {}
    void add_drive_text(const std::string&) override {}
    int current_drive_index() override { return 0; }
    void set_track_list_background(bool) override {}
    void track_table_changed() override {}
    void set_artist_text(const std::string&) override {}
    void set_album_text(const std::string&) override {}
    void on_disc_read() override {}
    void set_status_text(StatusPart, const std::string&) override {}
    void redraw_track_row(int) override {}
    void set_player_range(int) override {}
    void set_player_position(int) override {}
    int player_position() override { return 0; }
    int player_range_maximum() override { return 0; }
};

}  // namespace quillon::test
