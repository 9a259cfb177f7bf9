// What a rip job proves about its tracks, and the rip log written from it:
// the drive and how it was read, the disc's table of contents, per track the
// file, peak level, copy CRC (and test CRC and suspicious sectors when the
// reader reports them), the AccurateRip sums and verdict, and one summary
// line for the disc. The log is UTF-8 English text, as trackers read logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drive/discovery.h"
#include "verify/accuraterip.h"
#include "verify/ctdb.h"

namespace quillon {

// How the drive was read, for the log.
struct ReadSetup {
    std::optional<int> offset;  // samples; unknown when empty
    std::string offset_source;  // "user", "AccurateRip", "finder"
    bool overread = false;
    bool secure = false;
    int retries = 0;
};

// A track's loudness as the rip measured it: EBU R128 integrated loudness
// (LUFS) and sample peak (ratio of full scale), and whether its file got the
// tags.
struct RipTrackLoudness {
    double lufs = 0;
    double gain = 0;  // the ReplayGain written, dB
    double peak = 0;
    bool tagged = false;
};

// The album's loudness over the tracks the job finished.
struct RipAlbumLoudness {
    double lufs = 0;
    double gain = 0;
    double peak = 0;
    std::vector<int> tracks;  // their positions in the track table
    bool whole_disc = true;   // every audio track of the disc
};

struct RipTrackReport {
    int index = 0;  // position in the track table (= the disc's track number - 1)
    std::string file;
    std::string isrc;  // empty when unknown
    bool data = false;      // a data track: no AccurateRip sums
    bool complete = false;  // read to its end and written whole
    int64_t samples = 0;    // samples read
    uint32_t v1 = 0;
    uint32_t v2 = 0;
    uint32_t copy_crc = 0;
    uint16_t peak = 0;
    // What the reader reports (secure mode); empty otherwise.
    bool reader_checked = false;
    std::optional<uint32_t> test_crc;
    std::vector<int> suspicious_lbas;
    std::vector<int> unrecoverable_lbas;
    // Secure mode's proof read: the track read once and matched against the
    // AccurateRip records before any re-read. Proven: that read is the copy;
    // else the track was read again in secure mode. No proof read when the
    // disc has no record (or the drive's offset is unknown).
    bool proof_read = false;
    bool proven = false;
    ArResult proof_result = ArResult::not_checked;  // the proof read's verdict
    bool proven_by_ctdb = false;  // proven by the CUETools database, not AccurateRip
    std::vector<int> proof_c2_lbas;                 // its sectors read with C2 errors
    int proof_failed_lba = -1;                      // the sector it could not read, if any
    int rereads = 0;                                // secure mode's re-reads of single sectors
    ArTrackMatch match;
    // The CUETools database: the CRC states the reading kept, and the verdict.
    CtdbTrackStates ctdb_states;
    CtdbMatch ctdb;
    // Its loudness, when the rip measured it for the loudness tags.
    std::optional<RipTrackLoudness> loudness;

