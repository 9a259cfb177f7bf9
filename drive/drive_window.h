// What the drive layer needs from the main window. The main window implements
// this interface; tests give it a recording fake. drive/ never includes a
// widget header: every text, picture, list row and scroll bar it touches goes
// through here.
//
// Threads: the start-up, the table of contents and the player run on the
// user-interface thread. stop_play is also sent by rip jobs from their worker
// threads (before they start reading), which then write the player's status
// text and scroll bar through this interface: an implementation must accept
// set_status_text, set_player_range and set_player_position from any thread
// (running them on the user-interface thread and waiting for them).
#pragma once

#include <string>

namespace quillon {

// Language entries the drive layer shows.
inline constexpr int kLangTrackWord = 41;      // title of a new track: entry, " ", "%.2d"
inline constexpr int kLangUnknownField = 42;   // artist and album after a read
inline constexpr int kLangPlayingTrack = 43;   // before the number of the playing track
inline constexpr int kLangLengthPrefix = 44;   // before the disc's total time
inline constexpr int kLangTracksSuffix = 45;   // after the track count
inline constexpr int kLangPaused = 46;         // after the track number while paused
inline constexpr int kLangTracksPrefix = 92;   // before the track count

// Parts of the main window's status bar, counted from 0.
enum class StatusPart : int {
    title = 0,    // "Quillon - Tembrel"
    tracks = 1,   // track count, play position and short messages
    length = 2,   // the disc length
};

class DriveWindow {
public:
    virtual ~DriveWindow() = default;

    // Language entry `entry` of the chosen language file ("" when missing).
    virtual std::string language_text(int entry) = 0;

    // --- start-up of the drive-access manager and the drive scan ---

    // A message box without owner window, with the error icon; returns when
    // the user has closed it.
    virtual void show_error_box(const std::string& caption, const std::string& text) = 0;
    // The window state without a drive-access manager: the drive-dependent
    // buttons and menu commands are disabled for the rest of the run.
    virtual void disable_drive_commands() = 0;
    // Dialog 188 (the ASPI help window), modal, without owner; returns when it
    // is closed.
    virtual void show_aspi_dialog() = 0;
    // Appends one entry to the drive list box (combo box 1054).
    virtual void add_drive_text(const std::string& text) = 0;
    // The selected position of the drive list box, -1 when it has none.
    virtual int current_drive_index() = 0;

    // --- table of contents ---

    // Shows (true) or removes (false) the track list's background picture,
    // placed at 40 % across and 40 % down.
    virtual void set_track_list_background(bool shown) = 0;
    // The track table was filled: insert one row per track (row i is track i).
    virtual void track_table_changed() = 0;
    // The artist (1016) and album (1017) edit boxes.
    virtual void set_artist_text(const std::string& text) = 0;
    virtual void set_album_text(const std::string& text) = 0;
    // After a successful read, once the rows and texts are shown: the CDDB
    // steps (disc identifier, cache lookup, record or network lookup).
    virtual void on_disc_read() = 0;

    // --- status bar, track rows and the player's position (scroll bar 1090) ---

    virtual void set_status_text(StatusPart part, const std::string& text) = 0;
    virtual void redraw_track_row(int index) = 0;
    // Range 0..maximum of the position scroll bar.
    virtual void set_player_range(int maximum) = 0;
    virtual void set_player_position(int position) = 0;
    virtual int player_position() = 0;
    virtual int player_range_maximum() = 0;
};

}  // namespace quillon
