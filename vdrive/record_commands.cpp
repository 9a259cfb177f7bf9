// The recording side of the virtual drive: READ DISC INFORMATION, READ DISC
// STRUCTURE, the mode pages (write parameters 0x05, capabilities 0x2A), SET CD
// SPEED, and session-at-once recording: SEND CUE SHEET, WRITE(10),
// SYNCHRONIZE CACHE, CLOSE TRACK/SESSION; and BLANK.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vdrive/mmc_drive.h"

namespace quillon::vdrive {

namespace {

constexpr uint16_t kVolumeLevels = 256;
constexpr uint16_t kBufferKb = 2048;

}  // namespace

CommandResult MmcDrive::read_disc_information(const uint8_t* cdb, uint8_t* data, size_t dlen) {
    if (auto nr = not_ready()) return *nr;
    if ((cdb[1] & 0x07) != 0) return illegal(kInvalidFieldInCdb);
    const Medium& m = *medium_;
    uint8_t d[34] = {};
    put_be16(d, sizeof d - 2);
    const int status = static_cast<int>(m.status);
    const int session_state = m.status == DiscStatus::Complete ? 3 : status;
    d[2] = static_cast<uint8_t>((m.erasable ? 0x10 : 0) | session_state << 2 | status);
    const int first = m.tracks.empty() ? 1 : m.tracks.front().number;
    const int last = m.tracks.empty() ? 1 : m.tracks.back().number;
    const int sessions = m.tracks.empty() ? 1 : m.tracks.back().session;
    int last_session_first = first;  // the first track of the last session
    for (auto t = m.tracks.rbegin(); t != m.tracks.rend() && t->session == sessions; ++t) last_session_first = t->number;
    d[3] = static_cast<uint8_t>(first);
    d[4] = static_cast<uint8_t>(sessions);
    d[5] = static_cast<uint8_t>(last_session_first);
    d[6] = static_cast<uint8_t>(last);
    d[7] = 0x20;  // unrestricted use
    d[8] = 0x00;  // CD-DA or CD-ROM
    if (m.status == DiscStatus::Complete) {
        std::memset(d + 16, 0xFF, 8);
    } else {
        const uint8_t lead_in[4] = {0, static_cast<uint8_t>(kLeadInStartMsf / 4500),
                                    static_cast<uint8_t>(kLeadInStartMsf / 75 % 60),
                                    static_cast<uint8_t>(kLeadInStartMsf % 75)};
        std::memcpy(d + 16, lead_in, 4);
        const int leadout = capacity() + kLeadInFrames;  // as an MSF address
        const uint8_t last_leadout[4] = {0, static_cast<uint8_t>(leadout / 4500),
                                         static_cast<uint8_t>(leadout / 75 % 60), static_cast<uint8_t>(leadout % 75)};
        std::memcpy(d + 20, last_leadout, 4);
    }
    return send(d, sizeof d, get_be16(cdb + 7), data, dlen);
}

CommandResult MmcDrive::get_configuration(const uint8_t* cdb, uint8_t* data, size_t dlen) {
    const int requested = cdb[1] & 0x03;
    const int feature = get_be16(cdb + 2);
    if (requested == 3) return illegal(kInvalidFieldInCdb);
    // The header with the current profile (CD-R 0009h, CD-RW 000Ah, CD-ROM
    // 0008h, none without a disc), then of the features only CD Mastering
    // (002Eh): session at once, test write, CD-RW, buffer-underrun-free, and
    // the R-W sub-channel (CD-Text) unless the entry says cdtext=0.
    std::vector<uint8_t> d(8, 0);
    if (medium_present() && !medium_->dvd) {
        const bool blank = medium_->status == DiscStatus::Empty;
        put_be16(&d[6], blank ? (medium_->erasable ? 0x000A : 0x0009) : 0x0008);
    }
    if (requested == 2 ? feature == 0x2E : feature <= 0x2E) {
        const bool writable = medium_present() && !medium_->dvd && medium_->status == DiscStatus::Empty;
        const uint8_t flags = static_cast<uint8_t>(0x40 | 0x20 | 0x04 | 0x02 | (options_.cd_text ? 0x01 : 0x00));
        const uint8_t descriptor[8] = {0x00, 0x2E, static_cast<uint8_t>(writable ? 0x01 : 0x00), 4, flags, 0x00, 0x04, 0x00};
        d.insert(d.end(), descriptor, descriptor + sizeof descriptor);
    }
    put_be32(d.data(), static_cast<uint32_t>(d.size() - 4));
    return send(d.data(), d.size(), get_be16(cdb + 7), data, dlen);
}

CommandResult MmcDrive::read_disc_structure(const uint8_t* cdb, uint8_t* data, size_t dlen) {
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
        const uint32_t start = 0x030000;
        put_be32(&d[8], start);
        put_be32(&d[12], start + static_cast<uint32_t>(m.leadout) - 1);
    } else if (format == 0x01) {
        d.assign(8, 0);  // no copy protection, no region
    } else {
        return illegal(kInvalidFieldInCdb);
    }
    put_be16(d.data(), static_cast<uint32_t>(d.size() - 2));
    return send(d.data(), d.size(), allocation, data, dlen);
}

