// The reading side of the virtual drive: READ TOC, READ CD, READ(10), READ
// CAPACITY, and the audio player (PLAY AUDIO, PAUSE/RESUME, READ SUB-CHANNEL).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vdrive/mmc_drive.h"
#include "vdrive/sub_channel.h"

namespace quillon::vdrive {

namespace {

// C2 error bits come as one bit for each of the 2352 bytes of a raw CD sector, so 294 bytes per
// sector.
constexpr int kC2Bytes = 294;

// Bytes READ CD returns per sector of `kind` for the selection in CDB byte 9.
int read_cd_bytes(SectorKind kind, uint8_t flags) {
    // Must give exactly the bytes that pick_read_cd_fields writes, because read_cd sizes the
    // transfer with it and advances its output position by it. For example, a Mode 1 sector with
    // flags 0xF8 gives 12 sync + 4 header + kUserDataBytes + 288 EDC/ECC, which is the whole raw
    // sector.
    int n = 0;
    if (kind == SectorKind::Audio) {
        // An audio sector has no sync, header or ECC to pick from, so any of bits 3 to 7 selects
        // the whole raw sector.
        n = (flags & 0xF8) ? kRawSectorBytes : 0;
    } else {
        // Bits 5–6 are the header codes: bit 0 of the pair is the 4-byte header, and bit 1 is the
        // 8-byte subheader, which only a Mode 2 sector carries.
        const int headers = (flags >> 5) & 0x03;
        if (flags & 0x80) n += 12;
        if (headers & 0x01) n += 4;
        if ((headers & 0x02) && kind == SectorKind::Mode2) n += 8;
        if (flags & 0x10) n += kUserDataBytes;
        if (flags & 0x08) n += kind == SectorKind::Mode1 ? 288 : 280;
    }
    // The C2 field in bits 1–2: 1 adds the 294 C2 bytes, and 2 adds them plus a block error byte
    // and a pad byte (296). read_cd rejects 3 before this is reached.
    const int c2 = (flags >> 1) & 0x03;
    if (c2 == 1) n += 294;
    if (c2 == 2) n += 296;
    return n;
}

// `c2_bits`: the 294 bytes of C2 error bits of the sector.
void pick_read_cd_fields(SectorKind kind, uint8_t flags, const uint8_t* raw, const uint8_t* c2_bits, uint8_t* out) {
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
        // User data starts after sync and header (16) on Mode 1, and after the further 8-byte
        // subheader (24) on Mode 2.
        if (flags & 0x10) take(kind == SectorKind::Mode1 ? 16 : 24, kUserDataBytes);
        if (flags & 0x08) {
            // EDC/ECC is the rest of the raw sector after the user data: 288 bytes on Mode 1 and
            // 280 on Mode 2.
            if (kind == SectorKind::Mode1) take(2064, 288);
            else take(2072, 280);
        }
    }
    const int c2 = (flags >> 1) & 0x03;
    if (c2 != 0) {
        std::memcpy(out + at, c2_bits, kC2Bytes);
        at += kC2Bytes;
        if (c2 == 2) {
            // The block error byte (the OR of all C2 bytes) and a pad byte.
            uint8_t any = 0;
            for (int i = 0; i < kC2Bytes; ++i) any |= c2_bits[i];
            out[at++] = any;
            out[at++] = 0;
        }
    }
}

// The information field carries the failing LBA, and `transferred` counts the bytes already
// delivered before it, so the host learns where the read stopped.
CommandResult medium_error(int lba, size_t transferred) {
    CommandResult r = check(sense::kMediumError, kUnrecoveredReadError);
    r.information_valid = true;
    r.information = static_cast<uint32_t>(lba);
    r.transferred = static_cast<uint32_t>(transferred);
    return r;
}

}  // namespace

