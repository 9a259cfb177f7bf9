// The table of contents of the disc in a drive: READ TOC (MSF, format 0),
// parsed into the track table, shown in the main window, then the CDDB steps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/disc_model.h"
#include "drive/drive_window.h"

namespace quillon {

// 4-byte header and 100 descriptors of 8 bytes: 99 tracks and the lead-out.
inline constexpr int kTocBufferBytes = 804;

// One track as the table of contents gives it.
struct TocTrack {
    int minute = 0, second = 0, frame = 0;
    int start = 0;   // absolute frames
    int length = 0;  // frames to the next start or the lead-out
    uint8_t control = 0;  // control nibble: 1 pre-emphasis, 2 copy permitted, 4 data, 8 four channels
};

struct ParsedToc {
    std::vector<TocTrack> tracks;  // 1 to 99, numbered by position from 1
    int leadout = 0;               // absolute frames
};

// Reads a READ TOC answer. nullopt when the answer cannot be a disc: fewer
// than 4 bytes, a track count (last - first + 1) below 1 or above 99, a data
// length that does not cover the descriptors, descriptors past the buffer, or
// a track that starts after the next one (or after the lead-out).
std::optional<ParsedToc> parse_toc(std::span<const uint8_t> answer);

// Frames from the end of a multi-session disc's first session to its next
// session's first track: the lead-out (6750), the lead-in (4500) and the
// track's pre-gap (150). None of them is audio a drive can read.
inline constexpr int kSessionGapFrames = 11400;

// True when an audio track is followed by a data track (a CD-Extra, if the
// data track opens a later session).
bool audio_before_data(const ParsedToc& toc);

// With the session information (READ TOC format 1, LBA addresses): when the
// last session starts with a data track right after an audio track, that
// audio track ends where its session does, kSessionGapFrames before the data
// track, not at the data track. Anything else leaves the table as it is.
void end_audio_session(ParsedToc& toc, std::span<const uint8_t> session_info);

// "%.2d:%.2d.%.2d" of minutes, seconds and frames of a frame count
// (03:18.00 for 14850); the track length and total time texts.
std::string frames_to_length_text(int frames);

// The frame count a - b (unsigned, as the image files count) as "MM:SS:FF",
// each part with at least two digits: (300, 150) gives "00:02:00".
std::string frames_to_msf_text(uint32_t a, uint32_t b);

// Reads the table of contents of the drive at `address` into track_table()
// and shows it. The caller has emptied the view and the track table. Sets the
// current track to -1. On a failed read or an answer parse_toc refuses: shows
// the background picture, leaves the table empty, returns false. On success:
// removes the picture, fills the table, runs fill_track_list, shows the total
// time, sets artist and album to entry 42, calls window.on_disc_read() and
// returns true.
bool read_toc(DriveWindow& window, const DriveAddress& address);

// Shows the rows of the track table and the track count text (status part 1:
// entry 92, the count, entry 45).
void fill_track_list(DriveWindow& window);

}  // namespace quillon
