#include "drive/disc_description.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/media_codes.h"
#include "drive/commands.h"

namespace quillon {

namespace {

std::optional<int> from_bcd(uint8_t b) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
    return (b >> 4) * 10 + (b & 0x0F);
}

uint16_t crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

std::string latin1_to_utf8(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The Q position of a sector near `lba` within [lo, hi]: a sector carrying
// the catalogue number or an ISRC instead of its position is replaced by a
// neighbour.
std::optional<QPosition> q_near(const QReader& read_q, int lba, int lo, int hi) {
    for (int d : {0, -1, 1, -2, 2}) {
        const int at = lba + d;
        if (at < lo || at > hi) continue;
        if (auto q = read_q(at)) return q;
    }
    return std::nullopt;
}

// The first sector in (lo, hi] for which `after` holds, given that it does
// not at `lo` and does at `hi`.
template <typename Pred>
int first_where(const QReader& read_q, int lo, int hi, Pred after) {
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const auto q = q_near(read_q, mid, lo + 1, hi - 1);
        if (!q || q->lba <= lo || q->lba >= hi) break;  // no usable answer in between: keep hi
        if (after(*q)) hi = q->lba;
        else lo = q->lba;
    }
    return hi;
}

}  // namespace

std::optional<QPosition> parse_formatted_q(std::span<const uint8_t> q) {
    if (q.size() < 12 || (q[0] & 0x0F) != 1) return std::nullopt;
    if (crc16(q.first(10)) != (q[10] << 8 | q[11])) return std::nullopt;
    const auto index = from_bcd(q[2]);
    const auto m = from_bcd(q[7]), s = from_bcd(q[8]), f = from_bcd(q[9]);
    const auto track = q[1] == 0xAA ? std::optional<int>(0xAA) : from_bcd(q[1]);
    if (!track || !index || !m || !s || !f || *s >= 60 || *f >= kFramesPerSecond) return std::nullopt;
    return QPosition{*track, *index, *m * kFramesPerMinute + *s * kFramesPerSecond + *f - kLeadInFrames};
}

IndexSearch find_index_points(const QReader& read_q, const std::vector<int>& starts, int leadout) {
    IndexSearch result;
    result.tracks.resize(starts.size());
    if (starts.empty()) return result;
    // A drive whose Q does not put track 1, index 1 at track 1's start gives
    // nothing to go by.
    const auto first = q_near(read_q, starts[0], starts[0], starts[0] + 2);
    result.usable = first && first->track == 1 && first->index == 1;
    if (starts[0] > 0) result.tracks[0].index0 = 0;  // hidden audio before track 1
    if (!result.usable) return result;
    for (size_t i = 1; i < starts.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const int start = starts[i];
        if (start - 1 <= starts[i - 1]) continue;
        const auto before = read_q(start - 1);
        if (before && before->lba == start - 1 && before->track == number && before->index == 0) {
            result.tracks[i].index0 = first_where(read_q, starts[i - 1], start - 1,
                                                  [&](const QPosition& q) { return q.track == number; });
        }
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const int start = starts[i];
        // The track's last sector, before the next one's pre-gap.
        const int end = i + 1 == starts.size()                 ? leadout
                        : result.tracks[i + 1].index0 >= 0 ? result.tracks[i + 1].index0
                                                               : starts[i + 1];
        const auto last = q_near(read_q, end - 1, start, end - 1);
        if (!last || last->track != number || last->index < 2) continue;
        int from = start;
        for (int k = 2; k <= std::min(last->index, 99); ++k) {
            from = first_where(read_q, from, last->lba,
                               [&](const QPosition& q) { return q.track == number && q.index >= k; });
            result.tracks[i].more.push_back(from);
        }
    }
    return result;
}

IndexSearch find_index_points(const DriveAddress& address, const std::vector<int>& starts, int leadout) {
    std::array<uint8_t, mmc::kReadCdQLength> sector{};
    auto read_q = [&](int lba) -> std::optional<QPosition> {
        if (!mmc::read_cd_q(address, static_cast<uint32_t>(lba), sector).ok()) return std::nullopt;
        return parse_formatted_q(std::span<const uint8_t>(sector).subspan(kBytesPerFrame));
    };
    return find_index_points(read_q, starts, leadout);
}

bool CdText::empty() const {
    auto none = [](const std::vector<std::string>& v) {
        return std::all_of(v.begin(), v.end(), [](const std::string& s) { return s.empty(); });
    };
    return none(title) && none(performer) && none(songwriter);
}

