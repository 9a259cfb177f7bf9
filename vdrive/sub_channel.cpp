#include "vdrive/sub_channel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "vdrive/mmc.h"

namespace quillon::vdrive {

namespace {

uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

void put_msf_bcd(uint8_t* p, int frames) {
    if (frames < 0) frames = 0;
    p[0] = bcd(frames / kFramesPerMinute % 100);
    p[1] = bcd(frames / kFramesPerSecond % 60);
    p[2] = bcd(frames % kFramesPerSecond);
}

void put_crc(uint8_t* q) {
    const uint16_t crc = sub_channel_crc(q, 10);
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
}

// ISRC characters in the Q sub-channel: six bits each, '0' = 0 … '9' = 9,
// 'A' = 17 … 'Z' = 42.
uint8_t isrc_code(char c) { return static_cast<uint8_t>(c >= 'A' ? c - 'A' + 17 : c - '0'); }

}  // namespace

uint16_t sub_channel_crc(const uint8_t* bytes, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

void formatted_q(const Medium& m, int lba, uint8_t* out) {
    std::memset(out, 0, kFormattedQBytes);
    // Before sector 0 lies the first track's two-second pre-gap.
    const int ti = lba < 0 ? 0 : lba >= m.leadout ? -1 : m.track_index_at(lba);
    const Track* t = ti >= 0 ? &m.tracks[static_cast<size_t>(ti)] : nullptr;
    const int absolute = lba + kLeadInFrames;
    const uint8_t control = static_cast<uint8_t>((t ? t->control() : m.tracks.back().control()) << 4);
    if (!m.catalog.empty() && lba % 100 == 10 && lba >= 0) {
        out[0] = control | 0x02;
        for (int i = 0; i < 13; ++i) {
            const int digit = m.catalog[static_cast<size_t>(i)] - '0';
            out[1 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
        }
        out[9] = bcd(absolute % kFramesPerSecond);
        put_crc(out);
        return;
    }
    if (t && !t->isrc.empty() && lba % 100 == 60 && lba >= t->start) {
        // Country and owner: five characters of six bits; year and serial: seven BCD digits.
        const std::string& s = t->isrc;
        uint64_t bits = 0;
        for (int i = 0; i < 5; ++i) bits = bits << 6 | isrc_code(s[static_cast<size_t>(i)]);
        bits <<= 2;  // 32 bits, left-aligned in bytes 1-4
        out[0] = control | 0x03;
        for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
        for (int i = 0; i < 7; ++i) {
            const int digit = s[static_cast<size_t>(5 + i)] - '0';
            out[5 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
        }
        out[9] = bcd(absolute % kFramesPerSecond);
        put_crc(out);
        return;
    }
    out[0] = control | 0x01;
    if (!t) {  // the lead-out
        out[1] = static_cast<uint8_t>(kLeadOutTrack);
        out[2] = 0x01;
        put_msf_bcd(out + 3, lba - m.leadout);
    } else {
        out[1] = bcd(t->number);
        int index = lba < t->start ? 0 : 1;
        for (int at : t->more_indexes) index += lba >= at ? 1 : 0;
        out[2] = bcd(index);
        // In the pre-gap the relative time counts down to the track's start.
        put_msf_bcd(out + 3, lba < t->start ? t->start - lba : lba - t->start);
    }
    put_msf_bcd(out + 7, absolute);
    put_crc(out);
}

std::vector<uint8_t> cd_text_packs(const Medium& m) {
    std::vector<uint8_t> packs;
    std::array<int, 16> pack_count{};
    int sequence = 0;
    const int first = m.tracks.front().number, last = m.tracks.back().number;
    auto add = [&](uint8_t* pack) {
        const uint16_t crc = sub_channel_crc(pack, 16);
        pack[16] = static_cast<uint8_t>(crc >> 8);
        pack[17] = static_cast<uint8_t>(crc);
        packs.insert(packs.end(), pack, pack + kCdTextPackBytes);
    };
    using Field = std::string Track::*;
    auto add_type = [&](uint8_t type, const std::string& album, Field field) {
        bool any = !album.empty();
        for (const Track& t : m.tracks) any = any || !(t.*field).empty();
        if (!any) return;
        // The texts of the album (track 0) and every track, each ending in NUL,
        // cut into packs of 12 characters.
        std::string text = album + '\0';
        std::vector<std::pair<size_t, int>> starts{{0, 0}};  // where each text starts, its track
        for (const Track& t : m.tracks) {
            starts.push_back({text.size(), t.number});
            text += t.*field;
            text += '\0';
        }
        for (size_t at = 0; at < text.size(); at += 12) {
            // The track whose text runs into this pack, and how far into it.
            size_t k = 0;
            while (k + 1 < starts.size() && starts[k + 1].first <= at) ++k;
            uint8_t pack[kCdTextPackBytes] = {};
            pack[0] = type;
            pack[1] = static_cast<uint8_t>(starts[k].second);
            pack[2] = static_cast<uint8_t>(sequence++);
            pack[3] = static_cast<uint8_t>(std::min<size_t>(at - starts[k].first, 15));
            for (size_t i = 0; i < 12 && at + i < text.size(); ++i) pack[4 + i] = static_cast<uint8_t>(text[at + i]);
            add(pack);
            ++pack_count[type & 0x0F];
        }
    };
    add_type(0x80, m.title, &Track::title);
    add_type(0x81, m.performer, &Track::performer);
    add_type(0x82, m.songwriter, &Track::songwriter);
    if (packs.empty()) return packs;
    // Three size information packs: character code 0 (ISO-8859-1), the first
    // and last track, the number of packs of each type, the last sequence
    // number of block 0, its language (0x09, English).
    pack_count[0x0F] = 3;
    uint8_t info[36] = {0x00, static_cast<uint8_t>(first), static_cast<uint8_t>(last), 0x00};
    for (int i = 0; i < 16; ++i) info[4 + i] = static_cast<uint8_t>(pack_count[static_cast<size_t>(i)]);
    info[20] = static_cast<uint8_t>(sequence + 2);
    info[28] = 0x09;
    for (int p = 0; p < 3; ++p) {
        uint8_t pack[kCdTextPackBytes] = {0x8F, static_cast<uint8_t>(p), static_cast<uint8_t>(sequence++), 0};
        std::memcpy(pack + 4, info + 12 * p, 12);
        add(pack);
    }
    return packs;
}

}  // namespace quillon::vdrive
