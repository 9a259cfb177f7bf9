// Reading a track's audio as it is on the disc: the drive's read offset
// corrected, the disc's edges filled with silence (or read into the lead-in
// and lead-out where the drive overreads), and in secure mode every sector
// read at least twice with the drive's cache defeated in between, sectors
// that differ read again until a majority agrees. Secure reads go in groups
// of sectors larger than any drive cache: the group read once, then again
// from its start, so the drive seeks once per group. Secure reading goes on
// through damage: a sector the drive cannot read is re-read up to the retry
// limit, then left as its best reading (silence when it never read), and a
// long unreadable run is skipped in growing steps, coming back to its
// edges, so a damaged disc takes bounded time. Built on the one reading
// loop (read_sector_range): a plain read with no offset is exactly that loop.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "drive/audio_reader.h"

namespace quillon {

inline constexpr int kDefaultSecureRetries = 16;

// How a drive is read.
struct AudioReadOptions {
    // The drive's read offset in samples: the drive delivers at position p
    // the disc's sample p - offset, so the reader reads from position t +
    // offset to get the disc's sample t.
    int offset = 0;
    // The drive reads into the lead-in and the lead-out: the samples the
    // offset moves past the disc's edges are read there (silence where the
    // drive refuses) instead of being silence.
    bool overread = false;
    bool secure = false;
    // Secure mode: further reads of a sector whose reads differ.
    int retries = kDefaultSecureRetries;
    // The drive reports C2 error pointers (capabilities page): a read with
    // C2 errors marks its sector for re-reading and counts as no vote.
    bool use_c2 = false;
    // With secure: read every sector once, as a proof read before any
    // re-read (the track is then checked against AccurateRip), the sectors
    // the drive reports C2 errors for listed in c2_lbas.
    bool once = false;
};

// Where the drive holds readable audio around the range read, as LBAs
// [first_lba, end_lba). `disc_start` / `disc_end`: that limit is the edge of
// the disc (lead-in / lead-out), where an overreading drive reads on; the
// other limits are data tracks, whose sectors are never read as audio.
struct AudioBounds {
    int first_lba = 0;
    int end_lba = std::numeric_limits<int>::max();  // unknown: everything reads
    bool disc_start = true;
    bool disc_end = true;
};

// What reading one track found. LBAs are the drive's sectors.
struct TrackReadReport {
    // Sectors that needed re-reads in secure mode (those that stayed
    // unrecoverable, and those whose C2 errors persisted, included).
    std::vector<int> suspicious_lbas;
    // Sectors whose reads never reached an agreeing majority within the retry
    // limit (the track holds the value read most often, sample by sample),
    // that could never be read, or that lie inside a long unreadable run
    // (silence).
    std::vector<int> unrecoverable_lbas;
    // Secure mode: single-sector re-reads made to settle sectors.
    int rereads = 0;
    // Secure mode: CRC-32 of the track's audio as the first read delivered it
    // (compare with the CRC of the final audio). Filled by finish_test_crc
    // from the final audio's CRC, which the rip computes anyway.
    std::optional<uint32_t> test_crc;
    // Secure mode: where the first read differed from the final audio, as
    // byte offsets in the track and the first read XOR the final bytes.
    struct Difference {
        uint64_t at = 0;
        std::vector<uint8_t> bytes;
    };
    bool secure = false;
    std::vector<Difference> first_read_differences;
    // A read once (AudioReadOptions::once) with C2 pointers: the sectors
    // read with C2 errors.
    std::vector<int> c2_lbas;
};

// Sets report.test_crc in secure mode: the CRC-32 of the first read, from the
// CRC-32 of the final audio (`copy_crc`, over `track_bytes` bytes) and the
// places where they differ, without a second pass over the audio.
void finish_test_crc(TrackReadReport& report, uint32_t copy_crc, uint64_t track_bytes);

struct AudioReadResult {
    // outcome, failed_lba and failure as read_sector_range reports them;
    // sectors_done counts the track's sectors handed to consume.
    RangeReadResult range;
    TrackReadReport report;
};

// Reads `count` sectors of audio from `first_lba` as the disc holds them and
// hands them to callbacks.consume in order, in blocks of at most 10 sectors,
// exactly count × 2352 bytes when the read is done. `rule` as for
// read_sector_range. callbacks.read (or READ CD) does every read;
// callbacks.block_buffer is used only by a plain read (offset 0, not secure).
// C2 reads go to the drive at `address` with READ CD's error flags.
AudioReadResult read_audio_range(const DriveAddress& address, int first_lba, int count, const AudioBounds& bounds,
                                 const AudioReadOptions& options, ReadFailureRule rule,
                                 const RangeReadCallbacks& callbacks);

// The audio around track `index` of the table: the run of audio tracks that
// holds it; a limit at LBA 0 or at the lead-out is the disc's edge.
AudioBounds audio_bounds(const TrackTable& table, int index);

// How secure mode settled a sector from its readings.
enum class SectorVerdict {
    agreed,         // every sample read alike at least twice, more than any other way, without C2 errors
    flags_persist,  // as agreed, but some samples only by readings the drive flagged with C2 errors
    unsettled,      // some sample without such a majority: the value read most often is kept
    never_read,     // no reading at all: silence
};

// Settles one sector sample by sample from its readings (`audio`, 2352
// bytes each) and their C2 bits (`bits`, 294 bytes each, or empty for a
// reading without C2 errors): each sample takes the value that an agreeing
// majority of the readings not flagged there gave (agreeing_version);
// where every reading is flagged, the flagged ones vote. Writes the sector
// to `out`.
SectorVerdict settle_sector(std::span<const std::vector<uint8_t>> audio, std::span<const std::vector<uint8_t>> bits,
                            uint8_t* out);

// Secure mode's verdict on the reads of one sector: the version read at
// least twice and more often than any other, or none yet. `counts` are how
// often each distinct version was read.
std::optional<size_t> agreeing_version(std::span<const int> counts);

// MODE SENSE of the capabilities page (2Ah): true when the drive says it
// reports C2 error pointers. False when the page cannot be read.
bool reports_c2_pointers(const DriveAddress& address);

}  // namespace quillon
