// Bin/Cue images as text: the names of the two files, the cue file that the
// image creation writes, the reading of a cue file into the tracks of a
// session, and the cue sheet (the SEND CUE SHEET layout) built from them.
// Plain functions over strings and bytes: no file or device I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "burn/cd_text.h"

namespace quillon::burn {

// --- names ---

struct ImageNames {
    std::string folder;       // up to and including the last "/" ("" when none)
    std::string stem;         // file name cut after its last "." (not a leading one)
    std::string image_name;   // stem + "bin": the FILE line's name
    std::string image_path;   // folder + image_name
    std::string cue_path;     // folder + stem + "cue"
};

// The names of both files from the path the user chose: "/img/Best.Of.bin"
// gives the stem "Best.Of.", the image "/img/Best.Of.bin" and the cue file
// "/img/Best.Of.cue". A name without such a dot is the whole stem (suffixes
// appended without a dot). The image file is always the one the FILE line
// names: "/img/disc.wav" gives "/img/disc.bin".
ImageNames image_names(const std::string& chosen_path);

// --- writing ---

// Control bits of a track in the table of contents.
inline constexpr uint8_t kControlPreEmphasis = 0x1;
inline constexpr uint8_t kControlCopyPermitted = 0x2;
inline constexpr uint8_t kControlFourChannel = 0x8;

struct ImageTrack {
    ImageTrack(int start_frame = 0, uint8_t control_bits = 0) : start(start_frame), control(control_bits) {}
    int start = 0;        // absolute frame address on the disc
    uint8_t control = 0;  // control nibble from the table of contents
    int index0 = -1;      // absolute frame address of INDEX 00; -1: the track has none
    std::vector<int> more_indexes;  // INDEX 02, 03, … (absolute frame addresses)
    std::string isrc;
    std::string title, performer, songwriter;  // CD-Text, UTF-8
};

// What the disc says about itself as a whole.
struct ImageDisc {
    std::string catalog;
    std::string title, performer, songwriter;  // CD-Text, UTF-8
};

// The FLAGS line of a track ("    FLAGS DCP 4CH PRE" in that order, only the
// flags that are set), or "" when none is set.
std::string flags_line(uint8_t control);

// The cue file of an image whose sectors start at LBA 0: the disc's CATALOG,
// PERFORMER, TITLE and SONGWRITER, the FILE line, then per track its TRACK
// line, its TITLE, PERFORMER, SONGWRITER, FLAGS (when it has flags) and ISRC
// lines, and its INDEX lines at their places in the file: INDEX 00 only where
// the track has one, and for a first track that starts after sector 0 (audio
// hidden before it) INDEX 00 00:00:00. Texts lose their double quotes. Lines
// end with CR LF.
std::string cue_text(const std::string& image_name, const std::vector<ImageTrack>& tracks,
                     const ImageDisc& disc = {});

// --- reading ---

// One track as the burner uses it: absolute disc times "MM:SS:FF".
struct CueTrack {
    int number = 0;
    std::string index0_time;  // "" when the track has no INDEX 00 (no pre-gap)
    std::string index1_time;
    std::vector<std::string> more_times;  // INDEX 02, 03, …
    uint8_t control = 0;  // from FLAGS: kControlPreEmphasis, kControlCopyPermitted, kControlFourChannel
    std::string isrc;     // 12 characters, or ""
    std::string title, performer, songwriter;  // CD-Text from the TITLE, PERFORMER, SONGWRITER lines
};

// Cue files larger than this are not read (an audio CD's cue file is a few
// kilobytes).
inline constexpr size_t kMaxCueFileBytes = 1 << 20;

struct CueReading {
    std::string image_name;        // the FILE line's name
    std::vector<CueTrack> tracks;  // 1 to 99
    std::vector<int> index1_frames;  // each track's INDEX 01 in the image, in frames
    std::string catalog;             // CATALOG: 13 digits, or ""
    std::string title, performer, songwriter;  // the album's CD-Text (lines before the first TRACK)
};

// Why a cue text cannot be burnt.
struct CueError {
    // Language entry listed before the general refusal (122: not an audio
    // track), or 0 when `text` says why.
    int language_entry = 0;
    std::string text;
};

// --- cue files as other programs write them ---

// How a FILE line's file holds its samples: raw sectors (little-endian
// samples), raw sectors of big-endian samples, or an audio file decoded by
// its content (WAVE, AIFF, MP3, FLAC and the like: the type word says
// nothing reliable about what the file holds).
enum class CueFileType { binary, motorola, audio };

struct CueFile {
    std::string name;  // as the FILE line gives it (UTF-8)
    CueFileType type = CueFileType::binary;
    int line = 0;
    bool usable = true;  // false: its line has a problem of its own
};

// Something in a cue file that keeps it from being burnt: its line (0 when
// it concerns the whole file) and the reason, or a language entry.
struct CueProblem {
    int line = 0;
    std::string text;
    int language_entry = 0;
};

// An INDEX line: its number and its time in the file current at that line.
struct CuePoint {
    int number = 0;
    size_t file = 0;
    int frames = 0;
    int line = 0;
};

// What a TRACK's lines say about its place.
struct CueTrackPlace {
    int line = 0;
    size_t file = 0;       // the file current at the TRACK line
    int pregap = 0;        // PREGAP: silence before INDEX 01, in frames
    int postgap = 0;       // POSTGAP: silence after the track
    std::vector<CuePoint> points;
};

struct CueReading;

// A cue file's lines read into its files, tracks and album, with every
// problem its lines have (each with its line number), reading on past each
// one. The text may start with a byte-order mark; it is UTF-8 when it is
// valid UTF-8, else Windows-1252 (Latin-1); lines end with LF, CR LF or CR;
// keywords are read in any case.
struct CueDocument;
CueDocument parse_cue(std::string_view bytes);

// One stretch of the disc's sectors from LBA 0: silence, or sectors of a
// FILE line's file from its sector `first` on.
struct CueSegment {
    bool silence = false;
    size_t file = 0;
    int64_t first = 0;
    int64_t sectors = 0;
};

// Lays the document's files end to end, each `file_sectors` long (audio
// files padded to whole sectors), with the silence of PREGAP and POSTGAP
// lines between, into the disc's tracks (absolute times, as read_cue_text
// gives them) and its segments. Problems found (an INDEX beyond its file,
// index points out of order, tracks too close, a disc too long) are added to
// `problems`; false when there was any.
bool lay_out_cue(const CueDocument& document, const std::vector<int64_t>& file_sectors, CueReading* reading,
                 std::vector<CueSegment>* segments, std::vector<CueProblem>* problems);

// "Line 7: " and the problem's text (language entries are looked up by the
// caller).
std::string problem_text(const CueProblem& problem, const std::string& entry_text = {});

// Reads the lines of a cue file as the image creation writes them: one FILE
// line naming a BINARY file in the cue file's own folder, then TRACK n AUDIO
// lines with their FLAGS (DCP, 4CH, PRE; SCMS is accepted and left out), ISRC
// and INDEX lines, and the disc's CATALOG. TITLE, PERFORMER and SONGWRITER
// (the text between the double quotes, or the rest of the line) belong to
// the album before the first TRACK line and to their track after it. The first track gets the standard
// two-second pre-gap before the image's first sector (in the lead-in area);
// every later track has the index points its INDEX lines give, INDEX 00 only
// where it has one: no pre-gap is made up. Anything else is refused with a
// reason: a byte-order mark, carriage returns without line feed, NUL bytes, no
// FILE line or more than one, a name without both quotes, with a folder part or
// "." / "..", a type other than BINARY, a track other than AUDIO, more than 99
// tracks, malformed INDEX times, index numbers out of order or points not in
// ascending order, a track without INDEX 01, track 1 not starting at 00:00:00
// (unless its INDEX 00 00:00:00 makes the audio before its INDEX 01 its
// pre-gap: hidden audio, burnt as such), tracks whose INDEX 01 lie less than
// two seconds apart, an unknown flag, an ISRC that is not 12 letters and
// digits, or a CATALOG that is not 13 digits.
std::optional<CueReading> read_cue_text(std::string_view text, CueError* error);

struct CueDocument {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;  // texts, flags, ISRC; times set by lay_out_cue
    std::vector<CueTrackPlace> places;
    std::string catalog;
    std::string title, performer, songwriter;
    std::vector<CueProblem> problems;
};

// Checks the tracks against the image's sector count: the last track must
// start inside the image and the disc must fit in 99:59:74. False with a
// reason otherwise.
bool check_against_image(const CueReading& reading, int64_t sector_count, CueError* error);

// --- the cue sheet ---

// The session-at-once cue sheet, 8 bytes an entry (CTL/ADR, TNO, INDEX, DATA
// FORM, SCMS, MIN, SEC, FRAME): the catalogue number (two ADR 2 entries of 7
// characters: N1-N7, then N8-N13 and a zero byte) when there is one, the
// lead-in, then per track its ISRC (two ADR 3 entries: TNO and I1-I6, then TNO
// and I7-I12) and its index points (ADR 1), lead-out at sector count + 150.
// Each entry's control nibble is its track's FLAGS (the lead-in takes the
// first track's, the lead-out the last's); data form 0 (CD-DA), SCMS 0x80 on
// track entries. With `cd_text_lead_in` the lead-in entry's data form is 0x41:
// the host sends the lead-in's R-W sub-channel (the CD-Text packs), 96 bytes
// a sector, the drive makes its main data.
std::vector<uint8_t> build_cue_sheet(const std::vector<CueTrack>& tracks, int64_t sector_count,
                                     const std::string& catalog = {}, bool cd_text_lead_in = false);

// The CD-Text of a cue file's album and tracks.
CdTextSource cd_text_of(const CueReading& reading);

}  // namespace quillon::burn
