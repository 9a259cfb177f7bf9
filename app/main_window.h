// The main window (dialog 101): drives, disc fields, the track list, the
// status bar, the buttons and menus of every command, and the CD player's
// window side.
//
// The window belongs to the user-interface thread. The drive layer and the
// rip jobs reach it only through WindowBridge (main_window_bridge.h), which
// runs every call on the user-interface thread and turns into a no-op once
// the window is gone, so a job that outlives the window cannot touch it.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/bridged_window.h"
#include "app/main_window_targets.h"
#include "toolkit/modal.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollBar;
class QTimer;

namespace quillon {

class StatusBar;
class TrackListView;
class WindowBridge;

// The stop flag of the rip jobs: set by the Stop button, cleared by the rip
// buttons. It lives for the whole process, as long as any job.
std::atomic<uint8_t>& rip_stop_flag();

// Status bar with three parts whose right edges are the client width - 260,
// the client width - 110 and the client width.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    void set_text(int part, const QString& text);
    QString text(int part) const;
    // Lays the three parts out for a client area `client_width` wide.
    void set_parts(int client_width);

private:
    QLabel* parts_[3] = {};
};

class MainWindow : public QDialog, public BridgedWindow {
    Q_OBJECT
public:
    // Builds dialog 101 and menu 109 and runs the set-up steps; with a drive,
    // reads the disc of the first one.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Every button and menu command, by identifier (commands.h).
    void dispatch_command(int id);

    // Menu commands by identifier (menu 109 and the tag editor item).
    QAction* menu_action(int id) const;
    QMenuBar* menu_bar() const { return menu_bar_; }
    QWidget* client() const { return client_; }
    TrackListView* track_list() const override { return track_list_; }
    StatusBar* status_bar() const { return status_bar_; }
    QTimer* player_timer() const { return timer_; }
    QScrollBar* position_bar() const override { return position_bar_; }
    QWidget* window_widget() override { return this; }
    WindowBridge& bridge() const { return *bridge_; }
    std::shared_ptr<WindowBridge> bridge_ptr() const { return bridge_; }
    const std::string& compression_choice() const { return compression_choice_; }
    void set_compression_choice(const std::string& choice);

    // Step 5 of the set-up: pictures on the menu commands, only for systems
    // of a class above 7.
    void apply_menu_pictures(int os_class);

    // Operations other parts use.
    void clear_view();
    void fill_genre_list();
    void disable_drive_commands() override;
    // Icon of button 1502 for the compression choice: "MP3" 154, "OGG" 207,
    // anything else 254.
    void update_compression_icon();

    // The pop-up menu of the track list at a screen position; only with the
    // keyboard focus on the list. Returns whether it was shown.
    bool show_track_menu(const QPoint& global_pos);
    // Double click in the track list.
    void track_double_clicked();
    // Scroll bar 1090 codes.
    void position_scrolled(int scroll_code, int thumb_position);
    // One tick of timer 1100.
    void player_tick();

    // The window side of the drive layer and the rip jobs (run on the
    // user-interface thread by the bridge).
    void set_status(int part, const QString& text) override;
    QString status(int part) const;
    void redraw_track(int index) override;
    void track_table_changed() override;
    void show_track_background(bool shown) override;
    void add_drive_text(const QString& text) override;
    int current_drive_index() const override;
    void set_control_enabled(int id, bool enabled);
    void set_menu_enabled(int id, bool enabled);
    // Locks (false) or unlocks (true) the commands a job depends on, in their
    // fixed order (main_window_tables.h).
    void set_job_commands_enabled(bool enabled) override;

    // While a rip job runs.
    bool job_running() const;
    // Milliseconds the eject command waits for the drive (1000).
    void set_eject_wait(int ms) { eject_wait_ms_ = ms; }

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class CommandHandlers;

    void build_window();
    void set_up();
    void set_menu_texts();
    void set_tooltips();
    void load_button_icons();
    void create_status_bar();
    void create_track_list();
    void activate_aspi_file();
    void connect_controls();
    // Each button of the command table sends its command (commands.cpp).
    void connect_command_buttons();
    void on_drive_selected(int index);
    // A disc field's edit has ended (Return, or the focus left it): a changed
    // text is stored as the disc's own record, so that reading the disc again
    // shows it.
    void commit_disc_field(QLineEdit* edit);

    // Closing: the close box / Escape path stores the custom record, Quit
    // does not. Both stop a playing drive first; a running job is stopped
    // only when the user answers yes to the Stop question (no keeps the
    // window open).
    void close_window(bool store_custom_record);
    void end_running_job();
    // A job has ended (its last action, through the bridge): the track records
    // that a clear view left to it go now.
    void job_ended() override;

    QWidget* client_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    QMenu* edit_menu_ = nullptr;
    TrackListView* track_list_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    QTimer* timer_ = nullptr;
    QScrollBar* position_bar_ = nullptr;
    int scroll_before_drag_ = 0;
    std::shared_ptr<WindowBridge> bridge_;
    std::string compression_choice_ = "MP3";
    int eject_wait_ms_ = 1000;
    bool in_eject_wait_ = false;
    bool clear_after_job_ = false;
    bool closing_ = false;
    bool asking_to_close_ = false;

};

}  // namespace quillon
