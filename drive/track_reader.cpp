// The offset-correcting and secure reading of a track, on top of the one
// reading loop.
#include "drive/track_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "drive/commands.h"

namespace quillon {

namespace {

constexpr int kSamplesPerSector = kBytesPerFrame / 4;  // 588 stereo samples
// Secure mode reads again and compares this many sectors (2 s of audio) at
// a time.
constexpr int kSecureChunkSectors = 150;
// A read this far from the sectors to read again leaves nothing of them in
// the drive's cache (over 4 MB away; drive caches hold 0.5 to 4 MB).
constexpr int kCacheDefeatSectors = 1800;
// Secure mode reads this many sectors once before reading them again: as
// many as the cache-defeating distance, in whole chunks (4.2 MB held).
constexpr int kSecureGroupSectors = kCacheDefeatSectors;

int floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return static_cast<int>(q);
}

using BlockSink = std::function<bool(std::span<const uint8_t> audio, int lba, int sectors)>;

// Turns the bytes the drive delivers from the first sector read on into the
// track's bytes: drops the `skip` bytes the offset puts before the track,
// stops after count × 2352, and hands the rest on in blocks of 10 sectors
// (the last block shorter).
class TrackEmitter {
public:
    TrackEmitter(int first_lba, int count, size_t skip, BlockSink sink)
        : first_lba_(first_lba), total_(static_cast<size_t>(count) * kBytesPerFrame), skip_(skip),
          sink_(std::move(sink)) {}

    // The next bytes of the drive's stream; false when the sink refused a block.
    bool put(std::span<const uint8_t> bytes) {
        const size_t drop = std::min(skip_, bytes.size());
        skip_ -= drop;
        bytes = bytes.subspan(drop);
        bytes = bytes.first(std::min(bytes.size(), total_ - taken_));
        taken_ += bytes.size();
        if (!pending_.empty()) {
            const size_t n = std::min(static_cast<size_t>(kBlockBytes) - pending_.size(), bytes.size());
            pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            if (pending_.size() == static_cast<size_t>(kBlockBytes)) {
                if (!emit(pending_)) return false;
                pending_.clear();
            }
        }
        while (bytes.size() >= static_cast<size_t>(kBlockBytes)) {
            if (!emit(bytes.first(kBlockBytes))) return false;
            bytes = bytes.subspan(kBlockBytes);
        }
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        return true;
    }

    // Hands on what is left once the whole stream went through put().
    bool finish() {
        if (pending_.empty()) return true;
        const bool ok = emit(pending_);
        pending_.clear();
        return ok;
    }

    int sectors_done() const { return done_; }

private:
    bool emit(std::span<const uint8_t> block) {
        const int sectors = static_cast<int>(block.size() / kBytesPerFrame);
        if (!sink_(block, first_lba_ + done_, sectors)) return false;
        done_ += sectors;
        return true;
    }

    int first_lba_;
    size_t total_, skip_;
    size_t taken_ = 0;
    int done_ = 0;
    BlockSink sink_;
    std::vector<uint8_t> pending_;
};

class TrackReader {
public:
    TrackReader(const DriveAddress& address, const AudioBounds& bounds, const AudioReadOptions& options,
                ReadFailureRule rule, const RangeReadCallbacks& callbacks)
        : address_(address), bounds_(bounds), options_(options), rule_(rule), callbacks_(callbacks) {}

