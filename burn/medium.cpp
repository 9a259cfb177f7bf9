/*
 * Turns the drive's answers to MMC commands (disc structure, mode sense page 2Ah, disc
 * information, ATIP, configuration) into what a burn needs: DVD or not, maximum write speed, disc
 * status class, capacity, lead-in start and CD-Text support. Each read_ function sends one command
 * (the capacity up to two) and hands the bytes to a matching _of parser. Each parser checks the
 * answer's own length fields before reading a byte, so a short answer gives 0, false or nullopt.
 * One speed table serves both the speed list and the lookup back from its text.
 */
#include "burn/medium.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "drive/commands.h"

namespace quillon::burn {

namespace {

constexpr uint16_t kKbsPerSpeed = 176;

struct SpeedRow {
    int multiple;
    uint16_t kbs;
};
// The multiples offered and the kB/s sent for each; write_speed_list and write_speed_for both walk
// this table, so a row added here is both listed and understood back.
constexpr std::array<SpeedRow, 11> kSpeeds = {{{1, 176},
                                               {2, 352},
                                               {4, 706},
                                               {8, 1411},
                                               {12, 2112},
                                               {16, 2822},
                                               {20, 3528},
                                               {24, 4234},
                                               {32, 5644},
                                               {48, 8466},
                                               {52, 9171}}};

constexpr uint8_t kDiscStatusMask = 0x03;
constexpr uint8_t kErasableBit = 0x10;

}  // namespace

bool is_dvd_medium(const DriveAddress& address) {
    std::array<uint8_t, mmc::kReadDiscStructureLength> answer{};
    return mmc::read_disc_structure(address, answer).ok();
}

uint16_t max_write_speed_of(std::span<const uint8_t> mode_sense) {
    if (mode_sense.size() < 4) return 0;
    // Header: mode data length, medium type, parameter, block descriptor length.
    const size_t page = 4 + size_t{mode_sense[3]};
    // The mode data length counts only the bytes after itself, hence the +1; a drive that says
    // less than the buffer holds limits the page to what it said.
    const size_t available = std::min<size_t>(mode_sense.size(), size_t{mode_sense[0]} + 1);
    // The top two bits of the page code byte are flags, so only the low six are compared. With an
    // 8-byte block descriptor the page starts at byte 12, and the speed comes from bytes 30 and
    // 31.
    if (page + 20 > available || (mode_sense[page] & 0x3F) != 0x2A) return 0;
    return static_cast<uint16_t>(mode_sense[page + 18] << 8 | mode_sense[page + 19]);
}

uint16_t read_max_write_speed(const DriveAddress& address) {
    std::array<uint8_t, mmc::kModeSense6Length> answer{};
    if (!mmc::mode_sense_6(address, 0x2A, answer).ok()) return 0;
    return max_write_speed_of(answer);
}

DiscClass read_disc_status(const DriveAddress& address) {
    std::array<uint8_t, mmc::kReadDiscInformationLength> answer{};
    if (!mmc::read_disc_information(address, answer).ok()) return DiscClass::unknown;
    // A disc status of 0 in the low two bits of byte 2 means a blank disc; the erasable bit then
    // separates CD-RW from CD-R.
    const bool blank = (answer[2] & kDiscStatusMask) == 0;
    const bool erasable = (answer[2] & kErasableBit) != 0;
    if (blank) return erasable ? DiscClass::blank_cdrw : DiscClass::blank_cdr;
    return erasable ? DiscClass::written_cdrw : DiscClass::written_cdr;
}

namespace {

// The LBA of a lead-out start given as minutes, seconds and frames; nullopt
// for what is no such address (a finalised disc's FF FF FF, minutes past 99,
// seconds or frames out of range, a start before sector 1).
std::optional<int> leadout_lba(int m, int s, int f) {
    // A finalised disc's FF FF FF fails the minutes test, since 255 exceeds 99.
    if (m > 99 || s >= 60 || f >= kFramesPerSecond) return std::nullopt;
    const int lba = m * kFramesPerMinute + s * kFramesPerSecond + f - kLeadInFrames;
    if (lba <= 0) return std::nullopt;
    return lba;
}

}  // namespace

std::optional<int> disc_capacity_of(std::span<const uint8_t> d) {
    // The top byte of the four-byte address must be zero for the other three to hold minutes,
    // seconds and frames.
    if (d.size() < 24 || d[20] != 0) return std::nullopt;
    return leadout_lba(d[21], d[22], d[23]);
}

std::optional<int> atip_capacity_of(std::span<const uint8_t> d) {
    // The answer must reach the descriptor's lead-out bytes.
    if (d.size() < 15 || (d[0] << 8 | d[1]) + 2 < 15) return std::nullopt;
    return leadout_lba(d[12], d[13], d[14]);
}

std::optional<int> read_disc_capacity(const DriveAddress& address) {
    std::array<uint8_t, mmc::kReadDiscInformationLength> info{};
    if (mmc::read_disc_information(address, info).ok()) {
        if (const std::optional<int> capacity = disc_capacity_of(info)) return capacity;
    }
    std::array<uint8_t, mmc::kAtipLength> atip{};
    if (!mmc::read_atip(address, atip).ok()) return std::nullopt;
    return atip_capacity_of(atip);
}

bool cd_text_writing_of(std::span<const uint8_t> d) {
    constexpr uint16_t kCdMastering = 0x002E;
    // The header's length and the descriptor's own must reach byte 4 of it.
    if (d.size() < 13 || (size_t{d[0]} << 24 | size_t{d[1]} << 16 | size_t{d[2]} << 8 | d[3]) + 4 < 13) return false;
    // The feature code is in bytes 8 and 9; an additional length of at least 4 places the
    // descriptor's byte 4 at byte 12 of the answer.
    return (d[8] << 8 | d[9]) == kCdMastering && d[11] >= 4 && (d[12] & 0x01) != 0;
}

bool writes_cd_text(const DriveAddress& address) {
    std::array<uint8_t, mmc::kGetConfigurationLength> answer{};
    return mmc::get_configuration(address, 0x002E, answer).ok() && cd_text_writing_of(answer);
}

std::optional<int> lead_in_start_of(std::span<const uint8_t> d) {
    constexpr int kLeadInAreaMinutes = 90;  // MSF addresses from 90:00:00 lie before LBA 0
    constexpr int kMsfWrap = 100 * kFramesPerMinute;
    if (d.size() < 20 || d[16] != 0 || d[17] < kLeadInAreaMinutes || d[17] > 99 || d[18] >= 60 ||
        d[19] >= kFramesPerSecond)
        return std::nullopt;
    // Minutes 90 to 99 stand for times before 00:00:00, so 100 whole minutes are taken off before
    // the pre-gap: 97:26:66 gives 438516 frames, less 450000, less 150, which is -11634.
    const int lba = d[17] * kFramesPerMinute + d[18] * kFramesPerSecond + d[19] - kMsfWrap - kLeadInFrames;
    // An address at or after the pre-gap's start is no lead-in start.
    if (lba >= -kLeadInFrames) return std::nullopt;
    return lba;
}

std::optional<int> read_lead_in_start(const DriveAddress& address) {
    std::array<uint8_t, mmc::kReadDiscInformationLength> info{};
    if (!mmc::read_disc_information(address, info).ok()) return std::nullopt;
    return lead_in_start_of(info);
}

std::string capacity_refusal(int64_t image_sectors, int capacity) {
    // The lead-out follows the image's last sector: it has to start at or
    // before the disc's last possible lead-out start.
    if (image_sectors <= capacity) return "";
    auto length = [](int64_t sectors) {
        char text[64];
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld (%lld sectors)",
                      static_cast<long long>(sectors / kFramesPerMinute),
                      static_cast<long long>(sectors % kFramesPerMinute / kFramesPerSecond),
                      static_cast<long long>(sectors % kFramesPerSecond), static_cast<long long>(sectors));
        return std::string(text);
    };
    return "The image does not fit on the disc: it is " + length(image_sectors) + " long, the disc holds " +
           length(capacity) + " (both after the two-second pre-gap).";
}

std::vector<std::string> write_speed_list(uint16_t max_write_speed_kbs) {
    // Integer division: 1411 kB/s gives 8, so the list is 1, 2, 4, 8 and Maximum.
    const int multiple = max_write_speed_kbs / kKbsPerSpeed;
    std::vector<std::string> list;
    for (const SpeedRow& row : kSpeeds) {
        if (row.multiple <= multiple) list.push_back(std::to_string(row.multiple));
    }
    list.emplace_back("Maximum");
    return list;
}

uint16_t write_speed_for(const std::string& text, uint16_t maximum) {
    for (const SpeedRow& row : kSpeeds) {
        // Only an exact multiple's text matches; "Maximum" and any other entry fall through to the
        // maximum.
        if (text == std::to_string(row.multiple)) return row.kbs;
    }
    return maximum;
}

}  // namespace quillon::burn
