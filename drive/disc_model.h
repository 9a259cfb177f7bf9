// The shared model of drives and of the loaded disc: drive addresses, the
// drive table filled by the scan, and the track table filled from the table of
// contents. Plain data: nothing here talks to a device or a file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

// One sector of an audio CD: 588 stereo 16-bit samples.
inline constexpr int kBytesPerFrame = 2352;
inline constexpr int kSamplesPerFrame = kBytesPerFrame / 4;  // 588
inline constexpr int kFramesPerSecond = 75;
inline constexpr int kFramesPerMinute = 4500;
// Absolute frame addresses include the two-second lead-in; LBA = absolute - 150.
inline constexpr int kLeadInFrames = 150;
inline constexpr int kMaxTracks = 99;
inline constexpr int kMaxDrives = 99;

// Host adapter, target and logical unit of a drive, as the drive-access manager
// counts them.
struct DriveAddress {
    uint8_t host_adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;

    friend bool operator==(const DriveAddress&, const DriveAddress&) = default;
};

// One CD/DVD drive found by the scan. `text` is what every drive list shows:
// "adapter:target:lun " followed by the identification text.
struct DriveEntry {
    DriveAddress address;
    std::string text;
};

// Filled once at start-up by the drive scan, read-only afterwards; a position
// in any drive list is an index into `drives`.
struct DriveTable {
    std::vector<DriveEntry> drives;  // at most kMaxDrives

    int count() const { return static_cast<int>(drives.size()); }
};

// One track of the loaded disc. `progress` and `selected` are written by a rip
// job and read by the window while it draws, so they are atomics; the other
// fields change only on the user-interface thread while no job runs.
struct TrackEntry {
    int number = 0;
    std::string length_text;  // "MM:SS.FF"
    int start = 0;            // absolute address in frames
    int length = 0;           // frames up to the next track or the lead-out
    std::string title;
    std::string artist;  // the track's own artist (a compilation's), else empty
    std::atomic<int> progress{0};  // percent; 1 after reading shows as 0 %, 99 as 100 %
    int start_minute = 0;
    int start_second = 0;
    int start_frame = 0;
    std::atomic<uint8_t> selected{1};
    uint8_t control = 0;  // control nibble of the table of contents (TocTrack::control)

    // Logical block address of the first sector.
    int start_lba() const { return start - kLeadInFrames; }
};

// The loaded disc: at most kMaxTracks tracks (index = number - 1) and the
// totals computed from the lead-out after a successful read.
struct TrackTable {
    std::vector<std::unique_ptr<TrackEntry>> tracks;
    int leadout = 0;          // absolute frames
    int leadout_minutes = 0;  // leadout / 4500
    int leadout_seconds = 0;  // (leadout % 4500) / 75
    std::string total_time_text;

    int count() const { return static_cast<int>(tracks.size()); }
    TrackEntry& track(int index) { return *tracks.at(static_cast<size_t>(index)); }
    const TrackEntry& track(int index) const { return *tracks.at(static_cast<size_t>(index)); }
    void clear() {
        tracks.clear();
        leadout = leadout_minutes = leadout_seconds = 0;
        total_time_text.clear();
    }
};

}  // namespace quillon