// ---- mode pages -------------------------------------------------------------------

std::vector<uint8_t> MmcDrive::capabilities_page(bool changeable) const {
    std::vector<uint8_t> p(32, 0);
    p[0] = 0x2A;
    p[1] = static_cast<uint8_t>(p.size() - 2);
    if (changeable) return p;
    p[2] = 0x3B;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R
    p[3] = 0x07;  // writes CD-R and CD-RW, test write
    p[4] = 0x71;  // audio play, Mode 2 forms 1 and 2, multi-session
    p[5] = options_.c2_report ? 0x13 : 0x03;  // CD-DA commands, accurate stream, C2 pointers
    p[6] = 0x29;  // tray, eject, lock
    if (prevent_removal_) p[6] |= 0x02;
    p[7] = 0x03;  // separate volume and mute
    put_be16(&p[8], static_cast<uint32_t>(max_read_speed_kbs()));
    put_be16(&p[10], kVolumeLevels);
    put_be16(&p[12], kBufferKb);
    put_be16(&p[14], static_cast<uint32_t>(read_speed_kbs_));
    put_be16(&p[18], static_cast<uint32_t>(options_.max_write_speed_kbs));
    put_be16(&p[20], static_cast<uint32_t>(write_speed_kbs_));
    put_be16(&p[28], static_cast<uint32_t>(write_speed_kbs_));
    return p;
}

std::vector<uint8_t> MmcDrive::write_parameters_page(bool changeable) const {
    std::vector<uint8_t> p(page05_.begin(), page05_.end());
    if (changeable) std::fill(p.begin() + 2, p.end(), 0xFF);
    return p;
}

CommandResult MmcDrive::mode_sense(const uint8_t* cdb, uint8_t* data, size_t dlen, bool ten) {
    const int control = cdb[2] >> 6, page = cdb[2] & 0x3F;
    if (control == 3) return illegal(kSavingNotSupported);
    if (cdb[3] != 0) return illegal(kInvalidFieldInCdb);  // no sub-pages
    const bool changeable = control == 1;
    std::vector<uint8_t> pages;
    auto add = [&](const std::vector<uint8_t>& p) { pages.insert(pages.end(), p.begin(), p.end()); };
    if (page == 0x05 || page == 0x3F) add(write_parameters_page(changeable));
    if (page == 0x2A || page == 0x3F) add(capabilities_page(changeable));
    if (pages.empty()) return illegal(kInvalidFieldInCdb);
    const size_t header = ten ? 8 : 4;
    std::vector<uint8_t> out(header, 0);
    out.insert(out.end(), pages.begin(), pages.end());
    if (ten) {
        put_be16(out.data(), static_cast<uint32_t>(out.size() - 2));
    } else {
        if (out.size() - 1 > 255) return illegal(kInvalidFieldInCdb);
        out[0] = static_cast<uint8_t>(out.size() - 1);
    }
    const size_t allocation = ten ? get_be16(cdb + 7) : cdb[4];
    return send(out.data(), out.size(), allocation, data, dlen);
}

CommandResult MmcDrive::mode_select(const uint8_t* cdb, const uint8_t* data, size_t dlen, bool ten) {
    if (cdb[1] & 0x01) return illegal(kInvalidFieldInCdb);  // pages cannot be saved
    const size_t length = ten ? get_be16(cdb + 7) : cdb[4];
    if (length == 0) return good();
    if (dlen < length) return illegal(kParameterListLengthError);
    const size_t header = ten ? 8 : 4;
    if (length < header) return illegal(kParameterListLengthError);
    const size_t descriptors = ten ? get_be16(data + 6) : data[3];
    size_t at = header + descriptors;
    if (at > length) return illegal(kParameterListLengthError);
    std::array<uint8_t, 2 + kPage05Length> page05 = page05_;
    while (at < length) {
        if (at + 2 > length) return illegal(kParameterListLengthError);
        const int code = data[at] & 0x3F;
        const size_t plen = data[at + 1];
        if (at + 2 + plen > length) return illegal(kParameterListLengthError);
        const uint8_t* p = data + at;
        if (code == 0x05) {
            if (plen < 4 || plen > kPage05Length) return illegal(kInvalidFieldInParameterList);
            const int write_type = p[2] & 0x0F;
            const int block_type = p[4] & 0x0F;
            if (write_type > 3) return illegal(kInvalidFieldInParameterList);
            if (block_type > 3 && block_type != 8 && (block_type < 10 || block_type > 13))
                return illegal(kInvalidFieldInParameterList);
            std::memcpy(page05.data() + 2, p + 2, plen);
        } else if (code != 0x2A) {  // the capabilities page has nothing to change
            return illegal(kInvalidFieldInParameterList);
        }
        at += 2 + plen;
    }
    page05_ = page05;
    return good(static_cast<uint32_t>(length));
}

