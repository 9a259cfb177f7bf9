// The main window as the drive layer and the rip jobs see it.
//
// Every call runs on the user-interface thread (platform/ui
// run_on_ui_thread, which runs it directly when already there) and looks at
// the window only there. Once the window is gone the calls do nothing and
// return neutral answers: no drive, empty fields, and "OK" to a question,
// so that a job still running ends at its next check. The bridge is shared:
// the window and each running job hold it, so it outlives both.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "drive/drive_window.h"
#include "rip/rip_window.h"

namespace quillon {

class BridgedWindow;

class WindowBridge : public DriveWindow,
                     public RipWindow,
                     public std::enable_shared_from_this<WindowBridge> {
public:
    explicit WindowBridge(BridgedWindow* window) : window_(window) {}

    // User-interface thread only: the window is going away.
    void detach();
    bool attached() const { return attached_.load(); }

    // Jobs started through this bridge that have not ended yet. A job is
    // counted when the window starts it and job_ended() runs as its last
    // action, on the job's thread.
    std::atomic<int>& running_jobs() { return running_jobs_; }
    void job_ended();

    // DriveWindow (set_status_text and redraw_track_row serve RipWindow too)
    std::string language_text(int entry) override;
    void show_error_box(const std::string& caption, const std::string& text) override;
    void disable_drive_commands() override;
    void show_aspi_dialog() override;
    void add_drive_text(const std::string& text) override;
    int current_drive_index() override;
    void set_track_list_background(bool shown) override;
    void track_table_changed() override;
    void set_artist_text(const std::string& text) override;
    void set_album_text(const std::string& text) override;
    void on_disc_read() override;
    void set_status_text(StatusPart part, const std::string& text) override;
    void redraw_track_row(int index) override;
    void set_player_range(int maximum) override;
    void set_player_position(int position) override;
    int player_position() override;
    int player_range_maximum() override;

    // RipWindow
    std::string artist() override;
    std::string album() override;
    std::string year() override;
    std::optional<std::string> selected_genre() override;
    int current_drive() override;
    // Titles are edited on the user-interface thread (title dialog, CDDB);
    // a job reads them there too, never straight from the track table.
    std::optional<std::string> track_title(int index) override;
    std::string track_artist(int index) override;
    // The loaded disc's release ids, disc number, catalogue number, ISRCs and
    // cover, as the MusicBrainz lookup and the disc gave them.
    DiscTags disc_tags() override;
    void job_started() override;
    void job_finished() override;
    RipAnswer message_box(const std::string& text, const std::string& caption, RipIcon icon,
                          RipButtons buttons) override;
    // The summary in status part 1, each ripped track's verdict on its row.
    void show_rip_report(const RipReport& report) override;

private:
    // Runs fn(window) on the user-interface thread while the window exists.
    template <class Fn>
    void with_window(Fn&& fn);

    // Runs the row redraws posted since the last run (user-interface thread).
    void flush_row_redraws();

    BridgedWindow* window_ = nullptr;  // read and written on the user-interface thread only
    // Row redraws asked for by workers: posted without waiting and gathered,
    // so a job's progress never waits for the window and a busy window gets
    // one redraw per row however many updates arrived meanwhile.
    std::mutex redraw_mutex_;
    std::set<int> pending_rows_;
    bool redraw_posted_ = false;
    std::atomic<bool> attached_{true};
    std::atomic<int> running_jobs_{0};
};

}  // namespace quillon
