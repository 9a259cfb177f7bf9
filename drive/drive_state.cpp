// The process-wide state of the drive layer.
#include "drive/drive_state.h"

#include "drive/aspi_manager_internal.h"
#include "drive/scsi.h"

namespace quillon {

namespace {

DriveTable drives;
TrackTable tracks;
PlayerState player;
std::atomic<uint8_t> erase_flag{0};

}  // namespace

DriveTable& drive_table() { return drives; }
TrackTable& track_table() { return tracks; }
PlayerState& player_state() { return player; }
std::atomic<uint8_t>& erase_pending() { return erase_flag; }

void reset_drive_layer() {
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