CommandResult MmcDrive::read_toc(const uint8_t* cdb, uint8_t* data, size_t dlen) {
    // The format is read first, because ATIP (format 4) is answered even when the disc has no TOC.
    if (auto nr = not_ready()) return *nr;
    const Medium& m = *medium_;
    int format = cdb[2] & 0x0F;
    // The format is taken from bits 6–7 of byte 9 only when byte 2 gives 0. For example, cdb[9] =
    // 0x40 selects format 1.
    if (format == 0 && (cdb[9] >> 6) != 0) format = cdb[9] >> 6;  // older drives' place of the field
    const bool msf = cdb[1] & 0x02;
    const uint16_t allocation = get_be16(cdb + 7);
    if (format == 4) {
        // ATIP, pre-recorded on a recordable disc: only one that is not yet
        // finalised says what it holds here.
        if (m.dvd || m.status == DiscStatus::Complete) return illegal(kInvalidFieldInCdb);
        uint8_t d[28] = {};
        // The length field counts the bytes after itself: 28 − 2 = 26.
        put_be16(d, sizeof d - 2);
        d[6] = static_cast<uint8_t>(0x80 | (m.erasable ? 0x40 : 0));  // disc type: CD-RW or CD-R
        auto put_msf = [](uint8_t* p, const Msf& t) {
            p[0] = static_cast<uint8_t>(t.m);
            p[1] = static_cast<uint8_t>(t.s);
            p[2] = static_cast<uint8_t>(t.f);
        };
        put_msf(d + 8, Msf{97, 26, 66});          // start of the lead-in
        put_msf(d + 12, lba_to_msf(capacity()));  // last possible start of the lead-out
        return send(d, sizeof d, allocation, data, dlen);
    }
    // Formats 0, 1 and 5 describe recorded tracks, so a disc without a TOC rejects them as an
    // invalid field.
    if (!m.has_toc()) return illegal(kInvalidFieldInCdb);
    auto put_address = [&](uint8_t* p, int lba) {
        if (msf) {
            Msf t = lba_to_msf(lba);
            p[0] = 0;
            // Minutes are capped at 255 so that the value fits the single byte.
            p[1] = static_cast<uint8_t>(std::min(t.m, 255));
            p[2] = static_cast<uint8_t>(t.s);
            p[3] = static_cast<uint8_t>(t.f);
        } else {
            put_be32(p, static_cast<uint32_t>(lba));
        }
    };
    // ADR 1 (Q sub-channel encodes the position) and the track's control bits.
    auto control = [](const Track& t) { return static_cast<uint8_t>(0x10 | t.control()); };
    // A 4-byte header: bytes 0–1 get the length once all descriptors are in, and bytes 2–3 get the
    // first and last track numbers.
    std::vector<uint8_t> out(4);
    out[2] = static_cast<uint8_t>(m.tracks.front().number);
    out[3] = static_cast<uint8_t>(m.tracks.back().number);
    if (format == 0) {
        // Byte 6 names the first track wanted. For example, with tracks 1–5 and cdb[6] = 3,
        // descriptors 3, 4, 5 and the lead-out are sent, 4 + 4·8 = 36 bytes. Asking for
        // kLeadOutTrack gives the lead-out alone, and a number past the last track is rejected.
        const int first_wanted = cdb[6];
        if (first_wanted != kLeadOutTrack && first_wanted > m.tracks.back().number)
            return illegal(kInvalidFieldInCdb);
        for (const Track& t : m.tracks) {
            if (first_wanted == kLeadOutTrack || t.number < first_wanted) continue;
            uint8_t d[8] = {0, control(t), static_cast<uint8_t>(t.number), 0};
            put_address(d + 4, t.start);
            out.insert(out.end(), d, d + 8);
        }
        // The lead-out descriptor borrows the last track's control bits.
        uint8_t d[8] = {0, control(m.tracks.back()), kLeadOutTrack, 0};
        put_address(d + 4, m.leadout);
        out.insert(out.end(), d, d + 8);
    } else if (format == 1) {
        // The first and the last complete session, and the first track of
        // the last one.
        const int last_session = m.tracks.back().session;
        out[2] = 1;
        out[3] = static_cast<uint8_t>(last_session);
        const Track& t = *std::find_if(m.tracks.begin(), m.tracks.end(),
                                       [&](const Track& x) { return x.session == last_session; });
        uint8_t d[8] = {0, control(t), static_cast<uint8_t>(t.number), 0};
        put_address(d + 4, t.start);
        out.insert(out.end(), d, d + 8);
    } else if (format == 5) {
        // CD-Text: the packs of the lead-in, none on a disc without text.
        out[2] = out[3] = 0;
        const std::vector<uint8_t> packs = cd_text_packs(m);
        out.insert(out.end(), packs.begin(), packs.end());
    } else {
        return illegal(kInvalidFieldInCdb);
    }
    // Filled last, when the size of the answer is known.
    put_be16(out.data(), static_cast<uint32_t>(out.size() - 2));
    return send(out.data(), out.size(), allocation, data, dlen);
}

