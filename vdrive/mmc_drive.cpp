// The virtual drive's request entry, its dispatch of the operation codes,
// identification (INQUIRY, REQUEST SENSE), the tray (START STOP UNIT) and the
// state helpers the command handlers share. The handlers of the reading side
// are in read_commands.cpp, those of the recording side in
// record_commands.cpp.
#include "vdrive/mmc_drive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>
#include <thread>
#include <utility>

namespace quillon::vdrive {

// Writes fixed-format sense data, at most 18 bytes, truncated to length and zero-padded beyond it.
// A good result gives all zeros. Bit 0x80 of byte 0 marks the information bytes 3–6 valid, and
// byte 15's 0x80 marks progress in bytes 16–17.
void CommandResult::fill_sense(uint8_t* sense, size_t length) const {
    if (!sense || length == 0) return;
    uint8_t s[18] = {};
    if (scsi_status != 0) {
        s[0] = 0x70;
        if (information_valid) {
            s[0] |= 0x80;
            put_be32(s + 3, information);
        }
        s[2] = sense_key;
        s[7] = 10;
        s[12] = asc;
        s[13] = ascq;
        if (progress_valid) {
            s[15] = 0x80;
            put_be16(s + 16, progress);
        }
    }
    std::memcpy(sense, s, std::min(length, sizeof s));
    if (length > sizeof s) std::memset(sense + sizeof s, 0, length - sizeof s);
}

CommandResult good(uint32_t transferred) {
    CommandResult r;
    r.transferred = transferred;
    return r;
}

// Status 2 is CHECK CONDITION. Sense key and ASC/ASCQ are then carried to fill_sense.
CommandResult check(uint8_t key, Asc a) {
    CommandResult r;
    r.scsi_status = 2;
    r.sense_key = key;
    r.asc = a.asc;
    r.ascq = a.ascq;
    return r;
}

namespace {

// The top three bits of the operation code give its group. For example, 0x28 is group 1 and needs
// 10 bytes, and 0xBE is group 5 and needs 12. Groups 3, 6 and 7 are only held to 6 bytes.
int cdb_length_for(uint8_t opcode) {
    switch (opcode >> 5) {
    case 0: return 6;
    case 1:
    case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 6;
    }
}

}  // namespace

MmcDrive::MmcDrive(Options options, std::optional<Medium> medium)
    : options_(std::move(options)), medium_(std::move(medium)) {
    page05_.fill(0);
    page05_[0] = 0x05;
    page05_[1] = kPage05Length;
    page05_[2] = 0x41;  // buffer-underrun-free recording, track at once
    page05_[3] = 0x04;
    page05_[4] = 0x08;  // Mode 1, 2048 bytes
    put_be16(&page05_[14], 150);  // audio pause length
    // The write speed starts at the configured maximum and the read speed at max_read_speed_kbs().
    write_speed_kbs_ = options_.max_write_speed_kbs;
    read_speed_kbs_ = max_read_speed_kbs();
}

CommandResult MmcDrive::execute(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t data_length,
                                DataDirection) {
    if (!cdb || cdb_length < 6) return illegal(kInvalidFieldInCdb);
    // With no buffer, the length becomes zero, so no handler copies into a null pointer.
    if (!data) data_length = 0;
    if (cdb_length < static_cast<size_t>(cdb_length_for(cdb[0]))) return illegal(kInvalidFieldInCdb);
    Clock::time_point wait_until{};
    CommandResult r;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Runs before each dispatch, so a blank whose time has passed has already left a blank
        // disc when the command sees the state.
        update_blanking(Clock::now());
        r = dispatch(cdb, data, data_length, &wait_until);
    }
    // Pacing and a blank without the immediate bit wait outside the lock, so
    // that other requests (a status poll, an eject) are answered meanwhile.
    if (wait_until != Clock::time_point{}) std::this_thread::sleep_until(wait_until);
    return r;
}

// ---- state helpers ------------------------------------------------------------

void MmcDrive::update_blanking(Clock::time_point now) {
    // A finished blank always leaves a blank CD-RW, whatever was in the drive before.
    if (blanking_ && now >= blank_done_) {
        blanking_ = false;
        medium_ = blank_cd(true);
    }
}

std::optional<CommandResult> MmcDrive::not_ready() const {
    // Blanking takes precedence over an absent medium, and its CHECK CONDITION carries the
    // progress.
    if (blanking_) {
        CommandResult r = check(sense::kNotReady, kOperationInProgress);
        r.progress_valid = true;
        r.progress = blank_progress();
        return r;
    }
    if (!medium_present()) return check(sense::kNotReady, kMediumNotPresent);
    return std::nullopt;
}

