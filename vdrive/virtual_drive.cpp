// The virtual drive: one medium slot, a tray, the audio player, the write
// parameters, and the answer to every command the program sends.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "vdrive/medium.h"
#include "vdrive/mmc.h"
#include "vdrive/sao_writer.h"
#include "vdrive/vdrive.h"

namespace quillon::vdrive {

using Clock = std::chrono::steady_clock;

// Builds the 18 bytes in a local buffer first, so a caller buffer shorter than 18 bytes gets a
// prefix of the same layout and a longer one gets zeros after byte 17.
void CommandResult::fill_sense(uint8_t* sense, size_t length) const {
    if (!sense || length == 0) return;
    uint8_t s[18] = {};
    // A GOOD result leaves every byte zero, response code included.
    if (scsi_status != 0) {
        s[0] = 0x70;
        if (information_valid) {
            // Bit 7 of byte 0 marks the information field (bytes 3 to 6, big-endian) as
            // meaningful; for example, LBA 1200 is written as 00 00 04 B0.
            s[0] |= 0x80;
            put_be32(s + 3, information);
        }
        s[2] = sense_key;
        // Additional sense length: 10 bytes follow byte 7, which makes 18 bytes in all.
        s[7] = 10;
        s[12] = asc;
        s[13] = ascq;
        if (progress_valid) {
            // Byte 15 bit 7 marks the sense-key-specific bytes 16 and 17 as valid; here they carry
            // the progress count.
            s[15] = 0x80;
            put_be16(s + 16, progress);
        }
    }
    // The copy is capped at 18 so a short caller buffer is never overrun.
    std::memcpy(sense, s, std::min(length, sizeof s));
    if (length > sizeof s) std::memset(sense + sizeof s, 0, length - sizeof s);
}

// Splits on every ';', trims spaces and tabs from the front and spaces, tabs, CR and LF from the
// back, and keeps only non-empty items; for example, "a; ;b;" gives ["a", "b"], and an empty value
// gives an empty list.
std::vector<std::string> split_drive_list(std::string_view env) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound is `<=`, not `<`, so the text after the last ';' (or the whole value when it holds
    // no ';') is still taken as an item.
    while (start <= env.size()) {
        size_t end = env.find(';', start);
        if (end == std::string_view::npos) end = env.size();
        std::string_view item = env.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r' ||
                                 item.back() == '\n'))
            item.remove_suffix(1);
        if (!item.empty()) out.emplace_back(item);
        // Steps past the ';'; when `end` is the end of the text, `start` becomes size + 1 and the
        // loop ends.
        start = end + 1;
    }
    return out;
}

namespace {

// 79:59:74 is 79*4500 + 59*75 + 74 = 359999 frames; less the 150-frame two-second offset between
// MSF and LBA, that gives 359849.
constexpr int kCdCapacity = 359849;  // last possible lead-out of an 80-minute disc, 79:59:74
// Length byte of the write parameters page; page05_ holds this plus the two-byte page header, 52
// bytes.
constexpr int kPage05Length = 0x32;
// Reported in bytes 10 and 11 of the capabilities page.
constexpr uint16_t kVolumeLevels = 256;
// Reported in bytes 12 and 13 of the capabilities page.
constexpr uint16_t kBufferKb = 2048;

// Completed lasts only until READ SUB-CHANNEL reports it once; that command then resets the state
// to None.
enum class AudioState { None, Playing, Paused, Completed };

// Status 0 (GOOD) with all sense fields zero.
CommandResult good(uint32_t transferred = 0) {
    CommandResult r;
    r.transferred = transferred;
    return r;
}

// Status 2 (CHECK CONDITION) with the given sense key and additional sense code and qualifier.
CommandResult check(uint8_t key, Asc a) {
    CommandResult r;
    r.scsi_status = 2;
    r.sense_key = key;
    r.asc = a.asc;
    r.ascq = a.ascq;
    return r;
}

// Shorthand for the sense key ILLEGAL REQUEST, the failure most command checks return.
CommandResult illegal(Asc a) { return check(kIllegalRequest, a); }

// The top three bits of the opcode are the SCSI group code, which fixes the CDB length; for
// example, READ(10) 0x28 is group 1, so 10 bytes, and READ CD 0xBE is group 5, so 12. Groups with
// no case here fall back to 6, the minimum execute already demands.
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

// Reads a 32-bit LBA field as two's complement, so that 0xFFFFFF6A becomes -150 and fails the `lba
// < 0` range checks instead of passing as a huge positive number.
int32_t signed32(uint32_t v) { return static_cast<int32_t>(v); }

// The only concrete drive. All of its state is touched only from dispatch, which execute calls
// under mutex_.
class Drive final : public VirtualDrive {
public:
    // page05_ starts as session-independent defaults, which MODE SELECT may replace later; the
    // current read and write speeds start at their maxima until SET CD SPEED lowers them.
    Drive(Options options, std::optional<Medium> medium) : options_(std::move(options)), medium_(std::move(medium)) {
        page05_.fill(0);
        page05_[0] = 0x05;
        page05_[1] = kPage05Length;
        page05_[2] = 0x41;  // buffer-underrun-free recording, track at once
        page05_[3] = 0x04;
        page05_[4] = 0x08;  // Mode 1, 2048 bytes
        put_be16(&page05_[14], 150);  // audio pause length
        write_speed_kbs_ = options_.max_write_speed_kbs;
        read_speed_kbs_ = max_read_speed_kbs();
    }

    const Options& options() const override { return options_; }

    CommandResult execute(const uint8_t* cdb, size_t cdb_length, uint8_t* data, size_t data_length,
                          Direction) override {
        // Every CDB is at least six bytes, so the opcode and byte 5 can always be read.
        if (!cdb || cdb_length < 6) return illegal(kInvalidFieldInCdb);
        // A null buffer counts as zero length, so each length check refuses a transfer and send
        // copies nothing into it.
        if (!data) data_length = 0;
        // A CDB shorter than its group's length is refused before any handler reads bytes past its
        // end.
        if (cdb_length < static_cast<size_t>(cdb_length_for(cdb[0]))) return illegal(kInvalidFieldInCdb);
        // A default time point means "do not wait"; only pace and a non-immediate BLANK set it.
        Clock::time_point wait_until{};
        CommandResult r;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Runs before dispatch, so a blank whose busy time has passed has already replaced the
            // medium when the command looks at the state.
            update_blanking(Clock::now());
            r = dispatch(cdb, data, data_length, &wait_until);
        }
        // Pacing and a blank without the immediate bit wait outside the lock, so
        // that other requests (a status poll, an eject) are answered meanwhile.
        if (wait_until != Clock::time_point{}) std::this_thread::sleep_until(wait_until);
        // The result is returned after any sleep, so a paced read completes no earlier than its
        // deadline.
        return r;
    }

private:
    // ---- state helpers -------------------------------------------------------

    bool medium_present() const { return medium_.has_value() && !tray_open_; }

    // Ends a blank once blank_done_ has passed. blank only starts on erasable media, so the result
    // is always an erasable blank CD (true).
    void update_blanking(Clock::time_point now) {
        if (blanking_ && now >= blank_done_) {
            blanking_ = false;
            medium_ = blank_cd(true);
        }
    }

