/*
 * Builds the text of a CUE sheet and an M3U playlist for the tracks of a rip, and writes such a
 * text to disk. album_cue_text emits the disc header and then, per track, its FILE line, TRACK
 * block and INDEX lines, with every position counted from the start of that track's own file. A
 * pre-gap is written at the end of the previous file when the two files are contiguous.
 * album_playlist_text lists the same track files with rounded durations, and write_sheet_file
 * stores either text through a pending temporary file.
 */
#include "rip/album_sheets.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/files/files.h"
#include "rip/file_io.h"

namespace quillon {

namespace {

// "MM:SS:FF" of a position inside a file, in frames.
std::string file_time(int frames) {
    // Frames are 1/75 s, so 4500 make a minute: 4612 frames give 1 minute, 4612/75 = 61 → 1
    // second, 4612 % 75 = 37, so "01:01:37".
    if (frames < 0) frames = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

std::string clean(const std::string& value) {
    std::string out;
    // Double quotes become single quotes and CR/LF become spaces, so a value can never close its
    // quoted field early or break the line.
    for (char c : value) out += c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c;
    return out;
}

std::string text_line(const char* indent, const char* key, const std::string& value) {
    // An empty value yields no line at all, so optional keys simply vanish from the sheet.
    return value.empty() ? std::string() : std::string(indent) + key + " \"" + clean(value) + "\"\r\n";
}

std::string index_line(int number, int frames) {
    return std::string("    INDEX ") + (number < 10 ? "0" : "") + std::to_string(number) + " " + file_time(frames) +
           "\r\n";
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The TRACK line and what describes the track, before its index points.
std::string track_head(const SheetTrack& t) {
    std::string text = "  TRACK " + two_digits(t.number) + " AUDIO\r\n";
    text += text_line("    ", "TITLE", t.title);
    text += text_line("    ", "PERFORMER", t.performer);
    std::string flags;
    // Fixed output order DCP, 4CH, PRE: control 0x3 gives "FLAGS DCP PRE".
    if (t.control & 0x2) flags += " DCP";
    if (t.control & 0x8) flags += " 4CH";
    if (t.control & 0x1) flags += " PRE";
    if (!flags.empty()) text += "    FLAGS" + flags + "\r\n";
    // An ISRC is written only when it has exactly 12 characters; any other length is dropped
    // silently.
    if (t.isrc.size() == 12) text += "    ISRC " + t.isrc + "\r\n";
    return text;
}

}  // namespace

std::string album_cue_text(const SheetDisc& disc, const std::vector<SheetTrack>& tracks) {
    std::string text = "REM COMMENT \"Quillon\"\r\n";
    // The REM PARTIAL lines appear when fewer tracks were ripped than the disc has, or when the
    // rip was stopped even though all were present.
    if (static_cast<int>(tracks.size()) < disc.audio_tracks || disc.stopped) {
        std::string numbers;
        for (const SheetTrack& t : tracks) numbers += (numbers.empty() ? "" : ",") + std::to_string(t.number);
        text += "REM PARTIAL \"" + std::to_string(tracks.size()) + " of " + std::to_string(disc.audio_tracks) +
                " tracks ripped" + (numbers.empty() ? std::string() : ": " + numbers) + "\"\r\n";
        if (disc.stopped) text += "REM PARTIAL \"The rip was stopped before its end\"\r\n";
    }
    if (disc.catalog.size() == 13) text += "CATALOG " + disc.catalog + "\r\n";
    text += text_line("", "PERFORMER", disc.performer);
    text += text_line("", "TITLE", disc.title);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const SheetTrack& t = tracks[i];
        // The pre-gap sits at the end of the file before, when that file is
        // the previous track's and reaches up to this track.
        const SheetTrack* before = i > 0 ? &tracks[i - 1] : nullptr;
        // Every condition is needed: the previous track must be the adjacent number, and its file
        // must end exactly where this track starts and must contain index0. Example: before starts
        // at 1000 with 5000 frames, this track starts at 6000 with index0 5850, so INDEX 00 is
        // written as 4850 frames into the previous file ("01:04:50"). In any other case index0 is
        // not written.
        const bool gap_before = t.index0 >= 0 && t.index0 < t.start && before && before->number + 1 == t.number &&
                                before->start + before->frames == t.start && t.index0 >= before->start;
        if (gap_before) {
            text += track_head(t);
            text += index_line(0, t.index0 - before->start);
        }
        text += "FILE \"" + clean(t.file) + "\" WAVE\r\n";
        // Without a pre-gap, the TRACK block follows its own FILE line; with one, it was already
        // emitted before it.
        if (!gap_before) text += track_head(t);
        text += index_line(1, 0);
        for (size_t k = 0; k < t.more.size(); ++k) {
            // Extra index points outside this file's span are dropped, but numbering follows their
            // position in `more`, so INDEX k+2 keeps its number either way.
            if (t.more[k] > t.start && t.more[k] < t.start + t.frames)
                text += index_line(static_cast<int>(k) + 2, t.more[k] - t.start);
        }
    }
    return text;
}

std::string album_playlist_text(const std::vector<SheetTrack>& tracks) {
    std::string text = "#EXTM3U\n";
    for (const SheetTrack& t : tracks) {
        // Adding 37 before dividing by 75 rounds to the nearest second: 112 frames give 1, 113
        // frames give 2.
        const int seconds = (t.frames + 37) / 75;
        std::string name = t.performer.empty() ? t.title : t.performer + " - " + t.title;
        // Only line breaks are replaced here; quotes stay, since M3U fields are not quoted.
        for (char& c : name) c = (c == '\r' || c == '\n') ? ' ' : c;
        text += "#EXTINF:" + std::to_string(seconds) + "," + name + "\n" + t.file + "\n";
    }
    return text;
}

bool write_sheet_file(const std::string& path, const std::string& text) {
    files::PendingFile temp;
    if (!temp.create(path)) return false;
    {
        UniqueFd fd(open_retry(temp.path(), O_WRONLY | O_TRUNC));
        // The inner scope closes the descriptor before commit renames the temporary file into
        // place.
        if (fd.get() < 0 || !write_full(fd.get(), text.data(), text.size())) return false;
    }
    return temp.commit();
}

}  // namespace quillon