uint16_t MmcDrive::blank_progress() const {
    // max(1, …) keeps a zero blank_busy_ms from dividing by zero. With 10000 ms in total and 2500
    // ms left, done is 0.75, reported as 49151 of 65535.
    const auto total = std::chrono::duration<double>(std::chrono::milliseconds(std::max(1, options_.blank_busy_ms)));
    const auto left = std::chrono::duration<double>(blank_done_ - Clock::now());
    double done = 1.0 - left / total;
    done = std::clamp(done, 0.0, 1.0);
    return static_cast<uint16_t>(done * 65535.0);
}

namespace {

// Both ends of each pair count.
bool in_ranges(const std::vector<std::pair<int, int>>& ranges, int lba) {
    for (const auto& [first, last] : ranges)
        if (lba >= first && lba <= last) return true;
    return false;
}

}  // namespace

bool MmcDrive::is_bad(int lba) const { return in_ranges(options_.bad, lba); }

bool MmcDrive::true_audio(int lba, uint8_t* out) const {
    const Extent* e = medium_->extent_at(lba);
    // Sectors outside the disc or not audio read as silence and count as success. Only a failed
    // image read returns false.
    if (lba < 0 || lba >= medium_->leadout || !e || e->kind != SectorKind::Audio) {
        std::memset(out, 0, kRawSectorBytes);
        return true;
    }
    return medium_->read_raw(lba, out);
}

bool MmcDrive::delivered_audio(int lba, uint8_t* out) const {
    constexpr int64_t kSamples = kRawSectorBytes / 4;
    // The first sample delivered is the disc's sample `first`; it lies in the
    // disc's sector `sector`, `within` samples in.
    const int64_t first = int64_t{lba} * kSamples - options_.read_offset;
    // Integer division truncates toward zero, so a negative first is moved down one sector. For
    // example, LBA 0 with offset +6 gives first = -6, sector -1 and within 582. With offset +6 at
    // LBA 10, first = 5874, sector 9 and within 582, so the last 24 bytes of sector 9 come first
    // and then 2328 bytes of sector 10.
    int64_t sector = first / kSamples;
    if (first % kSamples < 0) --sector;
    const int64_t within = first - sector * kSamples;
    uint8_t raw[kRawSectorBytes];
    if (!true_audio(static_cast<int>(sector), raw)) return false;
    const size_t head = static_cast<size_t>(kSamples - within) * 4;
    std::memcpy(out, raw + within * 4, head);
    // A zero offset within the sector needs only the one sector.
    if (within == 0) return true;
    if (!true_audio(static_cast<int>(sector + 1), raw)) return false;
    std::memcpy(out + head, raw, kRawSectorBytes - head);
    return true;
}

void MmcDrive::follow_cache(int lba, int count) {
    // The window is [cache_first_, cache_end_). With cache 100, a read of 10 sectors at 500 that
    // misses sets it to [500, 600), so later reads inside it keep their recorded read counts.
    if (options_.cache_sectors <= 0) return;
    // A read outside the cached window makes the drive fill its cache from
    // there on (read-ahead); what it held before is gone.
    if (lba >= cache_first_ && lba + count <= cache_end_) return;
    cache_first_ = lba;
    cache_end_ = lba + std::max(count, options_.cache_sectors);
    // Clearing the map makes the next read of a damaged sector take a fresh count from
    // damaged_reads_.
    cached_reads_.clear();
}

