// The process-wide state of the drive layer.
#include "drive/drive_state.h"

#include "drive/aspi_manager_internal.h"
#include "drive/scsi.h"

namespace quillon {

namespace {

// Made once and never destroyed: job threads are not waited for, so one may
// still read the tables while the process runs its exit handlers.
struct DriveLayerState {
    DriveTable drives;
    TrackTable tracks;
    PlayerState player;
    std::atomic<uint8_t> erase_flag{0};
};

DriveLayerState& state() {
    static DriveLayerState* s = new DriveLayerState;
    return *s;
}

}  // namespace

DriveTable& drive_table() { return state().drives; }
TrackTable& track_table() { return state().tracks; }
PlayerState& player_state() { return state().player; }
std::atomic<uint8_t>& erase_pending() { return state().erase_flag; }

void reset_drive_layer() {
    DriveTable& drives = state().drives;
    TrackTable& tracks = state().tracks;
    PlayerState& player = state().player;
    std::atomic<uint8_t>& erase_flag = state().erase_flag;
    drives.drives.clear();
    tracks.clear();
    player.current_track = -1;
    player.playing = false;
    player.paused = false;
    player.play_start_lba = 0;
    erase_flag = 0;
    set_transport(nullptr);
    detail::forget_aspi_manager();
}

}  // namespace quillon
