// The CD player: play a track through the drive's own audio output, play
// from a position, pause or resume, stop; with the player state they keep and
// the main window's player commands built on them (next, previous, the
// one-second timer, the position scroll bar). Eject, the readiness test and
// blank are in disc_commands.h.
#pragma once

#include <optional>

#include "drive/disc_model.h"
#include "drive/drive_window.h"

namespace quillon {

// Plays track `index` of the track table from its start for its length. On
// success: playing flag 1, status part 1 = entry 43 + track number, position
// range 0..length, position 0. The play start address is stored either way.
// An index outside the track table sends nothing.
void play_track(DriveWindow& window, const DriveAddress& address, int index);
// PLAY AUDIO(12) from `lba` with the length of the whole track `index`; no
// state change.
void play_from(const DriveAddress& address, int index, int lba);
// PAUSE/RESUME (resume true: resume). On success the status text shows the
// current track, and entry 46 after it while the paused flag is set.
void pause_resume(DriveWindow& window, const DriveAddress& address, bool resume);
// STOP PLAY/SCAN. On success: playing and paused flags 0, status part 1 =
// track count + entry 45, position range 0..0 and position 0. With a null
// window only the flags change.
void stop_play(DriveWindow* window, const DriveAddress& address);
// stop_play for every drive of the drive table, in table order (rip jobs
// before reading; the timer at the end of a track; a change of drive).
void stop_all_drives(DriveWindow* window);

// --- commands of the main window built on the player ---

// The address of the drive selected in the drive list box, if any.
std::optional<DriveAddress> current_drive_address(DriveWindow& window);

// Pause button: toggles the paused flag first, then sends pause (flag now
// set) or resume (flag now clear).
void toggle_pause(DriveWindow& window, const DriveAddress& address);
// Next / previous track: only with tracks and a current track; wraps around.
// Next redraws the new current row; previous does not.
void next_track(DriveWindow& window, const DriveAddress& address);
void previous_track(DriveWindow& window, const DriveAddress& address);
// The one-second timer: while playing and not paused, advance the position
// by 75 frames, show "entry 43, track, (MM:SS)", and at the end of the track
// stop every drive.
void player_timer_tick(DriveWindow& window);

enum class ScrollCode { line_left, line_right, page_left, page_right, thumb_position, thumb_track, other };
// The position scroll bar: while playing and not paused, move by the code and
// play from the new position (play start address + position).
void player_scroll(DriveWindow& window, const DriveAddress& address, ScrollCode code, int thumb_position);

}  // namespace quillon