CommandResult MmcDrive::read_cd(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait) {
    // Every check, down to the buffer size, comes before follow_cache, seek and pace. A rejected
    // command therefore leaves the cache window, the seek count and the pacing deadline untouched.
    if (auto nr = not_ready()) return *nr;
    const Medium& m = *medium_;
    if (m.dvd) return illegal(kIncompatibleMediumFormat);
    // Expected sector type, bits 2–4: 0 accepts any, 1 only audio, 2 only Mode 1, and 3 to 5 any
    // Mode 2. Values above 5 are rejected.
    const int expected = (cdb[1] >> 2) & 0x07;
    // The LBA is signed, so that overreading can address the lead-in below sector 0.
    const int64_t lba = signed32(get_be32(cdb + 2));
    const int64_t count = get_be24(cdb + 6);
    const uint8_t flags = cdb[9];
    // C2 field 11b is reserved, as is bit 0; of the sub-channel selections
    // the drive gives the formatted Q (010b, 16 bytes after each sector).
    const int sub = cdb[10] & 0x07;
    const size_t sub_bytes = sub == 2 ? kFormattedQBytes : 0;
    if (expected > 5 || (sub != 0 && sub != 2) || (flags & 0x01) != 0 || ((flags >> 1) & 0x03) == 3)
        return illegal(kInvalidFieldInCdb);
    if (count == 0) return good();
    // With overreading the drive reaches a little into the lead-in and the
    // lead-out, which read as audio silence (shifted by the read offset).
    const int reach = options_.overread ? kOverreadSectors : 0;
    // Without overread the range must lie in [0, leadout). With it, the range may start up to
    // kOverreadSectors before 0 and end as far past the lead-out.
    if (!m.has_toc() || lba < -reach || lba + count > int64_t{m.leadout} + reach) return illegal(kLbaOutOfRange);
    // Sectors outside the disc count as audio, because overread delivers them as audio silence.
    auto kind_at = [&](int sector) {
        const Extent* e = sector >= 0 && sector < m.leadout ? m.extent_at(sector) : nullptr;
        return e ? e->kind : SectorKind::Audio;
    };
    // Between two sessions there is nothing to read.
    for (int64_t i = 0; i < count; ++i) {
        const int sector = static_cast<int>(lba + i);
        // A sector inside the disc with no extent lies in the gap between sessions, and the whole
        // command is refused before any data moves.
        if (sector >= 0 && sector < m.leadout && !m.extent_at(sector)) return illegal(kLbaOutOfRange);
    }
    size_t total = 0;
    for (int64_t i = 0; i < count; ++i) {
        const SectorKind kind = kind_at(static_cast<int>(lba + i));
        const bool ok = expected == 0 || (expected == 1 && kind == SectorKind::Audio) ||
                        (expected == 2 && kind == SectorKind::Mode1) ||
                        (expected >= 3 && kind == SectorKind::Mode2);
        if (!ok) return illegal(kIllegalModeForTrack);
        total += static_cast<size_t>(read_cd_bytes(kind, flags)) + sub_bytes;
    }
    // Sizes can differ per sector on a disc that mixes kinds, so the total is summed sector by
    // sector before the buffer is compared.
    if (dlen < total) return illegal(kInvalidFieldInCdb);  // the host buffer cannot take the transfer
    follow_cache(static_cast<int>(lba), static_cast<int>(count));
    seek(static_cast<int>(lba), static_cast<int>(count), wait);
    // Whole audio sectors straight from the image file (with zero C2 bits
    // after each when they are asked for), when nothing alters them.
    if ((flags == 0xF8 || flags == 0xFA) && sub == 0 && plain_audio() && lba >= 0 && lba + count <= m.leadout) {
        const Extent* e = m.extent_at(static_cast<int>(lba));
        // With no extent the flag starts true, so the fast path is skipped.
        bool any_bad = e == nullptr;
        for (int64_t i = 0; i < count; ++i) any_bad = any_bad || is_bad(static_cast<int>(lba + i));
        // The byte position of `lba` in the image file. For example, an extent with first_lba 150
        // at offset 0 puts lba 160 at 10 · kRawSectorBytes.
        const uint64_t from = e ? e->offset + static_cast<uint64_t>(lba - e->first_lba) * kRawSectorBytes : 0;
        const size_t bytes = static_cast<size_t>(count) * kRawSectorBytes;
        // The whole range must lie in this one file extent of stored raw audio sectors, none of
        // them marked bad. Otherwise the per-sector loop below handles it.
        if (!any_bad && e->source == Extent::Source::File && e->kind == SectorKind::Audio &&
            e->stored_bytes == kRawSectorBytes && lba + count <= e->first_lba + e->count) {
            // If the file read fails, control falls through to the per-sector loop, which turns
            // the failure into a medium error for the exact sector.
            if (flags == 0xF8 && e->file->read_at(from, data, bytes)) {
                pace(static_cast<int>(count), wait);
                return good(static_cast<uint32_t>(bytes));
            }
            std::vector<uint8_t> sectors(bytes);
            if (flags == 0xFA && e->file->read_at(from, sectors.data(), bytes)) {
                for (int64_t i = 0; i < count; ++i) {
                    // Each output sector is followed by its 294 zero C2 bytes, so the stride is
                    // kRawSectorBytes + 294.
                    uint8_t* out = data + static_cast<size_t>(i) * (kRawSectorBytes + kC2Bytes);
                    std::memcpy(out, sectors.data() + static_cast<size_t>(i) * kRawSectorBytes, kRawSectorBytes);
                    std::memset(out + kRawSectorBytes, 0, kC2Bytes);
                }
                pace(static_cast<int>(count), wait);
                return good(static_cast<uint32_t>(count * (kRawSectorBytes + kC2Bytes)));
            }
        }
    }
    uint8_t raw[kRawSectorBytes];
    uint8_t c2_bits[kC2Bytes];
    size_t at = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int sector = static_cast<int>(lba + i);
        const SectorKind kind = kind_at(sector);
        const bool audio = kind == SectorKind::Audio;
        // Audio goes through delivered_audio, which applies the read offset and gives silence
        // outside the disc. Data sectors are read raw from the image.
        const bool read = audio ? delivered_audio(sector, raw) : m.read_raw(sector, raw);
        if (is_bad(sector) || !read) {
            // Time is charged for the sectors up to and including the one that failed.
            pace(static_cast<int>(i) + 1, wait);
            // With block_error the error carries neither the failing LBA nor a transfer count.
            if (options_.block_error) return check(sense::kMediumError, kUnrecoveredReadError);
            return medium_error(sector, at);
        }
        // C2 bits are cleared for every sector, and only audio sectors can then be damaged.
        std::memset(c2_bits, 0, sizeof c2_bits);
        if (audio) damage(sector, raw, c2_bits);
        pick_read_cd_fields(kind, flags, raw, c2_bits, data + at);
        // This advances by exactly what pick_read_cd_fields wrote, C2 bytes included.
        at += static_cast<size_t>(read_cd_bytes(kind, flags));
        if (sub == 2) {
            // The formatted Q of the sector follows its selected fields.
            formatted_q(m, sector, data + at);
            at += sub_bytes;
        }
    }
    pace(static_cast<int>(count), wait);
    return good(static_cast<uint32_t>(at));
}