void MmcDrive::damage(int lba, uint8_t* raw, uint8_t* c2_bits) {
    const bool flaky = in_ranges(options_.flaky, lba);
    const bool unstable = in_ranges(options_.unstable, lba);
    const bool c2 = in_ranges(options_.c2, lba);
    const bool c2_stuck = in_ranges(options_.c2_stuck, lba);
    if (!flaky && !unstable && !c2 && !c2_stuck) return;
    uint32_t n = 0;
    const auto cached = cached_reads_.find(lba);
    // While the cache holds a sector, repeated reads reuse the count its first read got, so they
    // return identical bytes.
    if (options_.cache_sectors > 0 && cached != cached_reads_.end()) {
        n = cached->second;
    } else {
        n = damaged_reads_[lba]++;
        if (options_.cache_sectors > 0) cached_reads_[lba] = n;
    }
    // A few bytes off by an amount that differs from read to read.
    auto shift = [&](uint32_t read) {
        // Changes bytes 13, 590, 1167 and 1744 by 37 × (read + 1) + k, so each read count changes
        // them differently.
        for (int k = 0; k < 4; ++k) raw[(k * 577 + 13) % kRawSectorBytes] += static_cast<uint8_t>(37 * (read + 1) + k);
    };
    // The same bytes damaged the same way each time, and flagged as C2 errors.
    auto flagged = [&] {
        // Bytes 100–107 map to C2 bits 0x08–0x01 of byte 12 and 0x80–0x10 of byte 13, so c2_bits
        // needs at least 14 bytes.
        for (int i = 100; i < 108; ++i) {
            raw[i] ^= 0x5A;
            c2_bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
    };
    // Unstable sectors differ on every read. Stuck C2 sectors carry the same flagged damage on
    // every read.
    if (unstable) shift(n);
    if (c2_stuck) flagged();
    // Flaky and C2 sectors: every other read (the first, third, ...)
    // delivers damaged data; the others the disc's.
    if (n % 2 != 0) return;
    // n / 2 makes each damaged read of a flaky sector differ from the damaged read before it.
    if (flaky) shift(n / 2);
    if (c2) flagged();
}

void MmcDrive::pace(int sectors, Clock::time_point* until) {
    if (options_.speed <= 0 || sectors <= 0) return;
    // A sector takes 1 / (75 × speed) s. At speed 4, 30 sectors add 100 ms.
    const auto per_sector = std::chrono::duration<double>(1.0 / (75.0 * options_.speed));
    const auto now = Clock::now();
    // Continue from the previous deadline unless the drive has been idle for a
    // while (a real drive reads ahead into its buffer between requests).
    Clock::time_point start = pace_deadline_;
    // Back-to-back requests stack onto one running deadline. After more than a second idle, pacing
    // restarts from now.
    if (start < now - std::chrono::seconds(1)) start = now;
    pace_deadline_ = start + std::chrono::duration_cast<Clock::duration>(per_sector * sectors);
    *until = pace_deadline_;
}

void MmcDrive::seek(int lba, int count, Clock::time_point* until) {
    // The first read after construction has no read_end_ and never counts as a seek.
    const bool far = read_end_ && std::abs(lba - *read_end_) > kSeekFreeSectors;
    read_end_ = lba + count;
    if (!far) return;
    // seeks_ counts every far jump, even when seek_ms is 0 and there is no delay.
    ++seeks_;
    if (options_.seek_ms <= 0) return;
    // The seek comes before the sectors: reading paced after it goes on
    // from its end.
    const auto now = Clock::now();
    const Clock::time_point start = std::max(pace_deadline_, now);
    pace_deadline_ = start + std::chrono::milliseconds(options_.seek_ms);
    *until = pace_deadline_;
}

// Works out the position from wall time at 75 frames per second. Once past play_end_, it moves the
// state to Completed and pins the position there, which is why it is not const.
int MmcDrive::play_position(Clock::time_point now) {
    if (audio_ == AudioState::Playing) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - play_since_).count();
        const int64_t pos = play_from_ + elapsed * kFramesPerSecond / 1000;
        if (pos >= play_end_) {
            audio_ = AudioState::Completed;
            play_pos_ = play_end_;
        } else {
            return static_cast<int>(pos);
        }
    }
    return play_pos_;
}

void MmcDrive::abort_session() {
    if (!writer_) return;
    const bool test = writer_->test_write();
    writer_->abort();
    writer_.reset();
    // A session-at-once recording that stops before its lead-out leaves an
    // unusable disc; a test write recorded nothing.
    if (!test && medium_) {
        medium_->status = DiscStatus::Incomplete;
        medium_->tracks.clear();
        medium_->extents.clear();
        medium_->leadout = 0;
    }
}

void MmcDrive::finish_session() {
    std::string cue, error;
    const bool test = writer_->test_write();
    // finish_session expects writer_ to be set, since it dereferences it. A test write or a failed
    // finish goes through abort_session while writer_ still exists.
    if (test || !writer_->finish(&cue, &error)) {
        abort_session();
        return;
    }
    writer_.reset();
    // The erasable flag comes from the disc that was burned, so a CD-RW stays one after the
    // reload.
    const bool erasable = medium_ && medium_->erasable;
    Medium burnt;
    if (load_cue(cue, &burnt, &error)) {
        burnt.erasable = erasable;
        medium_ = std::move(burnt);
    } else {
        // If the written cue cannot be loaded, the disc is left blank and Incomplete.
        medium_ = blank_cd(erasable);
        medium_->status = DiscStatus::Incomplete;
    }
}

CommandResult MmcDrive::send(const uint8_t* bytes, size_t size, size_t allocation, uint8_t* data,
                             size_t data_length) {
    // Copies no more than the data, the command's allocation length or the host buffer allows, and
    // reports that count.
    const size_t n = std::min({size, allocation, data_length});
    if (n > 0) std::memcpy(data, bytes, n);
    return good(static_cast<uint32_t>(n));
}

// ---- dispatch -------------------------------------------------------------------

