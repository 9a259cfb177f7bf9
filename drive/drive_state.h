// The process-wide state of the drive layer, kept in one place: the drive
// table (filled once by the scan), the track table of the loaded disc, the
// player state and the erase pending flag. The manager's entry points and the
// ASPI status text live in drive/aspi_manager.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "drive/disc_model.h"

namespace quillon {

// Written by the player on the user-interface thread, and by rip jobs when
// they stop every drive; read by the window's timer and scroll bar.
struct PlayerState {
    std::atomic<int> current_track{-1};  // index into the track table, -1 none
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
    std::atomic<int> play_start_lba{0};  // LBA where the played track starts
};

// Filled once at start-up by scan_drives; read-only afterwards.
DriveTable& drive_table();
// The loaded disc; filled by read_toc, emptied by the window's clear view.
TrackTable& track_table();
PlayerState& player_state();
// 1 from an accepted BLANK until the erase dialog sees the drive ready.
std::atomic<uint8_t>& erase_pending();

// Tests: empties the drive and track tables, resets the player state and the
// erase flag, unbinds the transport and forgets the manager's entry points
// and status text.
void reset_drive_layer();

}  // namespace quillon