CommandResult MmcDrive::read10(const uint8_t* cdb, uint8_t* data, size_t dlen, Clock::time_point* wait) {
    // READ(10) gives user data only. It has no overread, no negative LBA and no cache following,
    // and it refuses audio sectors.
    if (auto nr = not_ready()) return *nr;
    const Medium& m = *medium_;
    const int64_t lba = signed32(get_be32(cdb + 2));
    const int64_t count = get_be16(cdb + 7);
    if (count == 0) return good();
    if (!m.has_toc() || lba < 0 || lba + count > m.leadout) return illegal(kLbaOutOfRange);
    for (int64_t i = 0; i < count; ++i) {
        const Extent* e = m.extent_at(static_cast<int>(lba + i));
        if (!e) return illegal(kLbaOutOfRange);  // between two sessions
        if (e->kind == SectorKind::Audio) return illegal(kIllegalModeForTrack);
    }
    // The buffer is checked before seek, so a refused read is not counted as a seek.
    if (dlen < static_cast<size_t>(count) * kUserDataBytes) return illegal(kInvalidFieldInCdb);
    seek(static_cast<int>(lba), static_cast<int>(count), wait);
    for (int64_t i = 0; i < count; ++i) {
        const int sector = static_cast<int>(lba + i);
        uint8_t* out = data + static_cast<size_t>(i) * kUserDataBytes;
        if (is_bad(sector) || !m.read_user_data(sector, out)) {
            pace(static_cast<int>(i) + 1, wait);
            // For example, with count 4 and a failure at i = 2, the information field is lba + 2
            // and 2 · kUserDataBytes count as transferred.
            return medium_error(sector, static_cast<size_t>(i) * kUserDataBytes);
        }
    }
    pace(static_cast<int>(count), wait);
    return good(static_cast<uint32_t>(count * kUserDataBytes));
}

