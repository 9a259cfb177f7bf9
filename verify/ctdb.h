// The CUETools database (CTDB): the disc's TOC id and lookup address, its
// XML answer, the CRCs of a rip over the samples the database covers (kept
// for every read offset within kCtdbMaxOffset samples of the one read), and
// the verdicts of the disc and of each track. Plain data in, plain data out;
// the download is in ctdb_lookup.h.
//
// Positions are samples counted from the first audio track's first sector
// (its INDEX 01): what lies before it (audio hidden before track 1, a data
// track first) is no part of the database's disc. The disc's audio ends at
// the lead-out, or 11400 sectors before a data track that follows the audio
// (the gap before a CD-Extra's second session).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "verify/accuraterip.h"
#include "verify/ctdb_states.h"

namespace quillon {

// A read offset the database still finds: five sectors less one sample.
inline constexpr int kCtdbMaxOffset = 5 * kSamplesPerFrame - 1;
// The database's unit: ten sectors.
inline constexpr int64_t kCtdbStride = 10 * kSamplesPerFrame;
// Sectors between a CD-Extra's audio and its data track the audio does not own.
inline constexpr int kCtdbDataGapFrames = 11400;

// The disc as the database sees it: its audio tracks and where its audio ends.
struct CtdbToc {
    std::vector<int> starts;         // each audio track's first sector (LBA)
    std::vector<int> layout_index;   // its position in the disc layout
    int audio_leadout = 0;           // LBA where the audio ends
    int tracks() const { return static_cast<int>(starts.size()); }
};

CtdbToc ctdb_toc(const DiscLayout& disc);

// "VukMWWItblELRM.CEFpXxw0FlME-": SHA-1 of the audio tracks' starts after the
// first and the audio lead-out, relative to the first, as 8 hex digits each,
// padded with '0' to 800 characters; base64 with "+/=" as "._-". Empty for a
// disc without audio.
std::string ctdb_toc_id(const DiscLayout& disc);

// "0:11413:25024:45713:55220": every track's first sector (a data track with
// a '-' before it) and the lead-out, as the lookup sends them.
std::string ctdb_toc_text(const DiscLayout& disc);

// <server>lookup2.php?version=3&ctdb=1&fuzzy=1&metadata=none&toc=<toc text>
// ("/" added after the server when missing).
std::string ctdb_lookup_url(const std::string& server, const DiscLayout& disc);

// One rip the database holds (an <entry> of the answer). The recovery data
// (syndrome or parity of column 0, the address of the recovery file) is kept
// for repairing a rip.
struct CtdbEntry {
    std::string id;
    uint32_t crc32 = 0;                  // whole-disc CRC
    int confidence = 0;                  // submissions of this rip
    int npar = 0;
    int stride = 0;
    std::string toc;                     // the TOC it was submitted with
    std::vector<uint32_t> track_crcs;    // one per audio track; empty on old rows
    std::vector<uint8_t> syndrome;       // column 0's syndromes (uint16 LE)
    std::vector<uint8_t> parity;         // older rows: column 0's parity words
    std::string parity_url;              // the recovery file; empty when none
};

enum class CtdbLookupStatus { found, not_in_database, failed, disabled };

struct CtdbLookup {
    CtdbLookupStatus status = CtdbLookupStatus::failed;
    std::vector<CtdbEntry> entries;
    // Why a failed lookup failed, for the rip log; empty otherwise.
    std::string failure = {};

    // Submissions over every entry.
    int total() const;
};

// An answer is at most this big: far more than the entries of any disc.
inline constexpr std::size_t kMaxCtdbAnswerBytes = 1024 * 1024;

// Reads a 200 answer: found with its entries; a well-formed answer without
// entries (metadata only) is not_in_database; anything else (not XML, not a
// database answer, truncated, an entry without its CRC, over the size cap)
// is failed with the reason.
CtdbLookup read_ctdb_answer(std::string_view xml);

// Where the database's windows lie on a disc.
struct CtdbGeometry {
    CtdbToc toc;
    int64_t audio_samples = 0;              // N
    std::vector<int64_t> track_start;       // each audio track's first sample
    std::vector<int64_t> track_length;      // samples up to the next track (the last: to N)
    int64_t window_start = 0;               // the disc's window [window_start, window_end)
    int64_t window_end = 0;
    // Whether the disc has a window at all (at least 30 sectors of audio).
    bool usable() const { return window_end > window_start; }
    // Track t's window: its share of the disc's window.
    int64_t track_window_start(int t) const;
    int64_t track_window_end(int t) const;
    // The audio track at layout index `index`, or -1.
    int audio_track(int layout_index) const;
    // The positions of track t whose states the windows need: around every
    // window edge (±kCtdbMaxOffset) that falls in the track, track-relative.
    CtdbTrackStates states_for(int t) const;
};

CtdbGeometry ctdb_geometry(const DiscLayout& disc);

// What a rip read: the states of each audio track it read whole (empty where
// it did not).
struct CtdbRipStates {
    CtdbGeometry geometry;
    std::vector<const CtdbTrackStates*> tracks;  // by audio track
};

// A window's CRC at every offset it can be computed at.
struct CtdbOffsetCrcs {
    int lowest = 0;                 // the offset of crcs[0]
    std::vector<uint32_t> crcs;     // offsets lowest .. lowest + size - 1
    bool empty() const { return crcs.empty(); }
    std::optional<uint32_t> at(int offset) const;
};

// Track t's window CRC at every offset in ±kCtdbMaxOffset for which the
// tracks it reaches into were read; empty when track t itself was not.
// Offset o is the CRC of the samples o positions later than the window
// (what a drive whose offset is o samples smaller than this one's read).
CtdbOffsetCrcs ctdb_track_crcs(const CtdbRipStates& rip, int t);
// The disc's window CRC, when every audio track was read.
CtdbOffsetCrcs ctdb_disc_crcs(const CtdbRipStates& rip);

// One verdict.
enum class CtdbResult { accurate, no_match, not_in_database, lookup_failed, not_checked };

struct CtdbMatch {
    CtdbResult result = CtdbResult::not_checked;
    uint32_t crc = 0;        // the rip's CRC as read (offset 0); 0 when none
    bool has_crc = false;
    int confidence = 0;      // submissions of the entries it equals
    int total = 0;           // submissions of every entry
    int offset = 0;          // where it matched (0: as read)
    // The entry with the most submissions it equals.
    std::string entry_id;
    uint32_t entry_crc = 0;
    int entry_confidence = 0;
};

// The verdicts of a whole lookup over the CRCs of a rip.
CtdbMatch ctdb_match_track(const CtdbLookup& lookup, const CtdbOffsetCrcs& crcs, int t, int tracks);
CtdbMatch ctdb_match_disc(const CtdbLookup& lookup, const CtdbOffsetCrcs& crcs);

// "Accurately ripped (confidence 5 of 7)", "No match (7 submissions)", "not
// in the database", "lookup failed", "not checked" (after "CTDB: ").
std::string ctdb_verdict_text(const CtdbMatch& match);

// Standard CRC-32 arithmetic: the CRC of A followed by B from the CRCs of
// both and the length of B in bytes.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

}  // namespace quillon
