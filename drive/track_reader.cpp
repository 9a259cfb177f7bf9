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
// This many unreadable sectors in a row make a long run: secure mode skips
// ahead over it instead of reading (and re-reading) every sector of it.
constexpr int kLongRunSectors = 10;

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
            std::sort(result_.report.suspicious_lbas.begin(), result_.report.suspicious_lbas.end());
            std::sort(result_.report.unrecoverable_lbas.begin(), result_.report.unrecoverable_lbas.end());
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

    // How one pass of secure reading left a sector.
    enum class Sector : uint8_t {
        unread,    // not read in this pass
        read,      // read (its C2 bits, when in use, say how well)
        failed,    // the drive could not read it: re-read later
        given_up,  // inside a long unreadable run: never re-read
    };

    static bool flagged(const uint8_t* bits) {
        return bits && std::any_of(bits, bits + mmc::kC2BitsBytes, [](uint8_t b) { return b != 0; });
    }

    // Reads `count` sectors from `first` into `data` (and their C2 bits into
    // `bits` when C2 is in use), noting each sector's state. A block the
    // drive refuses is read again one sector at a time, so that its good
    // sectors are kept and only the bad ones fail (a failed sector reads as
    // silence). With `skip_runs`, a run of kLongRunSectors failed sectors
    // makes the reader skip ahead (skip_run). Reading that must not lose a
    // sector (ReadFailureRule::retry) asks for a failed block again instead.
    RangeReadResult sweep(int first, int count, uint8_t* data, uint8_t* bits, Sector* state, bool skip_runs) {
        const int end = first + count;
        int lba = first;
        int singles_until = first;  // one sector at a time before this
        while (lba < end) {
            if (stop_now()) return stopped();
            const int i = lba - first;
            const int n = lba < singles_until ? 1 : std::min(kSectorsPerBlock, end - lba);
            const ScsiResult r = read_checked(lba, n, std::span<uint8_t>(data + size_t(i) * kBytesPerFrame,
                                                                         size_t(n) * kBytesPerFrame),
                                              bits ? bits + size_t(i) * mmc::kC2BitsBytes : nullptr);
            if (r.ok()) {
                std::fill(state + i, state + i + n, Sector::read);
                lba += n;
                run_ = 0;
                continue;
            }
            if (callbacks_.read_failed) callbacks_.read_failed(lba, r);
            if (rule_ == ReadFailureRule::retry) continue;  // the same block again
            if (n > 1) {
                singles_until = lba + n;
                continue;
            }
            std::fill_n(data + size_t(i) * kBytesPerFrame, kBytesPerFrame, uint8_t{0});
            state[i] = Sector::failed;
            if (run_++ == 0) run_start_ = lba;
            ++lba;
            if (skip_runs && run_ >= kLongRunSectors) {
                lba = skip_run(first, end, lba, data, bits, state);
                if (lba < 0) return stopped();
                singles_until = lba;
            }
        }
        return RangeReadResult{};
    }

    // A long run of unreadable sectors, read up to `lba` (exclusive) within
    // [first, end): its inner sectors are given up, then the reader probes
    // single sectors ahead in doubling steps until one reads, and reads back
    // from there one sector at a time to the run's far edge. The run's first
    // sector and its last one (the edges) keep their re-reads; the sectors
    // between them are silence. Returns where reading goes on, or -1 when
    // the stop test said stop.
    int skip_run(int first, int end, int lba, uint8_t* data, uint8_t* bits, Sector* state) {
        auto give_up = [&](int from, int to) {  // [from, to)
            for (int s = std::max(from, first); s < to; ++s) {
                state[s - first] = Sector::given_up;
                std::fill_n(data + size_t(s - first) * kBytesPerFrame, kBytesPerFrame, uint8_t{0});
            }
        };
        auto read_one = [&](int s) {
            const size_t i = size_t(s - first);
            const bool ok = read_checked(s, 1, std::span<uint8_t>(data + i * kBytesPerFrame, kBytesPerFrame),
                                         bits ? bits + i * mmc::kC2BitsBytes : nullptr)
                                .ok();
            state[i] = ok ? Sector::read : Sector::failed;
            if (!ok) std::fill_n(data + i * kBytesPerFrame, kBytesPerFrame, uint8_t{0});
            return ok;
        };
        give_up(run_start_ + 1, lba);
        int last_bad = lba - 1;
        int step = kLongRunSectors;
        for (;;) {
            if (last_bad + 1 >= end) return end;  // the next group goes on from here
            if (stop_now()) return -1;
            step *= 2;
            const int probe = std::min(last_bad + step, end - 1);
            const bool ok = read_one(probe);
            give_up(last_bad + 1, probe);
            if (!ok) {
                state[probe - first] = Sector::given_up;
                last_bad = probe;
                continue;
            }
            // Back from the probe to the run's edge.
            int s = probe - 1;
            while (s > last_bad) {
                if (stop_now()) return -1;
                if (!read_one(s)) break;
                --s;
            }
            give_up(last_bad + 1, s);  // s itself, when it failed, is the edge
            run_ = 0;
            return probe + 1;
        }
    }

    // One pass of the proof read: every sector once; `c2` gets 1 for each
    // sector read with C2 errors (when the drive reports them).
    RangeReadResult pass(int first, int count, std::vector<uint8_t>& buffer, std::vector<uint8_t>& c2) {
        std::fill(c2.begin(), c2.end(), 0);
        size_t filled = 0;
        RangeReadCallbacks cb;
        cb.stop_requested = callbacks_.stop_requested;
        cb.read_failed = callbacks_.read_failed;
        cb.block_buffer = [&](size_t) { return buffer.data() + filled; };
        cb.read = [&](int lba, int sectors, std::span<uint8_t> into, const BufferOwner&) {
            bits_.resize(size_t(sectors) * mmc::kC2BitsBytes);
            const ScsiResult r = read_checked(lba, sectors, into, options_.use_c2 ? bits_.data() : nullptr);
            for (int s = 0; s < sectors && r.ok(); ++s)
                c2[size_t(lba - first + s)] = flagged(bits_.data() + size_t(s) * mmc::kC2BitsBytes) ? 1 : 0;
            return r;
        };
        cb.consume = [&](std::span<const uint8_t> audio, int, int) {
            filled += audio.size();
            return true;
        };
        return read_sector_range(address_, first, count, rule_, cb);
    }

    // Reads sectors into `into`; with C2 in use and `bits` given, the 294
    // bytes of C2 error bits of each sector go to `bits` (zeros without C2).
    ScsiResult read_checked(int lba, int sectors, std::span<uint8_t> into, uint8_t* bits) {
        if (!options_.use_c2) {
            if (bits) std::fill_n(bits, size_t(sectors) * mmc::kC2BitsBytes, uint8_t{0});
            return read_sectors(lba, sectors, into);
        }
        c2_buffer_.resize(static_cast<size_t>(sectors) * mmc::kReadCdC2SectorBytes);
        const ScsiResult r =
            mmc::read_cd_c2(address_, static_cast<uint32_t>(lba), static_cast<uint8_t>(sectors), c2_buffer_);
        if (!r.ok()) return r;
        for (int s = 0; s < sectors; ++s) {
            const uint8_t* sector = c2_buffer_.data() + static_cast<size_t>(s) * mmc::kReadCdC2SectorBytes;
            std::memcpy(into.data() + static_cast<size_t>(s) * kBytesPerFrame, sector, kBytesPerFrame);
            if (bits) std::memcpy(bits + size_t(s) * mmc::kC2BitsBytes, sector + kBytesPerFrame, mmc::kC2BitsBytes);
        }
        return r;
    }

    bool stop_now() const { return callbacks_.stop_requested && callbacks_.stop_requested(); }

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
    // a shorter group (a track's end) reads far away first. Sectors that
    // differ, came with C2 errors or could not be read are settled (settle)
    // before their chunk is handed on; reading goes on through damage to
    // the end.
    template <typename PutFn>
    RangeReadResult secure_read(int first, int count, PutFn& put) {
        const int group_max = std::min(count, kSecureGroupSectors);
        const int chunk_max = std::min(count, kSecureChunkSectors);
        const size_t bit_bytes = options_.use_c2 ? mmc::kC2BitsBytes : 0;
        std::vector<uint8_t> reading(size_t(group_max) * kBytesPerFrame), checking(size_t(chunk_max) * kBytesPerFrame);
        std::vector<uint8_t> reading_bits(size_t(group_max) * bit_bytes), checking_bits(size_t(chunk_max) * bit_bytes);
        std::vector<Sector> reading_state(static_cast<size_t>(group_max)), checking_state(static_cast<size_t>(chunk_max));
        auto bits_at = [&](std::vector<uint8_t>& bits, size_t i) {
            return bit_bytes ? bits.data() + i * bit_bytes : nullptr;
        };
        for (int group = first; group < first + count; group += kSecureGroupSectors) {
            const int g = std::min(kSecureGroupSectors, first + count - group);
            std::fill(reading_state.begin(), reading_state.end(), Sector::unread);
            RangeReadResult r =
                sweep(group, g, reading.data(), bits_at(reading_bits, 0), reading_state.data(), true);
            if (r.outcome != ReadOutcome::done) return r;
            if (g < kCacheDefeatSectors) defeat_cache(group, group + g);
            for (int chunk = group; chunk < group + g; chunk += kSecureChunkSectors) {
                const int n = std::min(kSecureChunkSectors, group + g - chunk);
                const size_t in_group = size_t(chunk - group);
                std::fill(checking_state.begin(), checking_state.end(), Sector::unread);
                // The second read, of the sectors the first one read.
                for (int a = 0; a < n;) {
                    if (reading_state[in_group + size_t(a)] != Sector::read) {
                        ++a;
                        continue;
                    }
                    int b = a;
                    while (b < n && reading_state[in_group + size_t(b)] == Sector::read) ++b;
                    const size_t at = size_t(a);
                    r = sweep(chunk + a, b - a, checking.data() + at * kBytesPerFrame, bits_at(checking_bits, at),
                              checking_state.data() + at, false);
                    if (r.outcome != ReadOutcome::done) return r;
                    a = b;
                }
                std::vector<Unsettled> unsettled;
                for (int i = 0; i < n; ++i) {
                    const size_t gi = in_group + size_t(i), ci = size_t(i);
                    uint8_t* first_read = reading.data() + gi * kBytesPerFrame;
                    uint8_t* second = checking.data() + ci * kBytesPerFrame;
                    const uint8_t* first_bits = bits_at(reading_bits, gi);
                    const uint8_t* second_bits = bits_at(checking_bits, ci);
                    const Sector a = reading_state[gi], b = checking_state[ci];
                    if (a == Sector::given_up) {
                        std::fill_n(second, kBytesPerFrame, uint8_t{0});
                        result_.report.suspicious_lbas.push_back(chunk + i);
                        result_.report.unrecoverable_lbas.push_back(chunk + i);
                        continue;
                    }
                    if (a == Sector::read && b == Sector::read && !flagged(first_bits) && !flagged(second_bits) &&
                        std::memcmp(first_read, second, kBytesPerFrame) == 0)
                        continue;
                    Unsettled u;
                    u.lba = chunk + i;
                    u.index = i;
                    if (a == Sector::read) u.add(first_read, first_bits);
                    if (b == Sector::read) u.add(second, second_bits);
                    unsettled.push_back(std::move(u));
                }
                if (!unsettled.empty()) {
                    if (!settle(chunk, n, unsettled)) return stopped();
                    for (const Unsettled& u : unsettled) {
                        uint8_t* settled = checking.data() + size_t(u.index) * kBytesPerFrame;
                        std::memcpy(settled, u.result.data(), kBytesPerFrame);
                        note_difference(u.lba, reading.data() + (in_group + size_t(u.index)) * kBytesPerFrame,
                                        settled);
                    }
                }
                const std::span<const uint8_t> bytes(checking.data(), size_t(n) * kBytesPerFrame);
                if (!put(bytes, bytes)) return stopped();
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

    // A sector being settled: its readings so far (with their C2 bits when
    // the drive reports them) and what they settle to.
    struct Unsettled {
        int lba = 0;
        int index = 0;  // in its chunk
        std::vector<std::vector<uint8_t>> audio;
        std::vector<std::vector<uint8_t>> bits;  // empty entry: no C2 errors
        SectorVerdict verdict = SectorVerdict::never_read;
        std::vector<uint8_t> result;

        void add(const uint8_t* data, const uint8_t* c2) {
            audio.emplace_back(data, data + kBytesPerFrame);
            bits.emplace_back();
            if (flagged(c2)) bits.back().assign(c2, c2 + mmc::kC2BitsBytes);
        }
        void judge() {
            result.resize(kBytesPerFrame);
            verdict = settle_sector(audio, bits, result.data());
        }
    };

    // The sectors of the chunk [chunk, chunk + n) whose first two reads did
    // not agree cleanly: read again, each round after a read far away that
    // empties the drive's cache, until every sample of a sector has an
    // agreeing majority among the reads not flagged there, or Retries
    // rounds are done. False when the stop test said stop.
    bool settle(int chunk, int n, std::vector<Unsettled>& unsettled) {
        std::vector<uint8_t> sector(kBytesPerFrame), c2(mmc::kC2BitsBytes);
        for (Unsettled& u : unsettled) u.judge();
        auto open = [](const Unsettled& u) { return u.verdict != SectorVerdict::agreed; };
        for (int attempt = 1; attempt <= options_.retries; ++attempt) {
            if (std::none_of(unsettled.begin(), unsettled.end(), open)) break;
            if (stop_now()) return false;
            defeat_cache(chunk, chunk + n);
            for (Unsettled& u : unsettled) {
                if (!open(u)) continue;
                if (callbacks_.rereading) callbacks_.rereading(u.lba, attempt, options_.retries);
                ++result_.report.rereads;
                if (read_checked(u.lba, 1, sector, options_.use_c2 ? c2.data() : nullptr).ok()) {
                    u.add(sector.data(), options_.use_c2 ? c2.data() : nullptr);
                    u.judge();
                }
            }
        }
        if (callbacks_.rereading) callbacks_.rereading(-1, 0, options_.retries);
        for (const Unsettled& u : unsettled) {
            result_.report.suspicious_lbas.push_back(u.lba);
            if (u.verdict == SectorVerdict::unsettled || u.verdict == SectorVerdict::never_read)
                result_.report.unrecoverable_lbas.push_back(u.lba);
        }
        return true;
    }

    // Where the first read of a settled sector differs from the track's
    // bytes, for the test CRC.
    void note_difference(int lba, const uint8_t* first, const uint8_t* settled) {
        const int64_t at = int64_t{lba - track_first_} * kBytesPerFrame - static_cast<int64_t>(skip_);
        const int64_t from = std::max<int64_t>(0, -at);
        const int64_t to = std::min<int64_t>(kBytesPerFrame, static_cast<int64_t>(track_bytes_) - at);
        if (from >= to || std::memcmp(first + from, settled + from, static_cast<size_t>(to - from)) == 0) return;
        TrackReadReport::Difference d;
        d.at = static_cast<uint64_t>(at + from);
        for (int64_t i = from; i < to; ++i) d.bytes.push_back(static_cast<uint8_t>(first[i] ^ settled[i]));
        result_.report.first_read_differences.push_back(std::move(d));
    }

    const DriveAddress address_;
    const AudioBounds bounds_;
    const AudioReadOptions options_;
    const ReadFailureRule rule_;
    const RangeReadCallbacks& callbacks_;
    AudioReadResult result_;
    std::vector<uint8_t> c2_buffer_, scratch_, bits_;
    int run_ = 0;        // unreadable sectors in a row so far
    int run_start_ = 0;  // the first of them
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

SectorVerdict settle_sector(std::span<const std::vector<uint8_t>> audio, std::span<const std::vector<uint8_t>> bits,
                            uint8_t* out) {
    if (audio.empty()) {
        std::fill_n(out, kBytesPerFrame, uint8_t{0});
        return SectorVerdict::never_read;
    }
    SectorVerdict verdict = SectorVerdict::agreed;
    std::vector<uint32_t> values;
    std::vector<int> counts;
    for (int s = 0; s < kSamplesPerSector; ++s) {
        const size_t at = size_t(s) * 4;
        // C2 bits: one per byte, most significant first; a sample is two
        // bytes of a stereo pair each, four bits of one byte of flags.
        const uint8_t mask = s % 2 == 0 ? 0xF0 : 0x0F;
        auto tally = [&](bool clean_only) {
            values.clear();
            counts.clear();
            for (size_t r = 0; r < audio.size(); ++r) {
                if (clean_only && r < bits.size() && !bits[r].empty() && (bits[r][size_t(s) / 2] & mask) != 0)
                    continue;
                uint32_t v;
                std::memcpy(&v, audio[r].data() + at, 4);
                const auto it = std::find(values.begin(), values.end(), v);
                if (it == values.end()) {
                    values.push_back(v);
                    counts.push_back(1);
                } else {
                    ++counts[size_t(it - values.begin())];
                }
            }
        };
        tally(true);
        std::optional<size_t> agreed = agreeing_version(counts);
        if (!agreed && counts.empty()) {
            // Flagged in every reading: agreeing readings are still the best
            // there is, but the sector stays in doubt.
            tally(false);
            agreed = agreeing_version(counts);
            if (agreed) verdict = std::max(verdict, SectorVerdict::flags_persist);
        }
        size_t chosen = 0;
        if (agreed) {
            chosen = *agreed;
        } else {
            chosen = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
            verdict = std::max(verdict, SectorVerdict::unsettled);
        }
        std::memcpy(out + at, &values[chosen], 4);
    }
    return verdict;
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