CommandResult MmcDrive::set_cd_speed(const uint8_t* cdb) {
    const int read = get_be16(cdb + 2), write = get_be16(cdb + 4);
    read_speed_kbs_ = std::min(read == 0xFFFF ? 1 << 30 : std::max(read, 176), max_read_speed_kbs());
    write_speed_kbs_ = std::min(write == 0xFFFF ? 1 << 30 : std::max(write, 176), options_.max_write_speed_kbs);
    return good();
}

// ---- recording -------------------------------------------------------------------

CommandResult MmcDrive::send_cue_sheet(const uint8_t* cdb, const uint8_t* data, size_t dlen) {
    if (auto nr = not_ready()) return *nr;
    Medium& m = *medium_;
    if (m.dvd || m.status != DiscStatus::Empty) return illegal(kCannotWriteIncompatibleFormat);
    if (writer_ || (page05_[2] & 0x0F) != 2) return illegal(kCommandSequenceError);
    const size_t length = get_be24(cdb + 6);
    if (dlen < length) return illegal(kParameterListLengthError);
    SaoLayout layout;
    Asc why{};
    if (!parse_cue_sheet(data, length, capacity(), &layout, &why)) return illegal(why);
    std::string base = options_.image;
    if (base.empty()) base = default_burn_base();
    std::string error;
    if (!base.empty()) writer_ = SaoWriter::start(layout, base, (page05_[2] & 0x10) != 0, &error);
    if (!writer_) return check(sense::kMediumError, kWriteError);  // no place for the image
    return good(static_cast<uint32_t>(length));
}

CommandResult MmcDrive::write10(const uint8_t* cdb, const uint8_t* data, size_t dlen, Clock::time_point* wait) {
    if (auto nr = not_ready()) return *nr;
    if (!writer_) {
        const Medium& m = *medium_;
        if (m.dvd || m.status != DiscStatus::Empty) return illegal(kCannotWriteIncompatibleFormat);
        return illegal(kCommandSequenceError);
    }
    const int64_t lba = signed32(get_be32(cdb + 2));
    const int count = get_be16(cdb + 7);
    if (count == 0) return good();
    if (lba < INT32_MIN / 2 || lba > INT32_MAX / 2) return illegal(kLbaOutOfRange);
    // The lead-in of a CD-Text burn takes 96 bytes of sub-channel a sector.
    const size_t bytes = writer_->write_bytes(static_cast<int>(lba), count);
    if (bytes == 0) return illegal(kInvalidAddressForWrite);
    if (dlen < bytes) return illegal(kParameterListLengthError);
    Asc why{};
    uint8_t key = sense::kIllegalRequest;
    // A sector the entry marks as failing to record: the write that carries it
    // fails as a real drive's does (the laser could not write), nothing of it
    // is kept and the session stays open.
    if (options_.write_fail && *options_.write_fail >= lba && *options_.write_fail < lba + count)
        return check(sense::kMediumError, kWriteError);
    if (!writer_->write(static_cast<int>(lba), count, data, &why, &key)) return check(key, why);
    // Recording goes at the drive's pace as reading does: with speed=N a
    // sector takes 1/(75·N) s, the next write going on from where this one's
    // time ends.
    pace(count, wait);
    return good(static_cast<uint32_t>(bytes));
}

CommandResult MmcDrive::synchronize_cache() {
    if (auto nr = not_ready()) return *nr;
    if (writer_ && writer_->complete()) finish_session();
    return good();
}

CommandResult MmcDrive::close_track_session(const uint8_t* cdb) {
    if (auto nr = not_ready()) return *nr;
    const int function = cdb[2] & 0x07;
    if (function != 1 && function != 2) return illegal(kInvalidFieldInCdb);
    if (function == 2 && writer_) {
        if (writer_->complete()) finish_session();
        else abort_session();
    }
    return good();
}

CommandResult MmcDrive::blank(const uint8_t* cdb, Clock::time_point* wait) {
    if (auto nr = not_ready()) return *nr;
    const Medium& m = *medium_;
    if (m.dvd || !m.erasable) return illegal(kCannotWriteIncompatibleFormat);
    const int type = cdb[1] & 0x07;
    if (type != 0 && type != 1) return illegal(kInvalidFieldInCdb);
    if (writer_) return illegal(kCommandSequenceError);
    stop_audio();
    blanking_ = true;
    blank_done_ = Clock::now() + std::chrono::milliseconds(std::max(0, options_.blank_busy_ms));
    if (!(cdb[1] & 0x10)) *wait = blank_done_;  // without the immediate bit the command lasts
    return good();
}

}  // namespace quillon::vdrive
