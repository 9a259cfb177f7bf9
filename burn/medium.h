// What the burner asks the drive about its medium before a burn: a DVD, the
// maximum write speed, the disc status class, and the write speed list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/disc_model.h"

namespace quillon::burn {

// READ DISC STRUCTURE answered: a DVD medium is in the drive.
bool is_dvd_medium(const DriveAddress& address);

// The maximum write speed of the capabilities page (MODE SENSE(6) page 0x2A,
// bytes 22 and 23 of the answer) in kB/s; 0 when the drive does not say.
uint16_t read_max_write_speed(const DriveAddress& address);

// Disc status classes of READ DISC INFORMATION.
enum class DiscClass : int {
    unknown = 0,            // no answer (no disc)
    blank_cdr = 1,          // blank, not erasable
    blank_cdrw = 2,         // blank, erasable
    written_cdr = 3,        // not blank, not erasable
    written_cdrw = 4,       // not blank, erasable
};
DiscClass read_disc_status(const DriveAddress& address);

// The blank disc's capacity: the LBA of the last possible lead-out start
// (READ DISC INFORMATION bytes 20 to 23, an MSF address), which is the number
// of sectors the disc holds from LBA 0; from the ATIP when the disc
// information lacks it. nullopt when the drive does not say.
std::optional<int> read_disc_capacity(const DriveAddress& address);
// The same from a READ DISC INFORMATION answer.
std::optional<int> disc_capacity_of(std::span<const uint8_t> disc_information);
// The same from an ATIP answer (READ TOC format 4, bytes 12 to 14), which a
// drive is asked when its disc information does not say.
std::optional<int> atip_capacity_of(std::span<const uint8_t> atip);

// Whether the drive records the lead-in's R-W sub-channel in session at once,
// which CD-Text needs: GET CONFIGURATION feature 002Eh (CD Mastering) present,
// with its R-W bit (byte 4, bit 0). False when the drive does not answer.
bool writes_cd_text(const DriveAddress& address);
// The same from a GET CONFIGURATION answer.
bool cd_text_writing_of(std::span<const uint8_t> configuration);

// The LBA where the blank disc's lead-in starts (READ DISC INFORMATION bytes
// 17 to 19, an MSF address in the lead-in area: 97:26:66 is LBA -11634);
// nullopt when the drive does not say or names no address before the first
// track's pre-gap.
std::optional<int> read_lead_in_start(const DriveAddress& address);
std::optional<int> lead_in_start_of(std::span<const uint8_t> disc_information);

// The maximum write speed (kB/s) of a MODE SENSE(6) answer for page 2Ah:
// bytes 18-19 of the page, which starts after the header and any block
// descriptors the drive put before it; 0 when the answer holds no such page.
uint16_t max_write_speed_of(std::span<const uint8_t> mode_sense);

// When an image of `image_sectors` sectors from LBA 0 (the two-second pre-gap
// before LBA 0 comes on top, as on every disc) does not fit on a disc of
// `capacity` sectors: the message that refuses it, with both lengths in
// minutes:seconds:frames and in sectors. Empty when it fits.
std::string capacity_refusal(int64_t image_sectors, int capacity);

// The write speed list for a maximum speed: each of 1, 2, 4, ... 52 whose
// multiple of 176 kB/s does not exceed it, then "Maximum".
std::vector<std::string> write_speed_list(uint16_t max_write_speed_kbs);

// The write speed sent for a list text: the table's kB/s, or `maximum` for
// "Maximum" and anything the table does not hold.
uint16_t write_speed_for(const std::string& text, uint16_t maximum);

}  // namespace quillon::burn