    AudioReadResult read(int first_lba, int count) {
        // The drive's sectors that hold the track's samples once shifted by
        // the offset: one more than the track when the shift is not whole
        // sectors.
        const int64_t first_sample = int64_t{first_lba} * kSamplesPerSector + options_.offset;
        const int span_first = floor_div(first_sample, kSamplesPerSector);
        const size_t skip = static_cast<size_t>(first_sample - int64_t{span_first} * kSamplesPerSector) * 4;
        const int span_end = span_first + count + (skip != 0 ? 1 : 0);

        TrackEmitter track(first_lba, count, skip, [this](std::span<const uint8_t> audio, int lba, int sectors) {
            return !callbacks_.consume || callbacks_.consume(audio, lba, sectors);
        });
        // The drive's bytes from span_first on become the track's from `skip`
        // on: where secure reads settled a sector, the first read's bytes
        // inside the track are kept as differences for the test CRC.
        track_first_ = span_first;
        skip_ = skip;
        track_bytes_ = static_cast<uint64_t>(count) * kBytesPerFrame;
        result_.report.secure = options_.secure && !options_.once;
        auto put = [&](std::span<const uint8_t> final_bytes, std::span<const uint8_t>) {
            return track.put(final_bytes);
        };
        auto end_with = [&](RangeReadResult range) {
            result_.range = range;
            result_.range.sectors_done = track.sectors_done();
            return result_;
        };

        const int in_first = std::clamp(span_first, bounds_.first_lba, std::max(bounds_.first_lba, bounds_.end_lba));
        const int in_end = std::clamp(span_end, in_first, std::max(in_first, bounds_.end_lba));
        // Before the audio: the lead-in (or a data track).
        if (!edge(span_first, std::min(span_end, in_first), bounds_.disc_start, put)) return end_with(stopped());
        // The audio itself.
        if (in_end > in_first) {
            const int n = in_end - in_first;
            const RangeReadResult inside = !options_.secure ? burst_read(in_first, n, put)
                                           : options_.once  ? once_read(in_first, n, put)
                                                            : secure_read(in_first, n, put);
            if (inside.outcome != ReadOutcome::done) return end_with(inside);
        }
        // After it: the lead-out (or a data track).
        if (!edge(std::max(span_first, in_end), span_end, bounds_.disc_end, put)) return end_with(stopped());
        if (!track.finish()) return end_with(stopped());
        return end_with(RangeReadResult{});
    }

private:
    static RangeReadResult stopped() {
        RangeReadResult r;
        r.outcome = ReadOutcome::stopped;
        return r;
    }

    ScsiResult read_sectors(int lba, int sectors, std::span<uint8_t> buffer) {
        return callbacks_.read ? callbacks_.read(lba, sectors, buffer, {}) : read_cd_sectors(address_, lba, sectors, buffer);
    }

    // Sectors [first, end) outside the audio: silence, or what an
    // overreading drive delivers there when the limit is the disc's edge.
    template <typename PutFn>
    bool edge(int first, int end, bool disc_edge, PutFn& put) {
        const bool try_reading = disc_edge && options_.overread;
        std::vector<uint8_t> sector(kBytesPerFrame);
        for (int lba = first; lba < end; ++lba) {
            if (!try_reading || !read_sectors(lba, 1, sector).ok()) std::fill(sector.begin(), sector.end(), 0);
            if (!put(sector, sector)) return false;
        }
        return true;
    }

    template <typename PutFn>
    RangeReadResult burst_read(int first, int count, PutFn& put) {
        RangeReadCallbacks cb;
        cb.stop_requested = callbacks_.stop_requested;
        cb.read_failed = callbacks_.read_failed;
        cb.read = callbacks_.read;
        cb.consume = [&](std::span<const uint8_t> audio, int, int) { return put(audio, audio); };
        return read_sector_range(address_, first, count, rule_, cb);
    }

    // One read of `count` sectors from `first` into `buffer`; `c2` gets 1 for
    // each sector read with C2 errors (when the drive reports them).
    RangeReadResult pass(int first, int count, std::vector<uint8_t>& buffer, std::vector<uint8_t>& c2) {
        std::fill(c2.begin(), c2.end(), 0);
        size_t filled = 0;
        RangeReadCallbacks cb;
        cb.stop_requested = callbacks_.stop_requested;
        cb.read_failed = callbacks_.read_failed;
        cb.block_buffer = [&](size_t) { return buffer.data() + filled; };
        cb.read = [&](int lba, int sectors, std::span<uint8_t> into, const BufferOwner&) {
            return read_checked(lba, sectors, into, c2.data() + (lba - first));
        };
        cb.consume = [&](std::span<const uint8_t> audio, int, int) {
            filled += audio.size();
            return true;
        };
        return read_sector_range(address_, first, count, rule_, cb);
    }

