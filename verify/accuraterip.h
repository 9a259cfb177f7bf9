// AccurateRip: the per-track checksums (v1, v2), the copy CRC and the peak
// level computed while a track is read; the disc identifiers and the path of
// the disc's dBAR file in the database; reading a dBAR answer and matching a
// track's checksums against it. Plain data in, plain data out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/disc_model.h"
#include "verify/ctdb_states.h"

namespace quillon {

// The first track leaves out its first 2939 samples from the sums, the last
// track its final 2940 (five sectors, less one sample at the start).
inline constexpr int64_t kArSkipSamples = 5 * kSamplesPerFrame;
// The sector of a track whose sum the database keeps for offset finding.
inline constexpr int kArFrame450 = 450;

// Where a track lies among the disc's audio tracks.
struct TrackPosition {
    bool first = false;
    bool last = false;
};

// The checksums of one track, fed its PCM in order in chunks of any size
// (whole 4-byte samples in total; a chunk may end inside a sample). Samples
// past `total_samples` are ignored.
class TrackChecksums {
public:
    TrackChecksums(int64_t total_samples, TrackPosition pos);

    void add(std::span<const uint8_t> pcm);

    uint32_t v1() const { return v1_; }
    uint32_t v2() const { return v1_ + hi_; }
    // CRC-32 of every byte fed (the copy CRC).
    uint32_t crc32() const { return crc_; }
    // Largest |sample| over both channels (32768 for -32768).
    uint16_t peak() const { return peak_; }
    // The sum of track sector 450 (frame450_sum); nullopt when the track is
    // shorter.
    std::optional<uint32_t> frame450() const;
    int64_t samples() const { return next_; }

    // Keeps the CTDB states the disc's windows need of this track (empty:
    // none), at no cost beyond the copy CRC's.
    void keep_ctdb_states(CtdbTrackStates states) { ctdb_ = std::move(states); }
    const CtdbTrackStates& ctdb_states() const { return ctdb_; }

private:
    void add_samples(const uint8_t* p, int64_t count);

    int64_t total_ = 0;
    int64_t first_counted_ = 1;  // multipliers k counted: first_counted_ .. last_counted_
    int64_t last_counted_ = 0;
    int64_t next_ = 0;  // samples seen so far; k of the next sample is next_ + 1
    uint32_t v1_ = 0;
    uint32_t hi_ = 0;
    uint32_t crc_ = 0;
    uint16_t peak_ = 0;
    uint32_t f450_ = 0;
    uint8_t carry_[4] = {};
    int carry_bytes_ = 0;
    CtdbTrackStates ctdb_;
};

// v1 of one sector alone: multipliers 1..588, nothing skipped. `pcm` holds
// 588 samples (fewer are summed as they are).
uint32_t frame450_sum(std::span<const uint8_t> pcm_588_samples);

// The disc as the identifiers need it: each track's first sector (LBA) and
// whether it is a data track, and the LBA of the real lead-out.
struct DiscLayout {
    struct Track {
        int start = 0;
        bool data = false;
    };
    std::vector<Track> tracks;
    int leadout = 0;
};

// From the track table (control bit 4 marks a data track).
DiscLayout disc_layout(const TrackTable& table);

// The three identifiers of the database. id1 and id2 run over the audio
// tracks, numbered from 1, with the real lead-out (a data track at the end
// only moves the lead-out; a data track first is left out); cddb is the
// freedb identifier over all tracks with the real lead-out.
struct DiscIds {
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint32_t cddb = 0;
    int audio_tracks = 0;

    friend bool operator==(const DiscIds&, const DiscIds&) = default;
};

DiscIds accuraterip_ids(const DiscLayout& disc);
DiscIds accuraterip_ids(const TrackTable& table);

// freedb identifier of the layout: all tracks, the real lead-out.
uint32_t freedb_id(const DiscLayout& disc);

// "dBAR-012-0013bd5a-00b8d489-c60af50d.bin": made only of the identifiers.
std::string dbar_name(const DiscIds& ids);
// "a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin": the last three hex
// digits of id1, last first, then the name.
std::string dbar_path(const DiscIds& ids);
// The server folder with the path below it ("/" added between when missing).
std::string dbar_url(const std::string& server, const DiscIds& ids);

// One track of a dBAR record.
struct DbarTrack {
    uint8_t confidence = 0;
    uint32_t crc = 0;
    uint32_t frame450 = 0;
};

// One record: a header (track count, id1, id2, cddb, little-endian) and
// 9 bytes per track.
struct DbarRecord {
    DiscIds ids;
    std::vector<DbarTrack> tracks;
};

// The records of a dBAR answer whose header equals `expected` (ids and track
// count). A record with other ids is skipped by its own size; a record that
// does not fit in what is left ends the reading. Nothing is read outside
// `body`.
std::vector<DbarRecord> parse_dbar(std::span<const uint8_t> body, const DiscIds& expected);

// Builds the bytes of one record (test servers and fixtures).
std::vector<uint8_t> encode_dbar_record(const DbarRecord& record);

// What a lookup found out about the disc.
enum class ArLookupStatus { found, not_in_database, failed, disabled };

struct ArLookup {
    ArLookupStatus status = ArLookupStatus::failed;
    std::vector<DbarRecord> records;
    // Why a failed lookup failed, for the rip log ("no connection to the
    // server", "server error (HTTP 503)", ...); empty otherwise.
    std::string failure = {};
};

// Reads a 200 answer: records for the disc give found; an empty body, an
// HTML page or only whole records of other discs give not_in_database;
// anything else (a truncated or unknown body) gives failed.
ArLookup read_dbar_answer(std::span<const uint8_t> body, const DiscIds& expected);

// One track's verdict.
enum class ArResult {
    accurate,
    not_accurate,
    not_in_database,
    lookup_failed,
    not_checked,  // lookups are switched off, or no sums (a data track)
};

struct ArTrackMatch {
    ArResult result = ArResult::lookup_failed;
    // Whether an entry equals v1 / v2, and the confidence of those entries
    // (summed over records).
    bool v1_match = false;
    bool v2_match = false;
    int v1_confidence = 0;
    int v2_confidence = 0;
    // Largest confidence any record gives this track.
    int max_confidence = 0;
    // The database's checksums for this track, in record order.
    std::vector<uint32_t> db_crcs;

    // v2 when it matched, else v1; 0 when not accurate.
    int version() const { return v2_match ? 2 : v1_match ? 1 : 0; }
    int confidence() const { return v2_match ? v2_confidence : v1_confidence; }
};

// Matches one track's sums against every record. `slot` is the track's
// position on the disc counted from 0 over all tracks: a data track first
// takes slot 0 of the records (its entry is empty), so the disc's last audio
// track then has no entry. An entry with checksum 0 and confidence 0 is no
// entry.
ArTrackMatch match_track(const ArLookup& lookup, int slot, uint32_t v1, uint32_t v2);

// "accurate", "not accurate", "not in database", "lookup failed", "not checked".
const char* ar_result_text(ArResult result);

}  // namespace quillon