CommandResult MmcDrive::dispatch(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait) {
    switch (cdb[0]) {
    case op::kInquiry: return inquiry(cdb, data, dlen);
    case op::kRequestSense: return request_sense(cdb, data, dlen);
    case op::kTestUnitReady: {
        if (auto nr = not_ready()) return *nr;
        return good();
    }
    case op::kStartStopUnit: return start_stop(cdb);
    case op::kPreventAllowRemoval:
        // Either of the two low bits of byte 4 blocks ejection.
        prevent_removal_ = (cdb[4] & 0x03) != 0;
        return good();
    case op::kReadToc: return read_toc(cdb, data, dlen);
    case op::kReadCd: return read_cd(cdb, data, dlen, wait);
    case op::kRead10: return read10(cdb, data, dlen, wait);
    case op::kReadCapacity: return read_capacity(data, dlen);
    case op::kPlayAudio10:
        // The start LBA is signed. The length is 16 bits for the 10-byte command and 32 bits for
        // the 12-byte one.
        return play_audio(signed32(get_be32(cdb + 2)), get_be16(cdb + 7));
    case op::kPlayAudio12:
        return play_audio(signed32(get_be32(cdb + 2)), get_be32(cdb + 6));
    case op::kPauseResume: return pause_resume(cdb);
    case op::kStopPlayScan: {
        if (auto nr = not_ready()) return *nr;
        stop_audio();
        return good();
    }
    case op::kReadSubChannel: return read_sub_channel(cdb, data, dlen);
    case op::kReadDiscInformation: return read_disc_information(cdb, data, dlen);
    case op::kGetConfiguration: return get_configuration(cdb, data, dlen);
    case op::kReadDiscStructure: return read_disc_structure(cdb, data, dlen);
    case op::kModeSense6: return mode_sense(cdb, data, dlen, false);
    case op::kModeSense10: return mode_sense(cdb, data, dlen, true);
    case op::kModeSelect6: return mode_select(cdb, data, dlen, false);
    case op::kModeSelect10: return mode_select(cdb, data, dlen, true);
    case op::kSetCdSpeed: return set_cd_speed(cdb);
    case op::kSendCueSheet: return send_cue_sheet(cdb, data, dlen);
    case op::kWrite10: return write10(cdb, data, dlen, wait);
    case op::kSynchronizeCache: return synchronize_cache();
    case op::kCloseTrackSession: return close_track_session(cdb);
    case op::kBlank: return blank(cdb, wait);
    default: return illegal(kInvalidOperationCode);
    }
}

// ---- identification and tray ------------------------------------------------------

CommandResult MmcDrive::inquiry(const uint8_t* cdb, uint8_t* data, size_t dlen) {
    // The EVPD bit is refused, and so is a non-zero page code.
    if (cdb[1] & 0x01) return illegal(kInvalidFieldInCdb);  // no vital product data pages
    if (cdb[2] != 0) return illegal(kInvalidFieldInCdb);
    uint8_t d[36] = {};
    d[0] = 0x05;  // CD/DVD device
    d[1] = 0x80;  // removable medium
    d[2] = 0x05;
    d[3] = 0x02;
    // The additional length is 31. Vendor, product and revision must supply at least 8, 16 and 4
    // bytes, which are copied as they are.
    d[4] = sizeof d - 5;
    std::memcpy(d + 8, inquiry_vendor().data(), 8);
    std::memcpy(d + 16, inquiry_product().data(), 16);
    std::memcpy(d + 32, inquiry_revision().data(), 4);
    return send(d, sizeof d, get_be16(cdb + 3), data, dlen);
}

CommandResult MmcDrive::request_sense(const uint8_t* cdb, uint8_t* data, size_t dlen) {
    // Reports the current not-ready state. With none, it returns a fixed-format no-sense reply,
    // and byte 4 is the allocation length.
    CommandResult now = not_ready().value_or(CommandResult{});
    uint8_t s[18] = {};
    if (now.scsi_status == 0) {
        s[0] = 0x70;
        s[7] = 10;
    } else {
        now.fill_sense(s, sizeof s);
    }
    return send(s, sizeof s, cdb[4], data, dlen);
}

CommandResult MmcDrive::start_stop(const uint8_t* cdb) {
    const bool loej = cdb[4] & 0x02, start = cdb[4] & 0x01;
    // not_ready() always holds a value while blanking_ is set, so the dereference is fine.
    if (blanking_) return *not_ready();
    if (!loej) {
        // Without LoEj, a stop request only ends audio play.
        if (!start) stop_audio();
        return good();
    }
    if (start) {
        tray_open_ = false;  // the same medium goes back in
        return good();
    }
    // An eject aborts any recording session in progress and stops play. While removal is
    // prevented, it is refused and nothing changes.
    if (prevent_removal_) return illegal(kMediumRemovalPrevented);
    abort_session();
    stop_audio();
    tray_open_ = true;
    return good();
}

}  // namespace quillon::vdrive