    // Reads sectors into `into`; with C2 in use, sets flags[i] when sector i
    // came with C2 errors.
    ScsiResult read_checked(int lba, int sectors, std::span<uint8_t> into, uint8_t* flags) {
        if (!options_.use_c2) return read_sectors(lba, sectors, into);
        c2_buffer_.resize(static_cast<size_t>(sectors) * mmc::kReadCdC2SectorBytes);
        const ScsiResult r =
            mmc::read_cd_c2(address_, static_cast<uint32_t>(lba), static_cast<uint8_t>(sectors), c2_buffer_);
        if (!r.ok()) return r;
        for (int s = 0; s < sectors; ++s) {
            const uint8_t* sector = c2_buffer_.data() + static_cast<size_t>(s) * mmc::kReadCdC2SectorBytes;
            std::memcpy(into.data() + static_cast<size_t>(s) * kBytesPerFrame, sector, kBytesPerFrame);
            const uint8_t* bits = sector + kBytesPerFrame;
            flags[s] = std::any_of(bits, bits + mmc::kC2BitsBytes, [](uint8_t b) { return b != 0; }) ? 1 : 0;
        }
        return r;
    }

    // Reads one sector far from [first, end) so that the drive's cache no
    // longer holds them: behind them, else ahead, else (a short disc) at the
    // farther end of the audio.
    void defeat_cache(int first, int end) {
        int target;
        if (first - kCacheDefeatSectors - 1 >= bounds_.first_lba) target = first - kCacheDefeatSectors - 1;
        else if (end + kCacheDefeatSectors < bounds_.end_lba) target = end + kCacheDefeatSectors;
        else target = first - bounds_.first_lba >= bounds_.end_lba - end ? bounds_.first_lba : bounds_.end_lba - 1;
        if (target < bounds_.first_lba || target >= bounds_.end_lba) return;
        scratch_.resize(kBytesPerFrame);
        read_sectors(target, 1, scratch_);
    }

    // Secure reading, a group of sectors at a time: the whole group read
    // once, then again from its start chunk by chunk, each chunk compared
    // with its first read. A group is larger than any drive cache, so that
    // reading the rest of it has pushed a sector out of the cache before it
    // is read again, and the drive seeks once per group (back to its start);
    // a shorter group (a track's end) reads far away first.
    template <typename PutFn>
    RangeReadResult secure_read(int first, int count, PutFn& put) {
        const int group_max = std::min(count, kSecureGroupSectors);
        const size_t chunk_bytes = static_cast<size_t>(std::min(count, kSecureChunkSectors)) * kBytesPerFrame;
        std::vector<uint8_t> reading(static_cast<size_t>(group_max) * kBytesPerFrame), checking(chunk_bytes);
        std::vector<uint8_t> c2_reading(static_cast<size_t>(group_max)), c2_checking(kSecureChunkSectors);
        for (int group = first; group < first + count; group += kSecureGroupSectors) {
            const int g = std::min(kSecureGroupSectors, first + count - group);
            c2_reading.resize(static_cast<size_t>(g));
            RangeReadResult r = pass(group, g, reading, c2_reading);
            if (r.outcome != ReadOutcome::done) return r;
            if (g < kCacheDefeatSectors) defeat_cache(group, group + g);
            for (int chunk = group; chunk < group + g; chunk += kSecureChunkSectors) {
                const int n = std::min(kSecureChunkSectors, group + g - chunk);
                const size_t bytes = static_cast<size_t>(n) * kBytesPerFrame;
                const size_t in_group = static_cast<size_t>(chunk - group);
                uint8_t* first_read = reading.data() + in_group * kBytesPerFrame;
                const uint8_t* first_c2 = c2_reading.data() + in_group;
                r = pass(chunk, n, checking, c2_checking);
                if (r.outcome != ReadOutcome::done) return r;
                for (int i = 0; i < n; ++i) {
                    const size_t at = static_cast<size_t>(i) * kBytesPerFrame;
                    const size_t si = static_cast<size_t>(i);
                    if (first_c2[si] || c2_checking[si] ||
                        std::memcmp(first_read + at, checking.data() + at, kBytesPerFrame) != 0) {
                        settle(chunk + i, first_read + at, first_c2[si] != 0, checking.data() + at,
                               c2_checking[si] != 0);
                    }
                }
                if (!put(std::span<const uint8_t>(checking.data(), bytes), std::span<const uint8_t>(first_read, bytes)))
                    return stopped();
            }
        }
        return RangeReadResult{};
    }