CdText parse_cd_text(std::span<const uint8_t> answer, int tracks) {
    CdText text;
    const size_t count = static_cast<size_t>(std::max(tracks, 0)) + 1;
    text.title.resize(count);
    text.performer.resize(count);
    text.songwriter.resize(count);
    if (answer.size() < 4) return text;
    // The length field is the drive's word: never past what was filled.
    const size_t end = std::min(answer.size(), (size_t{answer[0]} << 8 | answer[1]) + 2);
    for (int type = 0x80; type <= 0x82; ++type) {
        std::vector<std::string>& out = type == 0x80 ? text.title : type == 0x81 ? text.performer : text.songwriter;
        int track = -1;        // the track whose text is being gathered; -1 after a lost pack
        std::string current;
        auto finish = [&] {
            if (track >= 0 && static_cast<size_t>(track) < count)
                out[static_cast<size_t>(track)] =
                    current == "\t" && track > 0 ? out[static_cast<size_t>(track) - 1] : latin1_to_utf8(current);
            current.clear();
            if (track >= 0) ++track;
        };
        for (size_t at = 4; at + 18 <= end; at += 18) {
            const std::span<const uint8_t> pack = answer.subspan(at, 18);
            if (pack[0] != type) continue;
            const bool block0 = ((pack[3] >> 4) & 0x07) == 0 && (pack[3] & 0x80) == 0;
            if (crc16(pack.first(16)) != (pack[16] << 8 | pack[17])) {
                track = -1;  // what this pack carried is lost
                current.clear();
                continue;
            }
            if (!block0) continue;
            // Resynchronise on the pack's own track number: a text that began
            // in a lost pack (character position above 0) is skipped. An
            // encoder that leaves out the tracks without this kind of text
            // (CDEmu's does) goes on with a later track's text in the same
            // pack: the next pack names that track, and its character
            // position counts what came before, so that text is kept whole.
            bool skip_first = false;
            if (track != pack[1]) {
                const size_t position = pack[3] & 0x0F;
                const bool carried_on = track >= 0 && pack[1] > track && position == std::min<size_t>(current.size(), 15);
                if (!carried_on) current.clear();
                skip_first = !carried_on && position != 0;
                track = pack[1];
            }
            for (size_t i = 4; i < 16; ++i) {
                if (pack[i] != 0) {
                    current += static_cast<char>(pack[i]);
                    continue;
                }
                if (skip_first) {
                    current.clear();
                    ++track;
                    skip_first = false;
                } else {
                    finish();
                }
            }
            if (skip_first) track = -1;
        }
    }
    return text;
}

std::string parse_mcn(std::span<const uint8_t> answer) {
    if (answer.size() < 22 || (size_t{answer[2]} << 8 | answer[3]) < 18 || !(answer[8] & 0x80)) return "";
    std::string mcn(answer.begin() + 9, answer.begin() + 22);
    const bool digits = std::all_of(mcn.begin(), mcn.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits && !is_placeholder_code(mcn) ? mcn : "";
}

std::string parse_isrc(std::span<const uint8_t> answer) {
    if (answer.size() < 21 || (size_t{answer[2]} << 8 | answer[3]) < 17 || !(answer[8] & 0x80)) return "";
    std::string isrc(answer.begin() + 9, answer.begin() + 21);
    const bool ok = std::all_of(isrc.begin(), isrc.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    });
    return ok && !is_placeholder_code(isrc) ? isrc : "";
}

DiscIdentity read_disc_identity(const DriveAddress& address, int tracks) {
    DiscIdentity id;
    std::array<uint8_t, mmc::kSubChannelIdLength> answer{};
    if (mmc::read_sub_channel_mcn(address, answer).ok()) id.catalog = parse_mcn(answer);
    for (int t = 1; t <= tracks; ++t) {
        answer.fill(0);
        id.isrc.push_back(mmc::read_sub_channel_isrc(address, static_cast<uint8_t>(t), answer).ok() ? parse_isrc(answer)
                                                                                                      : "");
    }
    std::vector<uint8_t> packs(mmc::kCdTextLength);
    if (mmc::read_cd_text(address, packs).ok()) id.text = parse_cd_text(packs, tracks);
    else id.text = parse_cd_text({}, tracks);
    return id;
}

}  // namespace quillon
