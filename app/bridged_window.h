// The main window as its bridge (main_window_bridge.h) reaches it: what the
// drive layer and the rip jobs show or read there, always on the
// user-interface thread. MainWindow implements it, so the bridge knows no
// more of the window than this.
#pragma once

class QScrollBar;
class QString;
class QWidget;

namespace quillon {

class TrackListView;

class BridgedWindow {
public:
    // The window itself: owner of the boxes and dialogs, holder of the fields.
    virtual QWidget* window_widget() = 0;
    virtual TrackListView* track_list() const = 0;
    virtual QScrollBar* position_bar() const = 0;

    virtual void set_status(int part, const QString& text) = 0;
    virtual void redraw_track(int index) = 0;
    virtual void track_table_changed() = 0;
    virtual void show_track_background(bool shown) = 0;
    virtual void add_drive_text(const QString& text) = 0;
    virtual int current_drive_index() const = 0;
    virtual void disable_drive_commands() = 0;
    virtual void set_job_commands_enabled(bool enabled) = 0;
    // A job has ended (its last action).
    virtual void job_ended() = 0;

protected:
    ~BridgedWindow() = default;
};

}  // namespace quillon