    // The proof read: every sector once, the sectors the drive reports C2
    // errors for noted (without C2 pointers this is the burst read).
    template <typename PutFn>
    RangeReadResult once_read(int first, int count, PutFn& put) {
        if (!options_.use_c2) return burst_read(first, count, put);
        const size_t chunk_bytes = static_cast<size_t>(std::min(count, kSecureChunkSectors)) * kBytesPerFrame;
        std::vector<uint8_t> reading(chunk_bytes), c2(kSecureChunkSectors);
        for (int chunk = first; chunk < first + count; chunk += kSecureChunkSectors) {
            const int n = std::min(kSecureChunkSectors, first + count - chunk);
            const RangeReadResult r = pass(chunk, n, reading, c2);
            if (r.outcome != ReadOutcome::done) return r;
            for (int i = 0; i < n; ++i)
                if (c2[static_cast<size_t>(i)]) result_.report.c2_lbas.push_back(chunk + i);
            const std::span<const uint8_t> bytes(reading.data(), static_cast<size_t>(n) * kBytesPerFrame);
            if (!put(bytes, bytes)) return stopped();
        }
        return RangeReadResult{};
    }

    // A sector whose first two reads differ (or came with C2 errors): read
    // again, the cache defeated before each read, until one version has an
    // agreeing majority or the retries are used up. Reads with C2 errors
    // are no votes. The result goes to `settled`.
    void settle(int lba, const uint8_t* first, bool first_c2, uint8_t* settled, bool second_c2) {
        settle_votes(lba, first, first_c2, settled, second_c2);
        // Where the first read now differs from the track's bytes.
        const int64_t at = int64_t{lba - track_first_} * kBytesPerFrame - static_cast<int64_t>(skip_);
        const int64_t from = std::max<int64_t>(0, -at);
        const int64_t to = std::min<int64_t>(kBytesPerFrame, static_cast<int64_t>(track_bytes_) - at);
        if (from >= to || std::memcmp(first + from, settled + from, static_cast<size_t>(to - from)) == 0) return;
        TrackReadReport::Difference d;
        d.at = static_cast<uint64_t>(at + from);
        for (int64_t i = from; i < to; ++i) d.bytes.push_back(static_cast<uint8_t>(first[i] ^ settled[i]));
        result_.report.first_read_differences.push_back(std::move(d));
    }

    void settle_votes(int lba, const uint8_t* first, bool first_c2, uint8_t* settled, bool second_c2) {
        std::vector<std::vector<uint8_t>> versions;
        std::vector<int> counts;
        auto vote = [&](const uint8_t* data) {
            for (size_t v = 0; v < versions.size(); ++v) {
                if (std::memcmp(versions[v].data(), data, kBytesPerFrame) == 0) {
                    ++counts[v];
                    return;
                }
            }
            versions.emplace_back(data, data + kBytesPerFrame);
            counts.push_back(1);
        };
        if (!first_c2) vote(first);
        if (!second_c2) vote(settled);
        std::vector<uint8_t> sector(kBytesPerFrame);
        std::optional<size_t> agreed = agreeing_version(counts);
        for (int attempt = 0; !agreed && attempt < options_.retries; ++attempt) {
            defeat_cache(lba, lba + 1);
            uint8_t c2 = 0;
            if (read_checked(lba, 1, sector, &c2).ok() && !c2) vote(sector.data());
            agreed = agreeing_version(counts);
        }
        result_.report.suspicious_lbas.push_back(lba);
        size_t chosen = 0;
        if (agreed) {
            chosen = *agreed;
        } else {
            result_.report.unrecoverable_lbas.push_back(lba);
            if (versions.empty()) return;  // nothing read without errors: the second read stays
            chosen = static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        }
        std::memcpy(settled, versions[chosen].data(), kBytesPerFrame);
    }

    const DriveAddress address_;
    const AudioBounds bounds_;
    const AudioReadOptions options_;
    const ReadFailureRule rule_;
    const RangeReadCallbacks& callbacks_;
    AudioReadResult result_;
    std::vector<uint8_t> c2_buffer_, scratch_;
    int track_first_ = 0;        // the drive's first sector read for the track
    size_t skip_ = 0;            // bytes of it before the track's first sample
    uint64_t track_bytes_ = 0;
};

}  // namespace

