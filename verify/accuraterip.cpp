/*
 * Computes AccurateRip-style checksums for one track from PCM streamed in chunks, derives disc IDs
 * from a track table, builds dBAR file names and URLs, and parses dBAR answers for matching
 * against computed checksums. TrackChecksums must be fed its track's samples in stream order:
 * next_ counts samples consumed and sets every multiplier, while carry_ holds a sample split
 * across chunk boundaries. Disc IDs come from a DiscLayout, which disc_layout builds from a
 * TrackTable. read_records is shared by parse_dbar and read_dbar_answer, and encode_dbar_record
 * writes the same byte layout it reads.
 */
#include "verify/accuraterip.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "verify/pcm_sums.h"

namespace quillon {

// load_le32 copies bytes in native order, so the dBAR integers it returns are only right on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "samples are read as little-endian words in place");

namespace {

// Record header: a track-count byte followed by id1, id2 and cddb as 32-bit little-endian words.
constexpr size_t kDbarHeaderBytes = 13;
// Per-track entry: a confidence byte, then the CRC and the frame-450 sum as 32-bit words.
constexpr size_t kDbarTrackBytes = 9;

uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store_le32(std::vector<uint8_t>& out, uint32_t v) {
    // Writes the least significant byte first, so load_le32 reads back the same value.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// v1 and the high words of the products over samples [from, to) of `p`, the
// first of them with multiplier k.
void sum_products(const uint8_t* p, int64_t from, int64_t to, uint64_t k, uint32_t& v1, uint32_t& hi) {
    // Each stereo sample is 4 bytes, so sample `from` starts at byte 4 * from; k is truncated to
    // 32 bits.
    pcm_sums::products(p + 4 * from, to - from, static_cast<uint32_t>(k), v1, hi);
}

std::string hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

int digit_sum(int x) {
    int sum = 0;
    // Zero or negative input gives 0; for example 185 gives 1 + 8 + 5 = 14.
    for (; x > 0; x /= 10) sum += x % 10;
    return sum;
}

// Reads records from the start of `body`: those for `expected` go to `out`;
// returns how many bytes whole records covered.
size_t read_records(std::span<const uint8_t> body, const DiscIds& expected, std::vector<DbarRecord>& out) {
    size_t pos = 0;
    // A record is only read once its whole header is present; a shorter tail stops the loop.
    while (body.size() - pos >= kDbarHeaderBytes) {
        const uint8_t* header = body.data() + pos;
        const size_t count = header[0];
        const size_t size = kDbarHeaderBytes + kDbarTrackBytes * count;
        // A record whose track entries run past the end is truncated, and it is excluded from the
        // returned byte count.
        if (body.size() - pos < size) break;
        DiscIds ids;
        ids.audio_tracks = static_cast<int>(count);
        ids.id1 = load_le32(header + 1);
        ids.id2 = load_le32(header + 5);
        ids.cddb = load_le32(header + 9);
        // Records for other discs are skipped but still advance pos, so they count as covered
        // bytes.
        if (ids == expected) {
            DbarRecord record;
            record.ids = ids;
            record.tracks.reserve(count);
            for (size_t t = 0; t < count; ++t) {
                const uint8_t* entry = header + kDbarHeaderBytes + kDbarTrackBytes * t;
                record.tracks.push_back(DbarTrack{entry[0], load_le32(entry + 1), load_le32(entry + 5)});
            }
            out.push_back(std::move(record));
        }
        pos += size;
    }
    return pos;
}

bool looks_like_html(std::span<const uint8_t> body) {
    for (const uint8_t c : body) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        return c == '<';
    }
    return false;
}

}  // namespace

TrackChecksums::TrackChecksums(int64_t total_samples, TrackPosition pos) : total_(std::max<int64_t>(total_samples, 0)) {
    // Multipliers run 1..total over every sample; the skipped ones still count.
    first_counted_ = pos.first ? kArSkipSamples : 1;
    // Sample k (1-based) enters the products only when first_counted_ <= k <= last_counted_.
    last_counted_ = pos.last ? total_ - kArSkipSamples : total_;
}

void TrackChecksums::add(std::span<const uint8_t> pcm) {
    const uint8_t* p = pcm.data();
    size_t left = pcm.size();
    // Finish any sample left incomplete by the previous chunk before reading whole samples from
    // this one.
    if (carry_bytes_ > 0) {
        while (carry_bytes_ < 4 && left > 0) {
            carry_[carry_bytes_++] = *p++;
            --left;
        }
        // Still short of 4 bytes: the chunk was used up, so keep the partial sample for the next
        // call.
        if (carry_bytes_ < 4) return;
        add_samples(carry_, 1);
        carry_bytes_ = 0;
    }
    const size_t whole = left / 4;
    add_samples(p, static_cast<int64_t>(whole));
    p += whole * 4;
    left -= whole * 4;
    // The 0 to 3 trailing bytes wait in carry_ until later data completes the sample.
    for (; left > 0; --left) carry_[carry_bytes_++] = *p++;
}

void TrackChecksums::add_samples(const uint8_t* p, int64_t count) {
    // Samples past total_ are ignored, so the CRC and sums cover at most total_ samples.
    count = std::min(count, total_ - next_);
    if (count <= 0) return;
    // Without ctdb_ entries the CRC is plain CRC-32 over the raw bytes; otherwise ctdb_.feed
    // updates it.
    crc_ = ctdb_.empty() ? pcm_sums::crc32(crc_, p, static_cast<size_t>(count) * 4) : ctdb_.feed(crc_, p, count);

    // Sample i of this chunk has the multiplier next_ + 1 + i.
    const int64_t k0 = next_ + 1;
    // Example: with next_ = 100, first_counted_ = 120 and 50 samples, k0 = 101 and from = 19, the
    // sample whose multiplier is 120.
    const int64_t from = std::max<int64_t>(0, first_counted_ - k0);
    const int64_t to = std::min<int64_t>(count, last_counted_ - k0 + 1);
    if (from == 0 && to == count) {
        // The whole chunk counts (all but the edges of the disc): one pass.
        pcm_sums::products_and_peak(p, count, static_cast<uint32_t>(k0), v1_, hi_, peak_);
    } else {
        if (from < to) sum_products(p, from, to, static_cast<uint64_t>(k0 + from), v1_, hi_);
        // The peak still covers every sample in the chunk, including the skipped edges.
        peak_ = std::max(peak_, pcm_sums::peak(p, count));
    }

    // Sector 450 with its own multipliers 1..588.
    const int64_t f_start = static_cast<int64_t>(kArFrame450) * kSamplesPerFrame;
    // f_from and f_to clip frame 450 to this chunk; a chunk starting 100 samples into that frame
    // gets f_from = 0 and first multiplier 101.
    const int64_t f_from = std::max<int64_t>(0, f_start - next_);
    const int64_t f_to = std::min<int64_t>(count, f_start + kSamplesPerFrame - next_);
    if (f_from < f_to) {
        uint32_t unused = 0;
        // Only the low sum is kept for frame 450; the high word is discarded.
        sum_products(p, f_from, f_to, static_cast<uint64_t>(next_ + f_from - f_start + 1), f450_, unused);
    }

    // Advance only after both sums so that k0 and the frame offsets refer to this chunk's first
    // sample.
    next_ += count;
}

std::optional<uint32_t> TrackChecksums::frame450() const {
    // A track ending before frame 450 is complete has no value; a partly summed frame is never
    // returned.
    if (total_ < static_cast<int64_t>(kArFrame450 + 1) * kSamplesPerFrame) return std::nullopt;
    return f450_;
}

uint32_t frame450_sum(std::span<const uint8_t> pcm) {
    // Sums at most one frame with multipliers from 1; any trailing bytes short of a sample are
    // dropped.
    const int64_t samples = std::min<int64_t>(static_cast<int64_t>(pcm.size() / 4), kSamplesPerFrame);
    uint32_t v1 = 0;
    uint32_t hi = 0;
    sum_products(pcm.data(), 0, samples, 1, v1, hi);
    return v1;
}

DiscLayout disc_layout(const TrackTable& table) {
    DiscLayout disc;
    for (int i = 0; i < table.count(); ++i) {
        const TrackEntry& t = table.track(i);
        // Control bit 4 marks the track as data, so AccurateRip IDs skip it.
        disc.tracks.push_back({t.start_lba(), (t.control & 4) != 0});
    }
    // The lead-in is subtracted here and added back by freedb_id to both the starts and the
    // leadout.
    disc.leadout = table.leadout - kLeadInFrames;
    return disc;
}

uint32_t freedb_id(const DiscLayout& disc) {
    if (disc.tracks.empty()) return 0;
    uint32_t n = 0;
    for (const DiscLayout::Track& t : disc.tracks) {
        n += static_cast<uint32_t>(digit_sum((t.start + kLeadInFrames) / kFramesPerSecond));
    }
    const int length = (disc.leadout + kLeadInFrames) / kFramesPerSecond -
                       (disc.tracks.front().start + kLeadInFrames) / kFramesPerSecond;
    // Example: two tracks starting at seconds 2 and 185 give n = 2 + 14 = 16; with a leadout at
    // second 3002 the id is 16 << 24 | 3000 << 8 | 2.
    return ((n % 255u) << 24) | (static_cast<uint32_t>(length) << 8) | static_cast<uint32_t>(disc.tracks.size());
}

DiscIds accuraterip_ids(const DiscLayout& disc) {
    DiscIds ids;
    uint32_t number = 0;
    for (const DiscLayout::Track& t : disc.tracks) {
        // Data tracks are left out of both sums and of the numbering, but freedb_id still counts
        // them.
        if (t.data) continue;
        ++number;
        const uint32_t start = static_cast<uint32_t>(std::max(t.start, 0));
        ids.id1 += start;
        ids.id2 += std::max<uint32_t>(start, 1) * number;
    }
    const uint32_t leadout = static_cast<uint32_t>(std::max(disc.leadout, 0));
    ids.id1 += leadout;
    // Example: audio tracks at 0 and 15000 with the leadout at 30000 give id1 = 45000 and id2 =
    // 1*1 + 15000*2 + 30000*3 = 120001; the sums wrap modulo 2^32.
    ids.id2 += std::max<uint32_t>(leadout, 1) * (number + 1);
    ids.cddb = freedb_id(disc);
    ids.audio_tracks = static_cast<int>(number);
    return ids;
}

DiscIds accuraterip_ids(const TrackTable& table) { return accuraterip_ids(disc_layout(table)); }

std::string dbar_name(const DiscIds& ids) {
    char count[8];
    // The track count is clamped to 0..999 so it always prints as exactly three digits.
    std::snprintf(count, sizeof count, "%03d", std::clamp(ids.audio_tracks, 0, 999));
    return std::string("dBAR-") + count + "-" + hex8(ids.id1) + "-" + hex8(ids.id2) + "-" + hex8(ids.cddb) + ".bin";
}

std::string dbar_path(const DiscIds& ids) {
    const std::string id1 = hex8(ids.id1);
    // The last three hex digits of id1, lowest first, become directories: id1 0x0001b3f7 gives
    // "7/f/3/".
    return std::string{id1[7], '/', id1[6], '/', id1[5], '/'} + dbar_name(ids);
}

std::string dbar_url(const std::string& server, const DiscIds& ids) {
    const bool slash = !server.empty() && server.back() == '/';
    return server + (slash ? "" : "/") + dbar_path(ids);
}

std::vector<DbarRecord> parse_dbar(std::span<const uint8_t> body, const DiscIds& expected) {
    std::vector<DbarRecord> records;
    read_records(body, expected, records);
    return records;
}

std::vector<uint8_t> encode_dbar_record(const DbarRecord& record) {
    std::vector<uint8_t> out;
    // The count byte keeps only the low 8 bits of the track count.
    out.push_back(static_cast<uint8_t>(record.tracks.size()));
    store_le32(out, record.ids.id1);
    store_le32(out, record.ids.id2);
    store_le32(out, record.ids.cddb);
    for (const DbarTrack& t : record.tracks) {
        out.push_back(t.confidence);
        store_le32(out, t.crc);
        store_le32(out, t.frame450);
    }
    return out;
}

ArLookup read_dbar_answer(std::span<const uint8_t> body, const DiscIds& expected) {
    ArLookup lookup;
    const size_t covered = read_records(body, expected, lookup.records);
    if (!lookup.records.empty()) {
        lookup.status = ArLookupStatus::found;
    } else if (body.empty() || looks_like_html(body) || covered == body.size()) {
        lookup.status = ArLookupStatus::not_in_database;
    } else {
        lookup.status = ArLookupStatus::failed;
    }
    return lookup;
}

ArTrackMatch match_track(const ArLookup& lookup, int slot, uint32_t v1, uint32_t v2) {
    ArTrackMatch match;
    // For a failed lookup the result stays at ArTrackMatch's default value.
    if (lookup.status == ArLookupStatus::disabled) match.result = ArResult::not_checked;
    if (lookup.status == ArLookupStatus::failed || lookup.status == ArLookupStatus::disabled) return match;
    match.result = ArResult::not_in_database;
    // A negative slot has no entry to compare, so it reports not_in_database.
    if (lookup.status == ArLookupStatus::not_in_database || slot < 0) return match;

    bool any = false;
    for (const DbarRecord& record : lookup.records) {
        if (static_cast<size_t>(slot) >= record.tracks.size()) continue;
        const DbarTrack& entry = record.tracks[static_cast<size_t>(slot)];
        // An entry whose CRC and confidence are both zero is treated as empty and does not count
        // as data.
        if (entry.crc == 0 && entry.confidence == 0) continue;
        any = true;
        match.db_crcs.push_back(entry.crc);
        match.max_confidence = std::max<int>(match.max_confidence, entry.confidence);
        if (entry.crc == v1) {
            match.v1_match = true;
            // Confidences add up across records, so two records that both match with confidences 3
            // and 5 give 8.
            match.v1_confidence += entry.confidence;
        }
        if (entry.crc == v2) {
            match.v2_match = true;
            match.v2_confidence += entry.confidence;
        }
    }
    if (!any) return match;
    // A match by either checksum version makes the track accurate.
    match.result = (match.v1_match || match.v2_match) ? ArResult::accurate : ArResult::not_accurate;
    return match;
}

const char* ar_result_text(ArResult result) {
    switch (result) {
        case ArResult::accurate: return "accurate";
        case ArResult::not_accurate: return "not accurate";
        case ArResult::not_in_database: return "not in database";
        case ArResult::lookup_failed: return "lookup failed";
        case ArResult::not_checked: return "not checked";
    }
    // Reached only for values outside the listed enumerators.
    return "";
}

}  // namespace quillon
