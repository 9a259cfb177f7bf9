// CD-Text packs and their lead-in sub-channel.
#include "burn/cd_text.h"

#include <algorithm>
#include <array>

#include "core/text_encoding.h"

namespace quillon::burn {

namespace {

constexpr int kMaxPacks = 256;
constexpr int kSizeInfoPacks = 3;
constexpr uint8_t kPackTitle = 0x80;
constexpr uint8_t kPackSizeInfo = 0x8F;
constexpr uint8_t kCharacterCodeLatin1 = 0x00;
constexpr uint8_t kLanguageEnglish = 0x09;
constexpr size_t kTextBytes = 12;

uint16_t pack_crc(const uint8_t* bytes) {
    uint16_t crc = 0;
    for (size_t i = 0; i < 16; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

void seal(uint8_t* pack) {
    const uint16_t crc = pack_crc(pack);
    pack[16] = static_cast<uint8_t>(crc >> 8);
    pack[17] = static_cast<uint8_t>(crc);
}

const std::string& element(const std::vector<std::string>& texts, int n) {
    static const std::string none;
    return n >= 0 && static_cast<size_t>(n) < texts.size() ? texts[static_cast<size_t>(n)] : none;
}

bool any_text(const std::vector<std::string>& texts, int tracks) {
    for (int n = 0; n <= tracks; ++n) {
        if (!element(texts, n).empty()) return true;
    }
    return false;
}

// The Latin-1 bytes a text takes in the packs (without its zero byte).
size_t packed_length(const std::string& text) {
    std::string latin1 = utf8_to_latin1(text);
    return static_cast<size_t>(std::count_if(latin1.begin(), latin1.end(), [](char c) { return c != '\0'; }));
}

// The packs the texts take, size information included.
int packs_needed(const CdTextSource& text) {
    int packs = kSizeInfoPacks;
    for (const std::vector<std::string>* kind : {&text.title, &text.performer, &text.songwriter}) {
        if (!any_text(*kind, text.tracks)) continue;
        size_t bytes = 0;
        for (int n = 0; n <= text.tracks; ++n) bytes += packed_length(element(*kind, n)) + 1;
        packs += static_cast<int>((bytes + kTextBytes - 1) / kTextBytes);
    }
    return packs;
}

// `text` cut to at most `limit` characters (never inside a UTF-8 sequence),
// without the blanks the cut leaves at its end.
std::string cut_text(const std::string& text, size_t limit) {
    if (packed_length(text) <= limit) return text;
    size_t characters = 0, end = 0;
    while (end < text.size() && characters < limit) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++characters;
    }
    std::string cut = text.substr(0, end);
    // A byte that is no valid UTF-8 may count differently: cut further until it fits.
    while (!cut.empty() && packed_length(cut) > limit) cut.pop_back();
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut;
}

CdTextSource capped(const CdTextSource& text, size_t limit, int* shortened) {
    CdTextSource out = text;
    *shortened = 0;
    for (std::vector<std::string>* kind : {&out.title, &out.performer, &out.songwriter}) {
        for (std::string& t : *kind) {
            if (packed_length(t) <= limit) continue;
            t = cut_text(t, limit);
            ++*shortened;
        }
    }
    return out;
}

}  // namespace

CdTextFit fit_cd_text(const CdTextSource& text) {
    CdTextFit fit;
    fit.text = text;
    if (text.tracks < 1 || text.tracks > 99 || text.empty() || packs_needed(text) <= kMaxPacks) return fit;
    size_t longest = 0;
    for (const std::vector<std::string>* kind : {&text.title, &text.performer, &text.songwriter})
        for (const std::string& t : *kind) longest = std::max(longest, packed_length(t));
    // The largest limit that fits: the fewer characters each text may keep,
    // the fewer packs; a limit of one always fits 99 tracks.
    size_t low = 1, high = longest;
    int shortened = 0;
    if (packs_needed(capped(text, low, &shortened)) > kMaxPacks) {
        fit.text = CdTextSource{};
        fit.text.tracks = text.tracks;
        return fit;
    }
    while (low < high) {
        const size_t middle = low + (high - low + 1) / 2;
        if (packs_needed(capped(text, middle, &shortened)) <= kMaxPacks)
            low = middle;
        else
            high = middle - 1;
    }
    fit.text = capped(text, low, &fit.shortened);
    fit.limit = low;
    return fit;
}

bool CdTextSource::empty() const {
    return !any_text(title, tracks) && !any_text(performer, tracks) && !any_text(songwriter, tracks);
}

std::vector<uint8_t> build_cd_text_packs(const CdTextSource& text) {
    std::vector<uint8_t> packs;
    if (text.tracks < 1 || text.tracks > 99 || text.empty()) return packs;
    std::array<int, 16> counts{};  // packs of each type 80h..8Fh
    int sequence = 0;
    const std::vector<std::string>* kinds[] = {&text.title, &text.performer, &text.songwriter};
    for (int k = 0; k < 3; ++k) {
        if (!any_text(*kinds[k], text.tracks)) continue;
        const auto type = static_cast<uint8_t>(kPackTitle + k);
        // The texts one after the other, each ended by a zero byte, and for
        // each byte the track it belongs to and its place in that text.
        std::string bytes;
        std::vector<uint8_t> track_of;
        std::vector<int> position_of;
        for (int n = 0; n <= text.tracks; ++n) {
            std::string latin1 = utf8_to_latin1(element(*kinds[k], n));
            latin1.erase(std::remove(latin1.begin(), latin1.end(), '\0'), latin1.end());
            latin1.push_back('\0');
            for (size_t i = 0; i < latin1.size(); ++i) {
                track_of.push_back(static_cast<uint8_t>(n));
                position_of.push_back(static_cast<int>(i));
            }
            bytes += latin1;
        }
        for (size_t at = 0; at < bytes.size(); at += kTextBytes) {
            if (sequence >= kMaxPacks - kSizeInfoPacks) return {};
            uint8_t pack[kCdTextPackBytes] = {};
            pack[0] = type;
            pack[1] = track_of[at];
            pack[2] = static_cast<uint8_t>(sequence++);
            pack[3] = static_cast<uint8_t>(std::min(position_of[at], 15));  // block 0, single-byte characters
            for (size_t i = 0; i < kTextBytes && at + i < bytes.size(); ++i) pack[4 + i] = static_cast<uint8_t>(bytes[at + i]);
            seal(pack);
            packs.insert(packs.end(), pack, pack + kCdTextPackBytes);
            ++counts[static_cast<size_t>(k)];
        }
    }
    counts[0x0F] = kSizeInfoPacks;
    const int last_sequence = sequence + kSizeInfoPacks - 1;
    // The size information: character code, first and last track, copyright,
    // the pack count of every type, the last sequence number of each block
    // and the language of each block (only block 0 is used).
    uint8_t info[3][kTextBytes] = {};
    info[0][0] = kCharacterCodeLatin1;
    info[0][1] = 1;
    info[0][2] = static_cast<uint8_t>(text.tracks);
    info[0][3] = 0;
    for (int t = 0; t < 16; ++t) {
        const int at = 4 + t;  // 4..19 across the first two packs
        info[at / kTextBytes][at % kTextBytes] = static_cast<uint8_t>(counts[static_cast<size_t>(t)]);
    }
    info[1][8] = static_cast<uint8_t>(last_sequence);
    info[2][4] = kLanguageEnglish;
    for (int i = 0; i < kSizeInfoPacks; ++i) {
        uint8_t pack[kCdTextPackBytes] = {};
        pack[0] = kPackSizeInfo;
        pack[1] = static_cast<uint8_t>(i);
        pack[2] = static_cast<uint8_t>(sequence++);
        pack[3] = 0;
        std::copy(info[i], info[i] + kTextBytes, pack + 4);
        seal(pack);
        packs.insert(packs.end(), pack, pack + kCdTextPackBytes);
    }
    return packs;
}

std::vector<uint8_t> cd_text_lead_in(std::span<const uint8_t> packs, int sectors) {
    const size_t count = packs.size() / kCdTextPackBytes;
    std::vector<uint8_t> out(static_cast<size_t>(std::max(sectors, 0)) * kLeadInSubChannelBytes, 0);
    if (count == 0) return out;
    size_t next = 0;
    for (size_t at = 0; at < out.size(); at += 24) {
        const uint8_t* pack = packs.data() + next * kCdTextPackBytes;
        next = (next + 1) % count;
        // Three bytes become four six-bit symbols.
        for (size_t g = 0; g < 6; ++g) {
            const uint32_t bits = uint32_t{pack[3 * g]} << 16 | uint32_t{pack[3 * g + 1]} << 8 | pack[3 * g + 2];
            for (size_t s = 0; s < 4; ++s) out[at + 4 * g + s] = static_cast<uint8_t>((bits >> (18 - 6 * s)) & 0x3F);
        }
    }
    return out;
}

std::vector<uint8_t> packs_from_lead_in(std::span<const uint8_t> sub_channel) {
    std::vector<uint8_t> packs;
    for (size_t at = 0; at + 24 <= sub_channel.size(); at += 24) {
        uint8_t pack[kCdTextPackBytes];
        for (size_t g = 0; g < 6; ++g) {
            uint32_t bits = 0;
            for (size_t s = 0; s < 4; ++s) bits = bits << 6 | (sub_channel[at + 4 * g + s] & 0x3Fu);
            pack[3 * g] = static_cast<uint8_t>(bits >> 16);
            pack[3 * g + 1] = static_cast<uint8_t>(bits >> 8);
            pack[3 * g + 2] = static_cast<uint8_t>(bits);
        }
        if (pack_crc(pack) != (pack[16] << 8 | pack[17])) continue;
        packs.insert(packs.end(), pack, pack + kCdTextPackBytes);
    }
    return packs;
}

}  // namespace quillon::burn