void finish_test_crc(TrackReadReport& report, uint32_t copy_crc, uint64_t track_bytes) {
    if (!report.secure) return;
    // CRC-32 is affine: for equal lengths crc(a ^ b) = crc(a) ^ L(b), where
    // L is its linear part. L of a difference d followed by q zero bytes is
    // L(d) moved past q zeros (crc32_combine with a zero second CRC), and
    // L(d) = crc(d) ^ crc(zeros of d's length); leading zeros add nothing.
    static const std::vector<uint8_t> zeros(kBytesPerFrame, 0);
    uLong crc = copy_crc;
    for (const TrackReadReport::Difference& d : report.first_read_differences) {
        if (d.bytes.empty() || d.bytes.size() > zeros.size() || d.at + d.bytes.size() > track_bytes) continue;
        const uInt n = static_cast<uInt>(d.bytes.size());
        const uLong linear = crc32(0L, d.bytes.data(), n) ^ crc32(0L, zeros.data(), n);
        crc ^= crc32_combine64(linear, 0, static_cast<z_off64_t>(track_bytes - d.at - n));
    }
    report.test_crc = static_cast<uint32_t>(crc);
}

std::optional<size_t> agreeing_version(std::span<const int> counts) {
    if (counts.empty()) return std::nullopt;
    const size_t best = static_cast<size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    if (counts[best] < 2) return std::nullopt;
    for (size_t i = 0; i < counts.size(); ++i)
        if (i != best && counts[i] == counts[best]) return std::nullopt;
    return best;
}

AudioReadResult read_audio_range(const DriveAddress& address, int first_lba, int count, const AudioBounds& bounds,
                                 const AudioReadOptions& options, ReadFailureRule rule,
                                 const RangeReadCallbacks& callbacks) {
    AudioReadResult result;
    if (count <= 0) return result;
    // A proof read without C2 pointers is a plain read too.
    if (options.offset == 0 && (!options.secure || (options.once && !options.use_c2))) {
        // The plain read: the reading loop as it is, straight into the
        // consumer's memory.
        result.range = read_sector_range(address, first_lba, count, rule, callbacks);
        return result;
    }
    return TrackReader(address, bounds, options, rule, callbacks).read(first_lba, count);
}

AudioBounds audio_bounds(const TrackTable& table, int index) {
    AudioBounds bounds;
    if (index < 0 || index >= table.count()) return bounds;
    auto is_data = [&](int i) { return (table.track(i).control & 0x04) != 0; };
    int first = index, last = index;
    while (first > 0 && !is_data(first - 1)) --first;
    while (last + 1 < table.count() && !is_data(last + 1)) ++last;
    bounds.disc_start = first == 0;
    bounds.disc_end = last + 1 == table.count();
    // Before the first track lies its pre-gap, audio from LBA 0 on.
    bounds.first_lba = bounds.disc_start ? 0 : table.track(first).start_lba();
    if (bounds.disc_end) {
        const TrackEntry& t = table.track(last);
        bounds.end_lba = table.leadout > 0 ? table.leadout - kLeadInFrames : t.start_lba() + t.length;
    } else {
        // Up to the data track, or on a CD-Extra to the end of the audio
        // session (the track's length stops there).
        const TrackEntry& t = table.track(last);
        bounds.end_lba = std::min(t.start_lba() + t.length, table.track(last + 1).start_lba());
    }
    return bounds;
}

bool reports_c2_pointers(const DriveAddress& address) {
    std::array<uint8_t, mmc::kModeSense6Length> answer{};
    if (!mmc::mode_sense_6(address, 0x2A, answer).ok()) return false;
    // Header: mode data length, medium type, parameter, block descriptor length.
    const size_t page = 4 + size_t{answer[3]};
    const size_t available = std::min<size_t>(answer.size(), size_t{answer[0]} + 1);
    if (page + 6 > available || (answer[page] & 0x3F) != 0x2A || answer[page + 1] < 4) return false;
    return (answer[page + 5] & 0x10) != 0;  // C2 pointers supported
}

}  // namespace quillon
