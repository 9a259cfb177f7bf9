// Discovery of the CD/DVD drives: every logical unit of every host adapter,
// kept when it is a CD/DVD device, listed in the drive list box and stored in
// the drive table (at most 99 drives; further ones are ignored).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "drive/disc_model.h"
#include "drive/drive_window.h"

namespace quillon {

inline constexpr const char* kInquiryErrorText = "Inquiry error.";

// Identification of the drive at an address: bytes 8 to 34 of its standard
// INQUIRY data (vendor, product, first 3 bytes of the revision, with their
// blanks), or "Inquiry error." when the INQUIRY fails or the answer is
// shorter than 36 bytes. The text ends early at a zero byte, as the
// drive's C string would.
std::string inquire_drive(uint8_t host_adapter, uint8_t target, uint8_t lun);

// The identification text of an INQUIRY answer, as inquire_drive gives it for
// a successful command: "Inquiry error." when the answer holds fewer than 36
// bytes or its additional length says so.
std::string inquiry_identification(std::span<const uint8_t> answer);

// The three identification fields of standard INQUIRY data: vendor (bytes
// 8-15), product (16-31), revision (32-35), each without its trailing blanks
// (or zero bytes); any other byte outside printable ASCII becomes "_", since
// the fields are the drive's words and go into logs and settings keys.
struct DriveIdentity {
    std::string vendor;
    std::string product;
    std::string revision;
};

// nullopt under the same conditions as inquiry_identification's error text.
std::optional<DriveIdentity> inquiry_identity(std::span<const uint8_t> answer);
// INQUIRY sent to the drive at an address; nullopt when it fails.
std::optional<DriveIdentity> identify_drive(const DriveAddress& address);

// The largest data transfer of one request to a drive on `host_adapter`, as
// the manager's host adapter inquiry gives it (bytes 4 to 7 of its adapter
// field, little-endian), never more than `cap`; `cap` when the inquiry fails or
// gives no figure. A transfer below one 2352-byte sector is not believed.
uint32_t adapter_max_transfer(uint8_t host_adapter, uint32_t cap);

// Scans the adapters the manager reports through the bound entry points and
// fills drive_table() and the drive list box. Called by aspi_initialise.
void scan_drives(DriveWindow& window);

}  // namespace quillon