    void take_sums(const TrackChecksums& sums);
    // Whether the track is accurate by either database.
    bool accurate() const { return match.result == ArResult::accurate || ctdb.result == CtdbResult::accurate; }
};

// What the CUETools database said about the disc.
struct CtdbReport {
    std::string toc_id;  // empty for a disc without audio
    bool lookup_done = false;
    CtdbLookupStatus status = CtdbLookupStatus::disabled;
    std::string failure;  // why a failed lookup failed
    // The entries with their recovery data, for repairing the rip.
    std::vector<CtdbEntry> entries;
    // The whole disc: not_checked unless every audio track was ripped.
    CtdbMatch disc;
};

enum class RipEnd { complete, stopped, failed };

struct RipReport {
    std::string date;  // local time, "YYYY-MM-DD HH:MM:SS"
    std::optional<DriveIdentity> drive;
    ReadSetup setup;
    std::string format;  // "WAV", "MP3", "OGG", "FLAC", "OPUS"
    std::string format_settings;  // "CBR 160 kbit/s, Joint-stereo", ...; empty for WAV
    // The disc's metadata as the window holds it.
    std::string artist;
    std::string album;
    std::string year;
    std::string catalog;  // the disc's catalogue number; empty when unknown
    DiscLayout disc;
    DiscIds ids;
    ArLookupStatus lookup = ArLookupStatus::disabled;
    bool lookup_done = false;  // false: no lookup was made (nothing complete, or the rip was stopped)
    std::string lookup_failure;  // why a failed lookup failed
    std::vector<RipTrackReport> tracks;  // the tracks ripped, in order
    RipEnd end = RipEnd::complete;
    CtdbReport ctdb;
    std::optional<RipAlbumLoudness> album_loudness;  // when the rip measured loudness
};

// "Track positions" of the disc's audio: the first and last audio track of
// the layout are the ones whose sums skip their edge samples.
TrackPosition audio_position(const DiscLayout& disc, int index);

// Matches every complete audio track of the report against the lookup.
void apply_lookup(RipReport& report, const ArLookup& lookup);

// The CRC states the database's windows need of the layout's track `index`
// (empty for a data track or a disc without windows): for TrackChecksums.
CtdbTrackStates ctdb_states_for(const DiscLayout& disc, int index);

// The CUETools database's verdicts: every complete audio track's CRCs (at
// every offset its ripped neighbours allow) and, when the whole disc was
// ripped, the disc's, matched against the lookup.
void apply_ctdb_lookup(RipReport& report, const CtdbLookup& lookup);

// The disc summary line: "All tracks accurately ripped", "3 of 4 tracks
// accurately ripped, 1 not accurate", "Disc not in the AccurateRip
// database", "AccurateRip lookup failed", "AccurateRip lookup switched off",
// "Rip stopped before the end", "Rip ended by an error", ...
std::string rip_summary(const RipReport& report);

// A track written whole whose audio is in doubt: sectors secure mode could
// not recover, and no database proves the track right all the same (the
// damage fell on silence, or the last reads were right).
bool track_damaged(const RipTrackReport& track);
// One track's CUETools database line in the log: "CTDB: Accurately ripped
// (confidence 5 of 7)", "CTDB: No match (7 submissions)", "CTDB: not in the
// database", ...
std::string ctdb_log_line(const RipTrackReport& track);

// One track's verdict as the window shows it: "Accurately ripped (v2,
// confidence 7 of 12)", "Not accurate", ...
std::string track_verdict_text(const RipTrackReport& track);

// One track's last line in the log, the verdict a reader looks for:
// "Accurately ripped (confidence 7 of 12)", "Copy OK, not in the
// AccurateRip database", "Suspicious positions: 00:16.00-00:16.01", "Copy
// finished with errors: 2 unrecoverable sectors at 00:40.10-00:40.11", "Copy
// failed (...)", ...
std::string track_log_verdict(const RipTrackReport& track, const RipReport& report);

// The whole log. Its last line, "Log checksum (SHA-256): <64 hex digits>",
// is the SHA-256 of every byte before that line (from the log's first byte
// up to and including the newline that ends the line before it), so an
// edited log can be told.
std::string rip_log_text(const RipReport& report);

// The checksum line of a log text: true when its last line is a checksum
// line that matches the bytes above it.
bool rip_log_checksum_ok(const std::string& log);

// Writes the log to `path` through a temporary file renamed into place;
// false when it could not be written.
bool write_rip_log(const RipReport& report, const std::string& path);

// A sector's place on the disc as "mm:ss.ff" (LBA 0 is 00:00.00), as the
// log's table of contents gives times.
std::string disc_time_text(int lba);

// Local time now as "YYYY-MM-DD HH:MM:SS".
std::string rip_log_date_now();

}  // namespace quillon
