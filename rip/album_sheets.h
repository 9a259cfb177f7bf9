// The cue sheet and the M3U8 playlist written beside a track rip, in the
// album's folder: the cue sheet describes the disc over the track files
// (each file holding its track up to the next one, so a track's pre-gap is
// at the end of the file before it), the playlist lists the files in disc
// order. Only the tracks ripped are in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// One track file of the rip.
struct SheetTrack {
    int number = 1;          // the disc's track number
    std::string file;        // its name relative to the album's folder
    int start = 0;           // absolute frame address of INDEX 01 (the file's first sector)
    int frames = 0;          // sectors in the file
    int index0 = -1;         // absolute frame address of INDEX 00; -1: no pre-gap
    std::vector<int> more;   // INDEX 02, 03, … (absolute frame addresses)
    uint8_t control = 0;     // the table of contents' control bits (FLAGS)
    std::string isrc;
    std::string title, performer;  // UTF-8
};

struct SheetDisc {
    std::string catalog;
    std::string title, performer;  // the album and its artist
    int audio_tracks = 0;          // the disc's audio tracks
    bool stopped = false;          // the rip ended before its last track
};

// The cue sheet: CATALOG, the album's PERFORMER and TITLE, then per file
// its FILE line (WAVE) and its track with TITLE, PERFORMER, FLAGS, ISRC and
// INDEX lines relative to the file. A track whose pre-gap lies at the end
// of the previous file (that track ripped too) gets its TRACK line and
// INDEX 00 there, before its own FILE line. A rip of fewer tracks than the
// disc has, or one that ended early, says so in REM lines. Lines end with
// CR LF; texts lose their double quotes.
std::string album_cue_text(const SheetDisc& disc, const std::vector<SheetTrack>& tracks);

// The playlist: "#EXTM3U", then per file "#EXTINF:<seconds>,<performer> -
// <title>" and its relative name, in UTF-8 with LF line ends.
std::string album_playlist_text(const std::vector<SheetTrack>& tracks);

// Writes `text` to `path` under a temporary name renamed into place; false
// when it could not be written (nothing is left then).
bool write_sheet_file(const std::string& path, const std::string& text);

}  // namespace quillon