    // NOT READY while blanking or without a medium.
    std::optional<CommandResult> not_ready() const {
        // Blanking is checked before the tray and the medium, so a poll during a blank gets
        // OPERATION IN PROGRESS with progress filled in, not MEDIUM NOT PRESENT.
        if (blanking_) {
            CommandResult r = check(kNotReady, kOperationInProgress);
            r.progress_valid = true;
            r.progress = blank_progress();
            return r;
        }
        // This covers both an empty slot and an open tray, because medium_present needs both a
        // medium and a closed tray.
        if (!medium_present()) return check(kNotReady, kMediumNotPresent);
        return std::nullopt;
    }

    // Gives the elapsed fraction of blank_busy_ms, scaled to 0..65535; for example, with 1500 ms
    // in total and 375 ms left, done is 0.75, which gives 49151. The max(1, …) keeps a zero
    // setting from dividing by zero.
    uint16_t blank_progress() const {
        const auto total = std::chrono::duration<double>(std::chrono::milliseconds(std::max(1, options_.blank_busy_ms)));
        const auto left = std::chrono::duration<double>(blank_done_ - Clock::now());
        double done = 1.0 - left / total;
        // Clamped because the time left can exceed the total or drop below zero between the
        // checks.
        done = std::clamp(done, 0.0, 1.0);
        return static_cast<uint16_t>(done * 65535.0);
    }

    // 176 kB/s per 1× (75 sectors of 2352 bytes); speed=8 gives 1408, and an unpaced drive claims
    // 48×, 8448.
    int max_read_speed_kbs() const { return options_.speed > 0 ? options_.speed * 176 : 48 * 176; }

    // Ranges are inclusive and scanned linearly, so "bad=5-5" marks only sector 5.
    bool is_bad(int lba) const {
        for (const auto& [first, last] : options_.bad)
            if (lba >= first && lba <= last) return true;
        return false;
    }

    // Each sector costs 1/(75 × speed) seconds; at 8× that is 1/600 s, so 60 sectors push the
    // deadline 0.1 s past its start. Does nothing for unpaced drives or for zero sectors.
    void pace(int sectors, Clock::time_point* until) {
        if (options_.speed <= 0 || sectors <= 0) return;
        const auto per_sector = std::chrono::duration<double>(1.0 / (75.0 * options_.speed));
        const auto now = Clock::now();
        // Continue from the previous deadline unless the drive has been idle for a
        // while (a real drive reads ahead into its buffer between requests).
        Clock::time_point start = pace_deadline_;
        // A deadline older than one second (including the initial zero time point) restarts from
        // now; otherwise deadlines chain, so back-to-back reads average out to the set speed.
        if (start < now - std::chrono::seconds(1)) start = now;
        pace_deadline_ = start + std::chrono::duration_cast<Clock::duration>(per_sector * sectors);
        *until = pace_deadline_;
    }

    void stop_audio() { audio_ = AudioState::None; }

