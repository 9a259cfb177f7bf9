// The CD player with its state.
#include "drive/player.h"

#include <cstdio>

#include "drive/commands.h"
#include "drive/drive_state.h"

namespace quillon {

namespace {

constexpr int kOneSecond = kFramesPerSecond;  // 75 frames
// 375 frames, the step of the scroll bar's line arrows; the page arrows move by one second.
constexpr int kFiveSeconds = 5 * kFramesPerSecond;

// Checked against the current count on every call, since the window's clear view can empty the
// track table.
bool valid_track(int index) { return index >= 0 && index < track_table().count(); }

}  // namespace

void play_track(DriveWindow& window, const DriveAddress& address, int index) {
    if (!valid_track(index)) return;
    const TrackEntry& track = track_table().track(index);
    PlayerState& player = player_state();
    // Stored before the command is sent, so even a failed play leaves this track's start here;
    // player_scroll adds its position to it.
    player.play_start_lba = track.start_lba();
    // A failure returns here, leaving the playing and paused flags and the window as they were.
    if (!mmc::play_audio_12(address, static_cast<uint32_t>(track.start_lba()), static_cast<uint32_t>(track.length))
             .ok()) {
        return;
    }
    player.playing = true;
    // A new track plays from its start: whatever was paused before is over.
    player.paused = false;
    // Track numbers count from 1: index 0 shows entry 43 followed by "1".
    window.set_status_text(StatusPart::tracks, window.language_text(kLangPlayingTrack) + std::to_string(index + 1));
    // The range is the track's length in frames: a three-minute track gives maximum 13500, walked
    // in 75-frame timer steps.
    window.set_player_range(track.length);
    window.set_player_position(0);
}

void play_from(const DriveAddress& address, int index, int lba) {
    if (!valid_track(index)) return;
    (void)mmc::play_audio_12(address, static_cast<uint32_t>(lba),
                             static_cast<uint32_t>(track_table().track(index).length));
}

void pause_resume(DriveWindow& window, const DriveAddress& address, bool resume) {
    // toggle_pause flips the paused flag before calling this, so the text shows the new state; a
    // failed command leaves the flag flipped and the text unchanged.
    if (!mmc::pause_resume(address, resume).ok()) return;
    const PlayerState& player = player_state();
    std::string text = window.language_text(kLangPlayingTrack) + std::to_string(player.current_track + 1);
    if (player.paused) text += window.language_text(kLangPaused);
    window.set_status_text(StatusPart::tracks, text);
}

void stop_play(DriveWindow* window, const DriveAddress& address) {
    // On failure the flags stay as they are.
    if (!mmc::stop_play_scan(address).ok()) return;
    PlayerState& player = player_state();
    player.paused = false;
    player.playing = false;
    if (!window) return;
    window->set_status_text(StatusPart::tracks,
                            std::to_string(track_table().count()) + window->language_text(kLangTracksSuffix));
    window->set_player_range(0);
    window->set_player_position(0);
}

void stop_all_drives(DriveWindow* window) {
    // The table is filled once at start-up and never changes afterwards.
    for (const DriveEntry& drive : drive_table().drives) stop_play(window, drive.address);
}

std::optional<DriveAddress> current_drive_address(DriveWindow& window) {
    const int index = window.current_drive_index();
    const DriveTable& table = drive_table();
    if (index < 0 || index >= table.count()) return std::nullopt;
    return table.drives[static_cast<size_t>(index)].address;
}

void toggle_pause(DriveWindow& window, const DriveAddress& address) {
    PlayerState& player = player_state();
    const bool resume = player.paused;
    player.paused = !resume;
    pause_resume(window, address, resume);
}

void next_track(DriveWindow& window, const DriveAddress& address) {
    PlayerState& player = player_state();
    const int count = track_table().count();
    // Without a valid current track, for example -1, the command does nothing.
    if (count <= 0 || !valid_track(player.current_track)) return;
    // Wraps around: from the last of 10 tracks, index 9, the next is index 0.
    const int next = player.current_track + 1 >= count ? 0 : player.current_track + 1;
    player.current_track = next;
    window.redraw_track_row(next);
    play_track(window, address, next);
}

void previous_track(DriveWindow& window, const DriveAddress& address) {
    PlayerState& player = player_state();
    const int count = track_table().count();
    if (count <= 0 || !valid_track(player.current_track)) return;
    // From index 0 of 10 tracks the previous is index 9.
    const int previous = player.current_track - 1 < 0 ? count - 1 : player.current_track - 1;
    player.current_track = previous;
    play_track(window, address, previous);
}

void player_timer_tick(DriveWindow& window) {
    const PlayerState& player = player_state();
    if (!player.playing || player.paused) return;
    const int p = window.player_position();
    // The position is counted by the timer, never read back from the drive.
    window.set_player_position(p + kOneSecond);
    const int maximum = window.player_range_maximum();
    // p = 4425 gives 4500 frames, 60 seconds, shown as " (01:00)".
    const int whole_seconds = (p + kOneSecond) / kFramesPerSecond;
    const int minutes = whole_seconds / 60;
    const int seconds = whole_seconds - 60 * minutes;
    char position[48];
    std::snprintf(position, sizeof position, " (%02d:%02d)", minutes, seconds);
    window.set_status_text(StatusPart::tracks, window.language_text(kLangPlayingTrack) +
                                                   std::to_string(player.current_track + 1) + position);
    // With maximum 13500 and positions in steps of 75, the tick reaching 13425 goes on and the one
    // reaching 13500 stops every drive.
    if (p + kOneSecond > maximum - kOneSecond) stop_all_drives(&window);
}

void player_scroll(DriveWindow& window, const DriveAddress& address, ScrollCode code, int thumb_position) {
    const PlayerState& player = player_state();
    if (!player.playing || player.paused) return;
    const int p = window.player_position();
    int n = p;
    switch (code) {
        case ScrollCode::line_left:
            // A backward step that would reach 0 or below is ignored, not clamped: at position 300
            // a line-left does nothing.
            if (p - kFiveSeconds <= 0) return;
            n = p - kFiveSeconds;
            break;
        // Forward steps are not clamped to the range here.
        case ScrollCode::line_right: n = p + kFiveSeconds; break;
        case ScrollCode::page_left:
            if (p - kOneSecond <= 0) return;
            n = p - kOneSecond;
            break;
        case ScrollCode::page_right: n = p + kOneSecond; break;
        // Only the low 16 bits of the thumb position are used.
        case ScrollCode::thumb_position: n = thumb_position & 0xFFFF; break;
        // thumb_track and other codes change neither the position nor the drive.
        default: return;
    }
    window.set_player_position(n);
    // The position is a frame offset from the track's start: start 15000 and n = 750 play from LBA
    // 15750.
    if (valid_track(player.current_track)) play_from(address, player.current_track, player.play_start_lba + n);
}

}  // namespace quillon
