// What a rip job needs from the main window.
//
// A rip job runs on its own thread and reaches the main window only through
// this interface. The main window implements it by running each call on the
// user-interface thread and waiting for it (platform/ui run_on_ui_thread), so
// every value is the one shown at the moment of the call: the drive at each
// track start, artist and album at each path build and each tag, genre and
// year at each tag. Tests give it a recording fake.
//
// Every method may be called from any of the job's threads (a job encoding
// tracks side by side reads each on its own thread), one call at a time;
// none is called from the user-interface thread by the job.
#pragma once

#include <optional>
#include <string>

#include "drive/drive_window.h"
#include "rip/disc_tags.h"
#include "verify/rip_report.h"

namespace quillon {

enum class RipIcon { information, warning, error };
enum class RipButtons { ok, ok_cancel };
enum class RipAnswer { ok, cancel };

class RipWindow {
public:
    virtual ~RipWindow() = default;

    // Fields read at the moment of use (texts UTF-8).
    virtual std::string artist() = 0;
    virtual std::string album() = 0;
    virtual std::string year() = 0;
    // Text of the genre list's selected entry; nullopt when no entry is
    // selected.
    virtual std::optional<std::string> selected_genre() = 0;
    // Index into the drive table of the drive list's selection; -1 when
    // nothing is selected.
    virtual int current_drive() = 0;

    // The title of track `index`, read on the user-interface thread, since
    // the title dialog stays usable while a job runs. nullopt (the default)
    // lets the job copy the title from the track table itself.
    virtual std::optional<std::string> track_title(int /*index*/) { return std::nullopt; }

    // The own artist of track `index` on a compilation (empty for other
    // discs): the track's ARTIST tag and %C of the naming pattern, while the
    // artist field is the album artist. By default read from the track
    // table (TrackEntry::artist).
    virtual std::string track_artist(int index);

    // The release, disc and cover data of the loaded disc, as one copy
    // (rip/disc_tags.h); read once per job. Empty by default.
    virtual DiscTags disc_tags() { return {}; }

    // Redraw the track list row of track `index` (position in the track table)
    // after its progress or selection mark changed. Asynchronous delivery is
    // fine: the row reads the track record when it paints. The same call as
    // DriveWindow::redraw_track_row.
    virtual void redraw_track_row(int index) = 0;

    // A job starts (before its first track) and ends (after its last action
    // on the window, also when it ends by an error): the window locks the
    // commands a job depends on, and unlocks them. Which commands those are
    // is the window's business.
    virtual void job_started() = 0;
    virtual void job_finished() = 0;

    // A modal message box owned by the main window; returns the button
    // pressed (closing the box counts as Cancel when there is one, else Ok).
    virtual RipAnswer message_box(const std::string& text, const std::string& caption,
                                  RipIcon icon, RipButtons buttons) = 0;

    // Writes a text into one part of the status bar. The same call as
    // DriveWindow::set_status_text.
    virtual void set_status_text(StatusPart part, const std::string& text) = 0;

    // What the job proved about its tracks, once after its last track (before
    // job_finished): the summary for the status bar, each track's verdict for
    // its row. Asynchronous delivery is fine: the report is a copy's worth.
    virtual void show_rip_report(const RipReport& /*report*/) {}
};

}  // namespace quillon