    // Derives the position from wall time: play_from_ plus elapsed milliseconds × kFramesPerSecond
    // / 1000. Not const: once the position reaches play_end_, it switches the state to Completed
    // and pins play_pos_ at the end.
    int play_position(Clock::time_point now) {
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

    // Drops any recording in progress. Unless it was a test write, the disc is left Incomplete
    // with no tracks, no extents and lead-out 0.
    void abort_session() {
        if (!writer_) return;
        // Read before abort and reset, since the writer is gone afterwards.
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

    // Callers check that writer_ is set. A test write, or a finish that fails, goes through
    // abort_session instead. Otherwise the cue sheet the writer produced becomes the new medium,
    // keeping the erasable flag; if that cue fails to load, the disc turns into an Incomplete
    // blank.
    void finish_session() {
        std::string cue, error;
        const bool test = writer_->test_write();
        if (test || !writer_->finish(&cue, &error)) {
            abort_session();
            return;
        }
        writer_.reset();
        // Taken before medium_ is replaced, so a burnt CD-RW stays erasable.
        const bool erasable = medium_ && medium_->erasable;
        Medium burnt;
        if (load_cue(cue, &burnt, &error)) {
            burnt.erasable = erasable;
            medium_ = std::move(burnt);
        } else {
            medium_ = blank_cd(erasable);
            medium_->status = DiscStatus::Incomplete;
        }
    }

    // ---- data transfer helpers -----------------------------------------------

    static CommandResult send(const uint8_t* bytes, size_t size, size_t allocation, uint8_t* data,
                              size_t data_length) {
        // Sends the smallest of response size, host allocation length and buffer size; truncation
        // is not an error. For example, the 36-byte INQUIRY with allocation 5 moves 5 bytes.
        const size_t n = std::min({size, allocation, data_length});
        if (n > 0) std::memcpy(data, bytes, n);
        return good(static_cast<uint32_t>(n));
    }

    // ---- dispatch ---------------------------------------------------------------

    CommandResult dispatch(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait) {
        // Handlers that need a disc call not_ready themselves. INQUIRY, REQUEST SENSE, mode pages,
        // SET CD SPEED and PREVENT ALLOW answer even with no medium or with the tray open.
        switch (cdb[0]) {
        case op::kInquiry: return inquiry(cdb, data, dlen);
        case op::kRequestSense: return request_sense(cdb, data, dlen);
        case op::kTestUnitReady: {
            if (auto nr = not_ready()) return *nr;
            return good();
        }
        case op::kStartStopUnit: return start_stop(cdb);
        case op::kPreventAllowRemoval:
            // Either of the two low bits locks the tray; while it is locked, start_stop refuses to
            // eject.
            prevent_removal_ = (cdb[4] & 0x03) != 0;
            return good();
        case op::kReadToc: return read_toc(cdb, data, dlen);
        case op::kReadCd: return read_cd(cdb, data, dlen, wait);
        case op::kRead10: return read10(cdb, data, dlen, wait);
        case op::kReadCapacity: return read_capacity(data, dlen);
        case op::kPlayAudio10:
            // PLAY AUDIO(10) carries a 16-bit length at bytes 7 and 8.
            return play_audio(signed32(get_be32(cdb + 2)), get_be16(cdb + 7));
        case op::kPlayAudio12:
            // PLAY AUDIO(12) carries a 32-bit length at bytes 6 to 9.
            return play_audio(signed32(get_be32(cdb + 2)), get_be32(cdb + 6));
        case op::kPauseResume: return pause_resume(cdb);
        case op::kStopPlayScan: {
            if (auto nr = not_ready()) return *nr;
            stop_audio();
            return good();
        }
        case op::kReadSubChannel: return read_sub_channel(cdb, data, dlen);
        case op::kReadDiscInformation: return read_disc_information(cdb, data, dlen);
        case op::kReadDiscStructure: return read_disc_structure(cdb, data, dlen);
        case op::kModeSense6: return mode_sense(cdb, data, dlen, false);
        case op::kModeSense10: return mode_sense(cdb, data, dlen, true);
        case op::kModeSelect6: return mode_select(cdb, data, dlen, false);
        case op::kModeSelect10: return mode_select(cdb, data, dlen, true);
        case op::kSetCdSpeed: return set_cd_speed(cdb);
        case op::kSendCueSheet: return send_cue_sheet(cdb, data, dlen);
        case op::kWrite10: return write10(cdb, data, dlen);
        case op::kSynchronizeCache: {
            if (auto nr = not_ready()) return *nr;
            // Finishes the session only once the writer says every sector of the layout has
            // arrived; before that it is a no-op that succeeds.
            if (writer_ && writer_->complete()) finish_session();
            return good();
        }
        case op::kCloseTrackSession: return close_track_session(cdb);
        case op::kBlank: return blank(cdb, wait);
        // Every opcode not listed gets INVALID COMMAND OPERATION CODE.
        default: return illegal(kInvalidOperationCode);
        }
    }

    // ---- identification and state -------------------------------------------------

    CommandResult inquiry(const uint8_t* cdb, uint8_t* data, size_t dlen) {
        // The EVPD bit asks for a vital product data page, and a page code needs EVPD, so both are
        // refused.
        if (cdb[1] & 0x01) return illegal(kInvalidFieldInCdb);  // no vital product data pages
        if (cdb[2] != 0) return illegal(kInvalidFieldInCdb);
        uint8_t d[36] = {};
        d[0] = 0x05;  // CD/DVD device
        d[1] = 0x80;  // removable medium
        d[2] = 0x05;
        d[3] = 0x02;
        // Additional length 31: the bytes after byte 4 of a 36-byte response.
        d[4] = sizeof d - 5;
        // Copies fixed widths of 8, 16 and 4 bytes, so the product string needs at least 16
        // characters.
        std::memcpy(d + 8, inquiry_vendor().data(), 8);
        std::memcpy(d + 16, inquiry_product().data(), 16);
        std::memcpy(d + 32, inquiry_revision().data(), 4);
        // The allocation length is in bytes 3 and 4.
        return send(d, sizeof d, get_be16(cdb + 3), data, dlen);
    }

    // Reports only a current NOT READY condition, not the sense of an earlier failed command; a
    // ready drive gets a bare fixed-format header with no sense key.
    CommandResult request_sense(const uint8_t* cdb, uint8_t* data, size_t dlen) {
        CommandResult now = not_ready().value_or(CommandResult{});
        uint8_t s[18] = {};
        if (now.scsi_status == 0) {
            s[0] = 0x70;
            s[7] = 10;
        } else {
            now.fill_sense(s, sizeof s);
        }
        // The allocation length is the single byte 4.
        return send(s, sizeof s, cdb[4], data, dlen);
    }

    // LoEj 0 with Start 0 stops audio, and LoEj 0 with Start 1 does nothing more; LoEj 1 with
    // Start 1 closes the tray, and LoEj 1 with Start 0 ejects. A blank in progress blocks all of
    // them.
    CommandResult start_stop(const uint8_t* cdb) {
        const bool loej = cdb[4] & 0x02, start = cdb[4] & 0x01;
        // not_ready always returns a value while blanking_ is set, so the dereference is valid.
        if (blanking_) return *not_ready();
        if (!loej) {
            if (!start) stop_audio();
            return good();
        }
        if (start) {
            tray_open_ = false;  // the same medium goes back in
            return good();
        }
        // A locked tray refuses the eject and leaves any recording or playback running.
        if (prevent_removal_) return illegal(kMediumRemovalPrevented);
        // Ejecting during a recording aborts it, which leaves a real (non-test) disc Incomplete.
        abort_session();
        stop_audio();
        // medium_ is kept, so closing the tray puts the same disc back; while the tray is open,
        // medium_present is false.
        tray_open_ = true;
        return good();
    }

    // ---- reading -------------------------------------------------------------------

    CommandResult read_toc(const uint8_t* cdb, uint8_t* data, size_t dlen) {
        if (auto nr = not_ready()) return *nr;
        const Medium& m = *medium_;
        // A disc with no TOC (a blank) is refused.
        if (!m.has_toc()) return illegal(kInvalidFieldInCdb);
        int format = cdb[2] & 0x0F;
        // For example, byte 9 set to 0x40 with byte 2 at 0 selects format 1.
        if (format == 0 && (cdb[9] >> 6) != 0) format = cdb[9] >> 6;  // older drives' place of the field
        const bool msf = cdb[1] & 0x02;
        const uint16_t allocation = get_be16(cdb + 7);
        // The MSF form has a zero reserved byte, and minutes are capped at 255 to fit a byte; the
        // LBA form is big-endian.
        auto put_address = [&](uint8_t* p, int lba) {
            if (msf) {
                Msf t = lba_to_msf(lba);
                p[0] = 0;
                p[1] = static_cast<uint8_t>(std::min(t.m, 255));
                p[2] = static_cast<uint8_t>(t.s);
                p[3] = static_cast<uint8_t>(t.f);
            } else {
                put_be32(p, static_cast<uint32_t>(lba));
            }
        };
        // ADR 1 (Q sub-channel encodes the position) and the track's control bits.
        auto control = [](const Track& t) { return static_cast<uint8_t>(0x10 | t.control()); };
        // Four-byte header: the length is filled in at the end, and bytes 2 and 3 hold the first
        // and last track numbers.
        std::vector<uint8_t> out(4);
        out[2] = static_cast<uint8_t>(m.tracks.front().number);
        out[3] = static_cast<uint8_t>(m.tracks.back().number);
        // Format 0 lists every track numbered at or after the starting track in byte 6, then
        // always the lead-out.
        if (format == 0) {
            const int first_wanted = cdb[6];
            // A starting track past the last track is refused unless it names the lead-out; 0
            // returns every track.
            if (first_wanted != kLeadOutTrack && first_wanted > m.tracks.back().number)
                return illegal(kInvalidFieldInCdb);
            for (const Track& t : m.tracks) {
                // Asking for the lead-out skips every track descriptor, so only the lead-out
                // descriptor is returned.
                if (first_wanted == kLeadOutTrack || t.number < first_wanted) continue;
                uint8_t d[8] = {0, control(t), static_cast<uint8_t>(t.number), 0};
                put_address(d + 4, t.start);
                out.insert(out.end(), d, d + 8);
            }
            // The lead-out descriptor takes its control bits from the last track.
            uint8_t d[8] = {0, control(m.tracks.back()), kLeadOutTrack, 0};
            put_address(d + 4, m.leadout);
            out.insert(out.end(), d, d + 8);
        } else if (format == 1) {
            out[2] = 1;  // first and last complete session
            out[3] = 1;
            const Track& t = m.tracks.front();
            uint8_t d[8] = {0, control(t), static_cast<uint8_t>(t.number), 0};
            put_address(d + 4, t.start);
            out.insert(out.end(), d, d + 8);
        } else {
            return illegal(kInvalidFieldInCdb);
        }
        // The length excludes its own two bytes; for example, two tracks give 4 + 3×8 = 28 bytes
        // and a field of 26.
        put_be16(out.data(), static_cast<uint32_t>(out.size() - 2));
        return send(out.data(), out.size(), allocation, data, dlen);
    }

    // Bytes READ CD returns per sector of `kind` for the selection in CDB byte 9.
    static int read_cd_bytes(SectorKind kind, uint8_t flags) {
        // Must stay in step with pick_read_cd_fields: read_cd sums these counts to check the host
        // buffer and to advance the output offset. For example, Mode 1 with flags 0xF8 gives 12
        // sync + 4 header + kUserDataBytes + 288 EDC/ECC.
        int n = 0;
        if (kind == SectorKind::Audio) {
            // For audio, any main-channel selection returns the whole raw sector; flags 0x00 (or
            // C2 bits only) return no sector data.
            n = (flags & 0xF8) ? kRawSectorBytes : 0;
        } else {
            const int headers = (flags >> 5) & 0x03;
            if (flags & 0x80) n += 12;
            if (headers & 0x01) n += 4;
            // The subheader exists only in Mode 2 sectors, so Mode 1 ignores that selection bit.
            if ((headers & 0x02) && kind == SectorKind::Mode2) n += 8;
            if (flags & 0x10) n += kUserDataBytes;
            if (flags & 0x08) n += kind == SectorKind::Mode1 ? 288 : 280;
        }
        // C2 error code 1 adds 294 bytes of error pointers, and code 2 adds 296 (with the block
        // error byte); code 3 adds nothing.
        const int c2 = (flags >> 1) & 0x03;
        if (c2 == 1) n += 294;
        if (c2 == 2) n += 296;
        return n;
    }

    // Copies the selected fields out of the raw sector in the order of the CDB bits. Mode 1 user
    // data starts at byte 16, and Mode 2 user data at byte 24, after the 8-byte subheader.
    static void pick_read_cd_fields(SectorKind kind, uint8_t flags, const uint8_t* raw, uint8_t* out) {
        size_t at = 0;
        auto take = [&](size_t from, size_t n) {
            std::memcpy(out + at, raw + from, n);
            at += n;
        };
        if (kind == SectorKind::Audio) {
            if (flags & 0xF8) take(0, kRawSectorBytes);
        } else {
            const int headers = (flags >> 5) & 0x03;
            if (flags & 0x80) take(0, 12);
            if (headers & 0x01) take(12, 4);
            if ((headers & 0x02) && kind == SectorKind::Mode2) take(16, 8);
            if (flags & 0x10) take(kind == SectorKind::Mode1 ? 16 : 24, kUserDataBytes);
            if (flags & 0x08) {
                if (kind == SectorKind::Mode1) take(2064, 288);
                else take(2072, 280);
            }
        }
        const int c2 = (flags >> 1) & 0x03;
        if (c2 != 0) {
            const size_t n = c2 == 1 ? 294 : 296;
            std::memset(out + at, 0, n);  // no C2 errors on a readable sector
            at += n;
        }
    }

    CommandResult read_cd(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait) {
        if (auto nr = not_ready()) return *nr;
        const Medium& m = *medium_;
        if (m.dvd) return illegal(kIncompatibleMediumFormat);
        // Expected sector type: 0 any, 1 CD-DA, 2 Mode 1, and 3 to 5 all accept Mode 2 sectors
        // here; 6 and 7 are refused.
        const int expected = (cdb[1] >> 2) & 0x07;
        const int64_t lba = signed32(get_be32(cdb + 2));
        const int64_t count = get_be24(cdb + 6);
        const uint8_t flags = cdb[9];
        // Byte 10's sub-channel selection must be 0, and flags bit 0 must be clear.
        if (expected > 5 || (cdb[10] & 0x07) != 0 || (flags & 0x01) != 0) return illegal(kInvalidFieldInCdb);
        // A zero count succeeds before any range check, even for an out-of-range LBA.
        if (count == 0) return good();
        // 64-bit arithmetic: count reaches 2^24 − 1, so lba + count cannot overflow before the
        // lead-out comparison.
        if (!m.has_toc() || lba < 0 || lba + count > m.leadout) return illegal(kLbaOutOfRange);
        size_t total = 0;
        // The first pass checks every sector's kind and totals the bytes before any data moves, so
        // a kind mismatch anywhere transfers nothing.
        for (int64_t i = 0; i < count; ++i) {
            const Extent* e = m.extent_at(static_cast<int>(lba + i));
            const SectorKind kind = e->kind;
            const bool ok = expected == 0 || (expected == 1 && kind == SectorKind::Audio) ||
                            (expected == 2 && kind == SectorKind::Mode1) ||
                            (expected >= 3 && kind == SectorKind::Mode2);
            if (!ok) return illegal(kIllegalModeForTrack);
            total += static_cast<size_t>(read_cd_bytes(kind, flags));
        }
        if (dlen < total) return illegal(kInvalidFieldInCdb);  // the host buffer cannot take the transfer
        // Fast path: with flags 0xF8 an audio sector is returned whole. When the entire range lies
        // in one file-backed audio extent that stores raw sectors, a single read_at fills the
        // buffer; any bad sector, or a read_at that fails, falls through to the per-sector loop.
        if (flags == 0xF8) {
            const Extent* e = m.extent_at(static_cast<int>(lba));
            bool any_bad = false;
            for (int64_t i = 0; i < count; ++i) any_bad = any_bad || is_bad(static_cast<int>(lba + i));
            if (!any_bad && e->source == Extent::Source::File && e->kind == SectorKind::Audio && e->stored_bytes == kRawSectorBytes &&
                lba + count <= e->first_lba + e->count &&
                e->file->read_at(e->offset + static_cast<uint64_t>(lba - e->first_lba) * kRawSectorBytes, data, static_cast<size_t>(count) * kRawSectorBytes)) {
                pace(static_cast<int>(count), wait);
                return good(static_cast<uint32_t>(count * kRawSectorBytes));
            }
        }
        uint8_t raw[kRawSectorBytes];
        size_t at = 0;
        for (int64_t i = 0; i < count; ++i) {
            const int sector = static_cast<int>(lba + i);
            const SectorKind kind = m.extent_at(sector)->kind;
            // Stops at the first sector listed in bad= or one the medium cannot read; bytes
            // already placed count as transferred, and pacing charges for the sectors up to and
            // including it.
            if (is_bad(sector) || !m.read_raw(sector, raw)) {
                pace(static_cast<int>(i) + 1, wait);
                return medium_error(sector, at);
            }
            pick_read_cd_fields(kind, flags, raw, data + at);
            at += static_cast<size_t>(read_cd_bytes(kind, flags));
        }
        pace(static_cast<int>(count), wait);
        return good(static_cast<uint32_t>(at));
    }

    // The information field names the failing LBA, and `transferred` reports the good prefix.
    static CommandResult medium_error(int lba, size_t transferred) {
        CommandResult r = check(kMediumError, kUnrecoveredReadError);
        r.information_valid = true;
        r.information = static_cast<uint32_t>(lba);
        r.transferred = static_cast<uint32_t>(transferred);
        return r;
    }

    // Transfers only user data, with a 16-bit count. Audio sectors anywhere in the range are
    // refused before any transfer, and the first unreadable sector ends the read with the earlier
    // sectors delivered.
    CommandResult read10(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait) {
        if (auto nr = not_ready()) return *nr;
        const Medium& m = *medium_;
        const int64_t lba = signed32(get_be32(cdb + 2));
        const int64_t count = get_be16(cdb + 7);
        if (count == 0) return good();
        if (!m.has_toc() || lba < 0 || lba + count > m.leadout) return illegal(kLbaOutOfRange);
        for (int64_t i = 0; i < count; ++i)
            if (m.extent_at(static_cast<int>(lba + i))->kind == SectorKind::Audio)
                return illegal(kIllegalModeForTrack);
        // The host buffer must take the full count × kUserDataBytes, or nothing is read.
        if (dlen < static_cast<size_t>(count) * kUserDataBytes) return illegal(kInvalidFieldInCdb);
        for (int64_t i = 0; i < count; ++i) {
            const int sector = static_cast<int>(lba + i);
            uint8_t* out = data + static_cast<size_t>(i) * kUserDataBytes;
            if (is_bad(sector) || !m.read_user_data(sector, out)) {
                pace(static_cast<int>(i) + 1, wait);
                return medium_error(sector, static_cast<size_t>(i) * kUserDataBytes);
            }
        }
        pace(static_cast<int>(count), wait);
        return good(static_cast<uint32_t>(count * kUserDataBytes));
    }

    // Reports the last readable LBA, lead-out − 1 (a lead-out of 1000 gives 999), or 0 for a disc
    // without a TOC, with a block length of kUserDataBytes.
    CommandResult read_capacity(uint8_t* data, size_t dlen) {
        if (auto nr = not_ready()) return *nr;
        uint8_t d[8] = {};
        put_be32(d, medium_->has_toc() ? static_cast<uint32_t>(medium_->leadout - 1) : 0);
        put_be32(d + 4, kUserDataBytes);
        return send(d, sizeof d, sizeof d, data, dlen);
    }

    // ---- audio player ------------------------------------------------------------

    CommandResult play_audio(int64_t lba, int64_t length) {
        // Only records where play starts and ends and when it started; play_position derives the
        // current position from the clock on each query.
        if (auto nr = not_ready()) return *nr;
        const Medium& m = *medium_;
        if (m.dvd) return illegal(kIncompatibleMediumFormat);
        if (length == 0) return good();
        if (!m.has_toc() || lba < 0 || lba >= m.leadout) return illegal(kLbaOutOfRange);
        // Only the first sector's kind is checked, so a play may run on into later data sectors.
        if (m.extent_at(static_cast<int>(lba))->kind != SectorKind::Audio) return illegal(kIllegalModeForTrack);
        // A play that runs past the lead-out ends there.
        play_from_ = static_cast<int>(lba);
        // For example, LBA 1000 with length 500 on a disc whose lead-out is 1200 ends at 1200.
        play_end_ = static_cast<int>(std::min<int64_t>(lba + length, m.leadout));
        play_pos_ = play_from_;
        play_since_ = Clock::now();
        audio_ = AudioState::Playing;
        return good();
    }

    // Byte 8 bit 0 chooses resume (1) or pause (0). play_position runs first, so a play that has
    // already reached its end is Completed, and either request then fails with a sequence error.
    CommandResult pause_resume(const uint8_t* cdb) {
        if (auto nr = not_ready()) return *nr;
        const bool resume = cdb[8] & 0x01;
        const auto now = Clock::now();
        play_position(now);
        if (audio_ != AudioState::Playing && audio_ != AudioState::Paused) return illegal(kCommandSequenceError);
        // Pausing freezes the current position. Resuming restarts the clock from it by moving
        // play_from_, so play_position keeps counting from there; pausing while paused or resuming
        // while playing changes nothing.
        if (!resume && audio_ == AudioState::Playing) {
            play_pos_ = play_position(now);
            audio_ = AudioState::Paused;
        } else if (resume && audio_ == AudioState::Paused) {
            play_from_ = play_pos_;
            play_since_ = now;
            audio_ = AudioState::Playing;
        }
        return good();
    }

    CommandResult read_sub_channel(const uint8_t* cdb, uint8_t* data, size_t dlen) {
        if (auto nr = not_ready()) return *nr;
        // The SubQ bit in byte 2 asks for position data beyond the 4-byte header.
        const bool msf = cdb[1] & 0x02, subq = cdb[2] & 0x40;
        const int format = cdb[3];
        const int position = play_position(Clock::now());
        uint8_t d[16] = {};
        // Audio status codes: 0x11 playing, 0x12 paused, 0x13 completed successfully, 0x15 no
        // current status.
        switch (audio_) {
        case AudioState::Playing: d[1] = 0x11; break;
        case AudioState::Paused: d[1] = 0x12; break;
        case AudioState::Completed:
            d[1] = 0x13;
            audio_ = AudioState::None;  // reported once
            break;
        case AudioState::None: d[1] = 0x15; break;
        }
        // Without SubQ, only the 4-byte header with the audio status is sent.
        if (!subq) return send(d, 4, get_be16(cdb + 7), data, dlen);
        // Only format 1 (current position) is answered.
        if (format != 1) return illegal(kInvalidFieldInCdb);
        // Data length 12, so 16 bytes in all.
        put_be16(d + 2, 12);
        d[4] = 0x01;
        const Medium& m = *medium_;
        // A position that lies in no track leaves the control, track, index and address fields
        // zero.
        const int ti = m.track_index_at(position);
        if (ti >= 0) {
            const Track& t = m.tracks[static_cast<size_t>(ti)];
            d[5] = static_cast<uint8_t>(0x10 | t.control());
            d[6] = static_cast<uint8_t>(t.number);
            // The index here is only 0 (pre-gap, before the track's start) or 1.
            d[7] = position < t.start ? 0 : 1;
            // MSF absolute time adds the lead-in frames. MSF relative time uses the magnitude, so
            // in a pre-gap 10 frames before the start it reads 00:00:10; the LBA form writes that
            // relative value as -10 in two's complement.
            auto put = [&](uint8_t* p, int value, bool absolute) {
                if (msf) {
                    const int frames = absolute ? value + kLeadInFrames : std::abs(value);
                    p[1] = static_cast<uint8_t>(frames / kFramesPerMinute);
                    p[2] = static_cast<uint8_t>(frames / kFramesPerSecond % 60);
                    p[3] = static_cast<uint8_t>(frames % kFramesPerSecond);
                } else {
                    put_be32(p, static_cast<uint32_t>(value));
                }
            };
            put(d + 8, position, true);
            put(d + 12, position - t.start, false);
        }
        return send(d, sizeof d, get_be16(cdb + 7), data, dlen);
    }

    // ---- disc information -----------------------------------------------------------

    CommandResult read_disc_information(const uint8_t* cdb, uint8_t* data, size_t dlen) {
        // Builds the 34-byte disc information block from the medium's status, erasable flag and
        // track numbers.
        if (auto nr = not_ready()) return *nr;
        if ((cdb[1] & 0x07) != 0) return illegal(kInvalidFieldInCdb);
        const Medium& m = *medium_;
        uint8_t d[34] = {};
        // Length 32, excluding the length field itself.
        put_be16(d, sizeof d - 2);
        const int status = static_cast<int>(m.status);
        // The session state is the disc status, except that a complete disc reports 3 (complete
        // session). Byte 2 packs the erasable bit (0x10), the session state in bits 3 and 2, and
        // the disc status in bits 1 and 0.
        const int session_state = m.status == DiscStatus::Complete ? 3 : status;
        d[2] = static_cast<uint8_t>((m.erasable ? 0x10 : 0) | session_state << 2 | status);
        // A disc without tracks reports track 1 as both first and last.
        const int first = m.tracks.empty() ? 1 : m.tracks.front().number;
        const int last = m.tracks.empty() ? 1 : m.tracks.back().number;
        d[3] = static_cast<uint8_t>(first);
        d[4] = 1;  // sessions
        d[5] = static_cast<uint8_t>(first);
        d[6] = static_cast<uint8_t>(last);
        d[7] = 0x20;  // unrestricted use
        d[8] = 0x00;  // CD-DA or CD-ROM
        // A complete disc sets the lead-in start and last possible lead-out fields to all ones;
        // any other disc gets fixed MSF values, the lead-out one matching kCdCapacity's 79:59:74.
        if (m.status == DiscStatus::Complete) {
            std::memset(d + 16, 0xFF, 8);
        } else {
            const uint8_t lead_in[4] = {0, 97, 26, 66};
            const uint8_t last_leadout[4] = {0, 79, 59, 74};
            std::memcpy(d + 16, lead_in, 4);
            std::memcpy(d + 20, last_leadout, 4);
        }
        return send(d, sizeof d, get_be16(cdb + 7), data, dlen);
    }

    CommandResult read_disc_structure(const uint8_t* cdb, uint8_t* data, size_t dlen) {
        if (auto nr = not_ready()) return *nr;
        const Medium& m = *medium_;
        const int format = cdb[7];
        const uint16_t allocation = get_be16(cdb + 8);
        if ((cdb[1] & 0x0F) != 0) return illegal(kInvalidFieldInCdb);
        if (!m.dvd) return illegal(kIncompatibleMediumFormat);
        if (cdb[6] != 0) return illegal(kInvalidFieldInCdb);  // one layer
        std::vector<uint8_t> d;
        if (format == 0x00) {
            d.assign(4 + 2048, 0);
            d[4] = 0x01;  // DVD-ROM, part version 1
            d[5] = 0x02;  // 120 mm, 10.08 Mbit/s
            d[6] = 0x01;  // one layer, read-only
            // The data area starts at sector 0x030000 and ends at start + lead-out − 1; a lead-out
            // of 1000 gives an end of 0x0303E7.
            const uint32_t start = 0x030000;
            put_be32(&d[8], start);
            put_be32(&d[12], start + static_cast<uint32_t>(m.leadout) - 1);
        } else if (format == 0x01) {
            d.assign(8, 0);  // no copy protection, no region
        } else {
            return illegal(kInvalidFieldInCdb);
        }
        // The length excludes its own two bytes.
        put_be16(d.data(), static_cast<uint32_t>(d.size() - 2));
        return send(d.data(), d.size(), allocation, data, dlen);
    }

    // ---- mode pages -------------------------------------------------------------------

    std::vector<uint8_t> capabilities_page(bool changeable) const {
        // 32 bytes with a length byte of 30. The changeable version returns here with every field
        // zero, meaning nothing in it can be changed.
        std::vector<uint8_t> p(32, 0);
        p[0] = 0x2A;
        p[1] = static_cast<uint8_t>(p.size() - 2);
        if (changeable) return p;
        p[2] = 0x3B;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R
        p[3] = 0x07;  // writes CD-R and CD-RW, test write
        p[4] = 0x71;  // audio play, Mode 2 forms 1 and 2, multi-session
        p[5] = 0x13;  // CD-DA commands, accurate stream, C2 pointers
        p[6] = 0x29;  // tray, eject, lock
        // Bit 1 of byte 6 reports the current lock state set by PREVENT ALLOW MEDIUM REMOVAL.
        if (prevent_removal_) p[6] |= 0x02;
        p[7] = 0x03;  // separate volume and mute
        // Maximum read speed follows the speed= option; the current read and write speeds follow
        // SET CD SPEED.
        put_be16(&p[8], static_cast<uint32_t>(max_read_speed_kbs()));
        put_be16(&p[10], kVolumeLevels);
        put_be16(&p[12], kBufferKb);
        put_be16(&p[14], static_cast<uint32_t>(read_speed_kbs_));
        put_be16(&p[18], static_cast<uint32_t>(options_.max_write_speed_kbs));
        put_be16(&p[20], static_cast<uint32_t>(write_speed_kbs_));
        put_be16(&p[28], static_cast<uint32_t>(write_speed_kbs_));
        return p;
    }

    std::vector<uint8_t> write_parameters_page(bool changeable) const {
        // The changeable mask marks every byte after the two-byte header as changeable.
        std::vector<uint8_t> p(page05_.begin(), page05_.end());
        if (changeable) std::fill(p.begin() + 2, p.end(), 0xFF);
        return p;
    }

    // Page control 0 (current) and 2 (default) both return the current values, 1 returns the
    // changeable masks, and 3 (saved) is refused. No block descriptors are returned.
    CommandResult mode_sense(const uint8_t* cdb, uint8_t* data, size_t dlen, bool ten) {
        const int control = cdb[2] >> 6, page = cdb[2] & 0x3F;
        if (control == 3) return illegal(kSavingNotSupported);
        if (cdb[3] != 0) return illegal(kInvalidFieldInCdb);  // no sub-pages
        const bool changeable = control == 1;
        std::vector<uint8_t> pages;
        auto add = [&](const std::vector<uint8_t>& p) { pages.insert(pages.end(), p.begin(), p.end()); };
        // Page 0x3F returns both pages: write parameters first, then capabilities.
        if (page == 0x05 || page == 0x3F) add(write_parameters_page(changeable));
        if (page == 0x2A || page == 0x3F) add(capabilities_page(changeable));
        if (pages.empty()) return illegal(kInvalidFieldInCdb);
        // The MODE SENSE(10) header is 8 bytes with a 2-byte length; the (6) header is 4 bytes
        // with a 1-byte length.
        const size_t header = ten ? 8 : 4;
        std::vector<uint8_t> out(header, 0);
        out.insert(out.end(), pages.begin(), pages.end());
        if (ten) {
            put_be16(out.data(), static_cast<uint32_t>(out.size() - 2));
        } else {
            // The one-byte length of MODE SENSE(6) must fit; both pages together give 4 + 52 + 32
            // = 88 bytes, which does.
            if (out.size() - 1 > 255) return illegal(kInvalidFieldInCdb);
            out[0] = static_cast<uint8_t>(out.size() - 1);
        }
        const size_t allocation = ten ? get_be16(cdb + 7) : cdb[4];
        return send(out.data(), out.size(), allocation, data, dlen);
    }

    // Skips the header and block descriptors, then walks the pages. All changes go into a copy
    // that is committed only after every page has passed its checks, so one bad page leaves
    // page05_ untouched.
    CommandResult mode_select(const uint8_t* cdb, const uint8_t* data, size_t dlen, bool ten) {
        // The SP (save pages) bit is refused.
        if (cdb[1] & 0x01) return illegal(kInvalidFieldInCdb);  // pages cannot be saved
        const size_t length = ten ? get_be16(cdb + 7) : cdb[4];
        if (length == 0) return good();
        if (dlen < length) return illegal(kParameterListLengthError);
        const size_t header = ten ? 8 : 4;
        if (length < header) return illegal(kParameterListLengthError);
        // Block descriptor length: bytes 6 and 7 in the 10-byte header, byte 3 in the 6-byte one.
        const size_t descriptors = ten ? get_be16(data + 6) : data[3];
        size_t at = header + descriptors;
        if (at > length) return illegal(kParameterListLengthError);
        std::array<uint8_t, 2 + kPage05Length> page05 = page05_;
        while (at < length) {
            if (at + 2 > length) return illegal(kParameterListLengthError);
            const int code = data[at] & 0x3F;
            const size_t plen = data[at + 1];
            // Each page must lie wholly within the parameter list.
            if (at + 2 + plen > length) return illegal(kParameterListLengthError);
            const uint8_t* p = data + at;
            if (code == 0x05) {
                // A page 5 longer than the stored page is refused; a shorter one overwrites only
                // its first plen bytes.
                if (plen < 4 || plen > kPage05Length) return illegal(kInvalidFieldInParameterList);
                const int write_type = p[2] & 0x0F;
                const int block_type = p[4] & 0x0F;
                // Write types above 3 are refused; SEND CUE SHEET later insists on type 2 (session
                // at once).
                if (write_type > 3) return illegal(kInvalidFieldInParameterList);
                // Accepted data block types are 0 to 3, 8, and 10 to 13.
                if (block_type > 3 && block_type != 8 && (block_type < 10 || block_type > 13))
                    return illegal(kInvalidFieldInParameterList);
                // The stored page code and length bytes stay as they are; bytes past plen keep
                // their earlier values.
                std::memcpy(page05.data() + 2, p + 2, plen);
            } else if (code != 0x2A) {  // the capabilities page has nothing to change
                return illegal(kInvalidFieldInParameterList);
            }
            at += 2 + plen;
        }
        page05_ = page05;
        // Reports the full parameter list length as transferred.
        return good(static_cast<uint32_t>(length));
    }

    // 0xFFFF asks for the maximum, and a value below 176 is raised to 176 before clamping. For
    // example, read 0 gives 176, and read 0xFFFF on a speed=8 drive gives 1408.
    CommandResult set_cd_speed(const uint8_t* cdb) {
        const int read = get_be16(cdb + 2), write = get_be16(cdb + 4);
        read_speed_kbs_ = std::min(read == 0xFFFF ? 1 << 30 : std::max(read, 176), max_read_speed_kbs());
        write_speed_kbs_ = std::min(write == 0xFFFF ? 1 << 30 : std::max(write, 176), options_.max_write_speed_kbs);
        return good();
    }

    // ---- recording -------------------------------------------------------------------

    CommandResult send_cue_sheet(const uint8_t* cdb, const uint8_t* data, size_t dlen) {
        // Starts a session-at-once recording once the cue sheet parses against an 80-minute
        // capacity; from then on, writer_ accepts WRITE(10) data.
        if (auto nr = not_ready()) return *nr;
        Medium& m = *medium_;
        // Only an empty CD can be recorded.
        if (m.dvd || m.status != DiscStatus::Empty) return illegal(kCannotWriteIncompatibleFormat);
        // Needs write type 2 in page 5 and no recording already under way.
        if (writer_ || (page05_[2] & 0x0F) != 2) return illegal(kCommandSequenceError);
        const size_t length = get_be24(cdb + 6);
        if (dlen < length) return illegal(kParameterListLengthError);
        SaoLayout layout;
        Asc why{};
        if (!parse_cue_sheet(data, length, kCdCapacity, &layout, &why)) return illegal(why);
        std::string base = options_.image;
        if (base.empty()) base = default_burn_base();
        std::string error;
        // Bit 4 of page 5's byte 2 selects a test write. If no base path is known, writer_ stays
        // null and the next line refuses the command.
        if (!base.empty()) writer_ = SaoWriter::start(layout, base, (page05_[2] & 0x10) != 0, &error);
        if (!writer_) return check(kMediumError, {0x0C, 0x00});  // WRITE ERROR: no place for the image
        return good(static_cast<uint32_t>(length));
    }

    CommandResult write10(const uint8_t* cdb, const uint8_t* data, size_t dlen) {
        if (auto nr = not_ready()) return *nr;
        // Without an open session, an unwritable disc gets INCOMPATIBLE FORMAT, and a writable one
        // gets a sequence error (SEND CUE SHEET must come first).
        if (!writer_) {
            const Medium& m = *medium_;
            if (m.dvd || m.status != DiscStatus::Empty) return illegal(kCannotWriteIncompatibleFormat);
            return illegal(kCommandSequenceError);
        }
        const int64_t lba = signed32(get_be32(cdb + 2));
        const int count = get_be16(cdb + 7);
        if (count == 0) return good();
        // Each sector arrives raw, kRawSectorBytes long, and the host buffer must hold all of
        // them.
        if (dlen < static_cast<size_t>(count) * kRawSectorBytes) return illegal(kParameterListLengthError);
        Asc why{};
        uint8_t key = kIllegalRequest;
        // Keeps the LBA within half the int range before the narrowing cast; with count at most
        // 65535, lba + count also fits in an int.
        if (lba < INT32_MIN / 2 || lba > INT32_MAX / 2) return illegal(kLbaOutOfRange);
        // The writer picks the sense key and the additional sense code when it refuses the data.
        if (!writer_->write(static_cast<int>(lba), count, data, &why, &key)) return check(key, why);
        return good(static_cast<uint32_t>(count) * kRawSectorBytes);
    }

    // Function 1 (close track) is accepted and changes nothing. Function 2 (close session)
    // finishes a recording whose data is complete and aborts one that is not.
    CommandResult close_track_session(const uint8_t* cdb) {
        if (auto nr = not_ready()) return *nr;
        const int function = cdb[2] & 0x07;
        if (function != 1 && function != 2) return illegal(kInvalidFieldInCdb);
        if (function == 2 && writer_) {
            if (writer_->complete()) finish_session();
            else abort_session();
        }
        return good();
    }

    // Types 0 (full) and 1 (minimal) both take blank_busy_ms. The medium is swapped for a blank
    // only when update_blanking sees the time has passed.
    CommandResult blank(const uint8_t* cdb, Clock::time_point* wait) {
        if (auto nr = not_ready()) return *nr;
        const Medium& m = *medium_;
        if (m.dvd || !m.erasable) return illegal(kCannotWriteIncompatibleFormat);
        const int type = cdb[1] & 0x07;
        if (type != 0 && type != 1) return illegal(kInvalidFieldInCdb);
        // A blank cannot start while a recording is open.
        if (writer_) return illegal(kCommandSequenceError);
        stop_audio();
        blanking_ = true;
        // A zero busy time makes the blank finish on the next command.
        blank_done_ = Clock::now() + std::chrono::milliseconds(std::max(0, options_.blank_busy_ms));
        if (!(cdb[1] & 0x10)) *wait = blank_done_;  // without the immediate bit the command lasts
        return good();
    }

    // Parsed from the drive entry and never changed afterwards.
    Options options_;
    std::mutex mutex_;
    std::optional<Medium> medium_;  // the disc that belongs in this drive, if any
    // The tray can be open with medium_ still set; medium_present reads both.
    bool tray_open_ = false;
    // Set by PREVENT ALLOW MEDIUM REMOVAL and checked before an eject.
    bool prevent_removal_ = false;
    bool blanking_ = false;
    // Valid only while blanking_ is set.
    Clock::time_point blank_done_{};
    AudioState audio_ = AudioState::None;
    // play_from_ is the start of the current stretch of playing (moved on resume); play_pos_ holds
    // the position frozen at a pause or at the end.
    int play_from_ = 0, play_end_ = 0, play_pos_ = 0;
    Clock::time_point play_since_{};
    // The current write parameters page, header included; MODE SELECT rewrites only the bytes
    // after the header.
    std::array<uint8_t, 2 + kPage05Length> page05_{};
    int read_speed_kbs_ = 0, write_speed_kbs_ = 0;
    // Set only between a successful SEND CUE SHEET and finish_session or abort_session.
    std::unique_ptr<SaoWriter> writer_;
    // The end of the last paced read. The zero start makes the first paced read begin from now.
    Clock::time_point pace_deadline_{};
};

// ---- drive entries ---------------------------------------------------------------

std::string lower(std::string_view s) {
    // Byte-wise ASCII lowering through unsigned char, so bytes above 127 are passed to tolower
    // safely.
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Decimal only: an optional leading '-', no '+' and no spaces. At most 18 characters keeps v × 10
// within long long. For example, "-5" with lo 0 fails.
bool parse_int(std::string_view text, long long lo, long long hi, long long* out) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
        if (text.size() == 1) return false;
    }
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A null warning pointer drops the text; each later text is joined to the earlier ones with "; ".
void add_warning(std::string* warning, const std::string& text) {
    if (!warning) return;
    if (!warning->empty()) *warning += "; ";
    *warning += text;
}

// Matching ignores case. A piece whose key is not listed here stays part of the medium path in
// create.
bool is_option_key(std::string_view key) {
    static const char* const keys[] = {"speed", "bad", "async", "image", "maxwrite", "max_write_speed",
                                       "blankms", "blank_busy_ms"};
    for (const char* k : keys)
        if (lower(key) == k) return true;
    return false;
}

// An unparsable or out-of-range value keeps the default and adds a warning naming the key and
// value.
void apply_option(std::string_view key_text, std::string_view value, Options* o, std::string* warning) {
    const std::string key = lower(key_text);
    long long v = 0;
    auto bad_value = [&] { add_warning(warning, "ignored option " + key + "=" + std::string(value)); };
    if (key == "speed") {
        if (parse_int(value, 0, 1000, &v)) o->speed = static_cast<int>(v);
        else bad_value();
    } else if (key == "bad") {
        // One or more ranges "A-B" or single sectors "A", joined by '+'.
        size_t start = 0;
        // For example, "1200-1210+1500" gives (1200, 1210) and (1500, 1500); an empty piece, as
        // after a trailing '+', is warned about and skipped.
        while (start <= value.size()) {
            size_t end = value.find('+', start);
            if (end == std::string_view::npos) end = value.size();
            std::string_view range = value.substr(start, end - start);
            // The search starts at 1, so a leading '-' is not read as the range separator;
            // parse_int then refuses the negative number.
            size_t dash = range.find('-', 1);
            long long a = 0, b = 0;
            // For a single sector, the comma expression sets b to a, giving the range a-a.
            const bool ok = dash == std::string_view::npos
                                ? parse_int(range, 0, INT32_MAX, &a) && (b = a, true)
                                : parse_int(range.substr(0, dash), 0, INT32_MAX, &a) &&
                                      parse_int(range.substr(dash + 1), 0, INT32_MAX, &b) && a <= b;
            if (ok) o->bad.emplace_back(static_cast<int>(a), static_cast<int>(b));
            else add_warning(warning, "ignored bad sector range " + std::string(range));
            start = end + 1;
        }
    } else if (key == "async") {
        const std::string val = lower(value);
        if (val == "1" || val == "true" || val == "yes" || val == "on") o->async = true;
        else if (val == "0" || val == "false" || val == "no" || val == "off") o->async = false;
        else bad_value();
    } else if (key == "image") {
        // An empty image= is refused rather than clearing the path.
        if (!value.empty()) o->image = std::string(value);
        else bad_value();
    } else if (key == "maxwrite" || key == "max_write_speed") {
        // Bounded by the 16-bit speed fields of the capabilities page.
        if (parse_int(value, 176, 65535, &v)) o->max_write_speed_kbs = static_cast<int>(v);
        else bad_value();
    } else if (key == "blankms" || key == "blank_busy_ms") {
        // Up to one hour of busy time.
        if (parse_int(value, 0, 3600000, &v)) o->blank_busy_ms = static_cast<int>(v);
        else bad_value();
    }
}

}  // namespace

std::unique_ptr<VirtualDrive> VirtualDrive::create(std::string_view entry, std::string* warning) {
    if (warning) warning->clear();
    // "kind[:argument]" then ",key=value" options. A comma that does not start a
    // known option belongs to the path (file names may hold commas).
    std::vector<std::string_view> pieces;
    // Splits at every comma first; the pieces before the first known option are joined back into
    // the medium part.
    size_t start = 0;
    while (start <= entry.size()) {
        size_t end = entry.find(',', start);
        if (end == std::string_view::npos) end = entry.size();
        pieces.push_back(entry.substr(start, end - start));
        start = end + 1;
    }
    // pieces always holds at least one element, because the loop runs once even for an empty
    // entry.
    std::string head(pieces[0]);
    size_t first_option = 1;
    // For example, "cue:/p/a,b.cue,speed=8" gives the head "cue:/p/a,b.cue", and options begin at
    // "speed=8".
    for (; first_option < pieces.size(); ++first_option) {
        const std::string_view p = pieces[first_option];
        const size_t eq = p.find('=');
        // After the first piece with a known key, every piece is read as an option; unknown ones
        // are warned about and dropped.
        if (eq != std::string_view::npos && is_option_key(p.substr(0, eq))) break;
        head += ",";
        head += p;
    }
    Options options;
    for (size_t i = first_option; i < pieces.size(); ++i) {
        const std::string_view p = pieces[i];
        const size_t eq = p.find('=');
        if (eq == std::string_view::npos || !is_option_key(p.substr(0, eq))) {
            add_warning(warning, "ignored option " + std::string(p));
            continue;
        }
        apply_option(p.substr(0, eq), p.substr(eq + 1), &options, warning);
    }

    // The kind is what comes before the first colon, compared without case; the argument keeps its
    // case, since it may be a path.
    const size_t colon = head.find(':');
    const std::string kind = lower(head.substr(0, colon));
    const std::string argument = colon == std::string::npos ? std::string() : head.substr(colon + 1);
    std::optional<Medium> medium;
    if (kind == "cue" || kind == "iso") {
        if (argument.empty()) {
            add_warning(warning, kind + ": no image file given; the drive has no disc");
        } else {
            Medium m;
            std::string why;
            // A failed load still yields a drive, with no medium and the loader's reason in the
            // warning.
            if ((kind == "cue" ? load_cue(argument, &m, &why) : load_iso(argument, &m, &why)))
                medium = std::move(m);
            else
                add_warning(warning, why + "; the drive has no disc");
        }
    } else if (kind == "blank" && (lower(argument) == "cdr" || lower(argument) == "cdrw")) {
        // The argument picks between cdr and cdrw, compared without case; cdrw makes the blank
        // erasable.
        medium = blank_cd(lower(argument) == "cdrw");
    } else if (kind == "used" && lower(argument) == "cdrw") {
        medium = used_cdrw();
    } else if (kind == "dvd" && argument.empty()) {
        medium = dvd_rom();
    } else if (kind == "empty" && argument.empty()) {
        // no medium
    } else {
        // This is the only way create returns nullptr.
        add_warning(warning, "unknown virtual drive \"" + std::string(entry) + "\"");
        return nullptr;
    }
    // The options apply even when the drive has no medium.
    return std::make_unique<Drive>(std::move(options), std::move(medium));
}

}  // namespace quillon::vdrive
