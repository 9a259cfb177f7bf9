// What a rip job needs from the main window.
//
// A rip job runs on its own thread and reaches the main window only through
// this interface. The main window implements it by running each call on the
// user-interface thread and waiting for it (platform/ui run_on_ui_thread), so
// every value is the one shown at the moment of the call: the drive at each
// track start, artist and album at each path build and each tag, genre and
// year at each tag. Tests give it a recording fake.
//
// Every method may be called from the job thread; none is called from the
// user-interface thread by the job.
#pragma once

#include <optional>
#include <string>

namespace quillon {

// Control identifiers of the main window that a rip job touches.
namespace ctl {
inline constexpr int kStop = 1005;
inline constexpr int kArtist = 1016;
inline constexpr int kAlbum = 1017;
inline constexpr int kGenre = 1021;
inline constexpr int kYear = 1022;
inline constexpr int kRipWav = 1023;
inline constexpr int kDriveList = 1054;
}  // namespace ctl

enum class RipIcon { information, warning, error };
enum class RipButtons { ok, ok_cancel };
enum class RipAnswer { ok, cancel };

class RipWindow {
public:
    virtual ~RipWindow() = default;

    // Fields read at the moment of use (texts UTF-8).
    virtual std::string artist() = 0;  // edit 1016
    virtual std::string album() = 0;   // edit 1017
    virtual std::string year() = 0;    // edit 1022
    // Text of the genre list's (1021) selected entry; nullopt when no entry is
    // selected.
    virtual std::optional<std::string> selected_genre() = 0;
    // Index into the drive table of the drive list's (1054) selection; -1 when
    // nothing is selected.
    virtual int current_drive() = 0;

    // The title of track `index`, read on the user-interface thread, since
    // the title dialog stays usable while a job runs. nullopt (the default)
    // lets the job copy the title from the track table itself.
    virtual std::optional<std::string> track_title(int /*index*/) { return std::nullopt; }

    // Redraw the track list row of track `index` (position in the track table)
    // after its progress or selection mark changed. Asynchronous delivery is
    // fine: the row reads the track record when it paints.
    virtual void redraw_track(int index) = 0;

    // Enable or disable one control (button, edit, list) by its identifier,
    // and enable or grey one menu command by its identifier. The job calls
    // these in the fixed order of disable_job_controls/enable_job_controls.
    virtual void set_control_enabled(int control_id, bool enabled) = 0;
    virtual void set_menu_enabled(int command_id, bool enabled) = 0;

    // A modal message box owned by the main window; returns the button
    // pressed (closing the box counts as Cancel when there is one, else Ok).
    virtual RipAnswer message_box(const std::string& text, const std::string& caption,
                                  RipIcon icon, RipButtons buttons) = 0;

    // Writes a text into part `part` (0, 1 or 2) of the status bar.
    virtual void set_status_text(int part, const std::string& text) = 0;
};

}  // namespace quillon