CommandResult MmcDrive::read_capacity(uint8_t* data, size_t dlen) {
    if (auto nr = not_ready()) return *nr;
    uint8_t d[8] = {};
    // The last addressable sector is leadout − 1. A disc without a TOC reports 0.
    put_be32(d, medium_->has_toc() ? static_cast<uint32_t>(medium_->leadout - 1) : 0);
    put_be32(d + 4, kUserDataBytes);
    return send(d, sizeof d, sizeof d, data, dlen);
}

// ---- audio player ------------------------------------------------------------------

CommandResult MmcDrive::play_audio(int64_t lba, int64_t length) {
    if (auto nr = not_ready()) return *nr;
    const Medium& m = *medium_;
    if (m.dvd) return illegal(kIncompatibleMediumFormat);
    // A zero length is accepted before the start address is validated, and it leaves the player as
    // it was.
    if (length == 0) return good();
    if (!m.has_toc() || lba < 0 || lba >= m.leadout) return illegal(kLbaOutOfRange);
    const Extent* e = m.extent_at(static_cast<int>(lba));
    if (!e) return illegal(kLbaOutOfRange);  // between two sessions
    // Only the starting sector's type is checked, so the play may run on into later sectors.
    if (e->kind != SectorKind::Audio) return illegal(kIllegalModeForTrack);
    // A play that runs past the lead-out ends there.
    play_from_ = static_cast<int>(lba);
    // For example, lba 1000, length 500 and leadout 1200 give play_end_ = 1200.
    play_end_ = static_cast<int>(std::min<int64_t>(lba + length, m.leadout));
    play_pos_ = play_from_;
    play_since_ = Clock::now();
    audio_ = AudioState::Playing;
    return good();
}

CommandResult MmcDrive::pause_resume(const uint8_t* cdb) {
    if (auto nr = not_ready()) return *nr;
    // Bit 0 of byte 8: 1 resumes and 0 pauses.
    const bool resume = cdb[8] & 0x01;
    const auto now = Clock::now();
    play_position(now);
    if (audio_ != AudioState::Playing && audio_ != AudioState::Paused) return illegal(kCommandSequenceError);
    // Pausing while paused or resuming while playing is accepted without change.
    if (!resume && audio_ == AudioState::Playing) {
        play_pos_ = play_position(now);
        audio_ = AudioState::Paused;
    } else if (resume && audio_ == AudioState::Paused) {
        // Resuming restarts the timing from the paused position, with play_since_ reset to now.
        play_from_ = play_pos_;
        play_since_ = now;
        audio_ = AudioState::Playing;
    }
    return good();
}

