// The drive scan over the manager's adapter inquiry and device type query,
// and the identification text of a drive from its INQUIRY data.
#include "drive/discovery.h"

#include <algorithm>
#include <array>

#include "drive/aspi_entry_points.h"
#include "drive/commands.h"
#include "drive/drive_state.h"

namespace quillon {

namespace {

// Eight targets with eight logical units each: each adapter that answers costs 64 device type
// queries in scan_drives.
constexpr int kTargetsPerAdapter = 8;
constexpr int kLunsPerTarget = 8;
// Bytes 8 to 34 of the standard INQUIRY data: vendor (8), product (16) and
// the first 3 bytes of the revision.
constexpr size_t kIdentificationOffset = 8;
// 8 vendor bytes, 16 product bytes and 3 revision bytes, read from offset 8 through 34.
constexpr size_t kIdentificationLength = 27;
// Standard INQUIRY data hold at least 36 bytes: additional length >= 31.
constexpr uint8_t kMinAdditionalLength = 31;

}  // namespace

std::string inquire_drive(uint8_t host_adapter, uint8_t target, uint8_t lun) {
    std::array<uint8_t, mmc::kInquiryLength> answer{};
    // A failed command gives the same text as an unusable answer, so the caller cannot tell the
    // two apart.
    if (!mmc::inquiry(DriveAddress{host_adapter, target, lun}, answer).ok()) return kInquiryErrorText;
    return inquiry_identification(answer);
}

std::string inquiry_identification(std::span<const uint8_t> answer) {
    // A drive that says its data end before the identification fields has
    // not given us a usable identification.
    if (answer.size() < mmc::kInquiryLength || answer[4] < kMinAdditionalLength) return kInquiryErrorText;
    // Bytes are copied as they are, unlike in inquiry_identity, so blank padding stays in the text
    // and only a zero byte cuts it short.
    std::string text;
    for (size_t i = 0; i < kIdentificationLength; ++i) {
        const uint8_t byte = answer[kIdentificationOffset + i];
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::optional<DriveIdentity> inquiry_identity(std::span<const uint8_t> answer) {
    if (answer.size() < mmc::kInquiryLength || answer[4] < kMinAdditionalLength) return std::nullopt;
    const auto field = [&](size_t from, size_t to) {
        std::string text;
        for (size_t i = from; i < to; ++i) {
            const uint8_t byte = answer[i];
            // Zero padding becomes a blank first, so the trim below removes it along with real
            // trailing blanks.
            text.push_back(byte == 0 ? ' ' : (byte < 0x20 || byte >= 0x7F) ? '_' : static_cast<char>(byte));
        }
        // An all-blank field gives npos, and npos + 1 wraps to 0, so the whole field is erased and
        // comes back empty.
        return text.erase(text.find_last_not_of(' ') + 1);
    };
    // These are half-open ranges that together cover bytes 8 to 35.
    return DriveIdentity{field(8, 16), field(16, 32), field(32, 36)};
}

std::optional<DriveIdentity> identify_drive(const DriveAddress& address) {
    std::array<uint8_t, mmc::kInquiryLength> answer{};
    if (!mmc::inquiry(address, answer).ok()) return std::nullopt;
    return inquiry_identity(answer);
}

uint32_t adapter_max_transfer(uint8_t host_adapter, uint32_t cap) {
    const auto send = aspi_entry_points().send_command;
    // With no entry point bound there is nothing to ask, so the caller's cap stands.
    if (!send) return cap;
    AspiHostAdapterInquiry inquiry{};
    inquiry.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
    inquiry.host_adapter = host_adapter;
    send(&inquiry);
    if (inquiry.status != ASPI_STATUS_COMPLETE) return cap;
    uint32_t bytes = 0;
    // The four bytes are little-endian: 00 00 01 00 gives 1 << 16 = 65536.
    for (int i = 0; i < 4; ++i) bytes |= uint32_t{inquiry.adapter_unique[4 + i]} << (8 * i);
    constexpr uint32_t kOneSector = 2352;
    // For example, 0 (no figure) gives the cap, and 65536 with a cap of 32768 gives 32768.
    return bytes < kOneSector ? cap : std::min(bytes, cap);
}

void scan_drives(DriveWindow& window) {
    const auto send = aspi_entry_points().send_command;
    // Without entry points the table and list box stay as they are, and no error is shown.
    if (!send) return;
    DriveTable& table = drive_table();

    AspiHostAdapterInquiry first{};
    first.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
    first.host_adapter = 0;
    // This inquiry of adapter 0 only supplies the adapter count; each adapter, 0 included, is
    // asked again in the loop.
    send(&first);
    if (first.status != ASPI_STATUS_COMPLETE) {
        window.show_error_box("Error 001 :", "Adaptator request error");
        return;
    }
    const int adapter_count = first.adapter_count;
    // The table is cleared only once the count is known, so a failed first inquiry keeps any
    // earlier table.
    table.drives.clear();

    for (int adapter = 0; adapter < adapter_count; ++adapter) {
        AspiHostAdapterInquiry inquiry{};
        inquiry.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
        inquiry.host_adapter = static_cast<uint8_t>(adapter);
        send(&inquiry);
        if (inquiry.status != ASPI_STATUS_COMPLETE) {
            window.show_error_box("Error FS 007:",
                                  "Host adapter number " + std::to_string(adapter) + ": inquiry failed.");
            // A failing adapter costs one error box and is skipped; the other adapters are still
            // scanned.
            continue;
        }
        for (int target = 0; target < kTargetsPerAdapter; ++target) {
            for (int lun = 0; lun < kLunsPerTarget; ++lun) {
                AspiDeviceTypeQuery query{};
                query.command = ASPI_CMD_GET_DEVICE_TYPE;
                query.host_adapter = static_cast<uint8_t>(adapter);
                query.target = static_cast<uint8_t>(target);
                query.lun = static_cast<uint8_t>(lun);
                send(&query);
                // A failed query is taken to mean there is no device at this logical unit.
                if (query.status != ASPI_STATUS_COMPLETE) continue;

                const DriveAddress address{static_cast<uint8_t>(adapter), static_cast<uint8_t>(target),
                                           static_cast<uint8_t>(lun)};
                // INQUIRY is sent to every device that answered, before its type is checked.
                const std::string identification = inquire_drive(address.host_adapter, address.target, address.lun);
                if (query.device_type != ASPI_DEVICE_TYPE_CDROM) continue;
                // The drive table and every drive list hold at most 99 drives;
                // further drives are left out.
                if (table.count() >= kMaxDrives) continue;
                DriveEntry entry;
                entry.address = address;
                // For example "1:0:0 " followed by the identification, or by "Inquiry error." when
                // INQUIRY failed.
                entry.text = std::to_string(adapter) + ":" + std::to_string(target) + ":" + std::to_string(lun) + " " +
                             identification;
                // The list box gets each text in the same order as the table, so a list position
                // is a table index.
                window.add_drive_text(entry.text);
                table.drives.push_back(std::move(entry));
            }
        }
    }
}

}  // namespace quillon