CommandResult MmcDrive::read_sub_channel(const uint8_t* cdb, uint8_t* data, size_t dlen) {
    if (auto nr = not_ready()) return *nr;
    // SubQ (byte 2, bit 6) asks for sub-channel data. Without it only the 4-byte header with the
    // audio status is sent.
    const bool msf = cdb[1] & 0x02, subq = cdb[2] & 0x40;
    const int format = cdb[3];
    // The position is taken before the status switch, which may clear a completed state.
    const int position = play_position(Clock::now());
    uint8_t d[16] = {};
    switch (audio_) {
    case AudioState::Playing: d[1] = 0x11; break;
    case AudioState::Paused: d[1] = 0x12; break;
    case AudioState::Completed:
        d[1] = 0x13;
        // Completion is reported to one request only. Later requests see no status (0x15).
        audio_ = AudioState::None;  // reported once
        break;
    case AudioState::None: d[1] = 0x15; break;
    }
    if (!subq) return send(d, 4, get_be16(cdb + 7), data, dlen);
    if (format == 2 || format == 3) return media_identifier(cdb, d, data, dlen);
    if (format != 1) return illegal(kInvalidFieldInCdb);
    // Twelve data bytes follow the header, for 16 in all. Byte 4 echoes format 1.
    put_be16(d + 2, 12);
    d[4] = 0x01;
    const Medium& m = *medium_;
    const int ti = m.track_index_at(position);
    // A position in no track leaves the Q fields zero.
    if (ti >= 0) {
        const Track& t = m.tracks[static_cast<size_t>(ti)];
        d[5] = static_cast<uint8_t>(0x10 | t.control());
        d[6] = static_cast<uint8_t>(t.number);
        // Index 0 while in the pregap before the track start, and 1 from the start on.
        d[7] = position < t.start ? 0 : 1;
        auto put = [&](uint8_t* p, int value, bool absolute) {
            if (msf) {
                // Absolute MSF adds the lead-in frames. Relative MSF uses the magnitude, so in a
                // pregap 30 sectors before the start it reads 0:00:30 with index 0.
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

// READ SUB-CHANNEL format 2 (the catalogue number) and 3 (the ISRC of the
// track in CDB byte 6); `d` holds the header with the audio status.
CommandResult MmcDrive::media_identifier(const uint8_t* cdb, uint8_t* d, uint8_t* data, size_t dlen) {
    // Both identifiers need a TOC.
    if (!medium_->has_toc()) return illegal(kInvalidFieldInCdb);
    const Medium& m = *medium_;
    uint8_t out[24] = {};
    // The status header from read_sub_channel is kept, then its length is set to 20 for a 24-byte
    // answer.
    std::memcpy(out, d, 4);
    put_be16(out + 2, 20);
    out[4] = cdb[3];
    if (cdb[3] == 2) {
        if (!m.catalog.empty()) {
            // MCVAL is set only when a catalogue number exists. Without one, the field stays zero.
            out[8] = 0x80;  // MCVAL
            std::memcpy(out + 9, m.catalog.data(), 13);
        }
    } else {
        // The track comes from byte 6, and a number not on the disc is rejected.
        const auto t = std::find_if(m.tracks.begin(), m.tracks.end(), [&](const Track& x) { return x.number == cdb[6]; });
        if (t == m.tracks.end()) return illegal(kInvalidFieldInCdb);
        out[5] = static_cast<uint8_t>(0x10 | t->control());
        out[6] = static_cast<uint8_t>(t->number);
        // The ISRC is given only for tracks that do not carry data.
        if (!t->isrc.empty() && !t->is_data()) {
            out[8] = 0x80;  // TCVAL
            std::memcpy(out + 9, t->isrc.data(), 12);
        }
    }
    return send(out, sizeof out, get_be16(cdb + 7), data, dlen);
}

}  // namespace quillon::vdrive
