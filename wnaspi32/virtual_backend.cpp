/*
 * Connects virtual drives to the manager's Device interface. make_virtual_devices builds one
 * VirtualDevice per list entry. Each execute call passes the request's CDB and buffer to its
 * drive, and apply_drive_result turns the drive's result into the request's ASPI status fields.
 */
#include "wnaspi32/virtual_backend.h"

#include <cstring>

namespace quillon::aspi {
namespace {

constexpr uint8_t kCheckCondition = 0x02;

}  // namespace

uint8_t apply_drive_result(const vdrive::CommandResult& result, AspiExecuteCommand& request) {
    // The adapter status is always OK; the drive's outcome appears only in target_status.
    request.adapter_status = ASPI_HOST_STATUS_OK;
    request.target_status = result.scsi_status;
    if (result.scsi_status == 0) return ASPI_STATUS_COMPLETE;
    if (result.scsi_status == kCheckCondition) {
        // The sense area is zeroed to the requested length first, so bytes that fill_sense leaves
        // unwritten read as zero. Any other nonzero status returns ERROR with the sense area
        // untouched.
        const size_t n = wanted_sense_length(request);
        std::memset(request.sense, 0, n);
        result.fill_sense(request.sense, n);
    }
    return ASPI_STATUS_ERROR;
}

uint8_t VirtualDevice::execute(AspiExecuteCommand& request, DataDirection direction) {
    // A zero-length buffer is treated like no transfer: the drive gets a null buffer, length 0 and
    // direction none.
    const bool has_data = direction != DataDirection::none && request.buffer_length > 0;
    const vdrive::CommandResult result =
        drive_->execute(request.cdb, request.cdb_length, has_data ? request.buffer : nullptr,
                        has_data ? request.buffer_length : 0,
                        has_data ? direction : DataDirection::none);
    return apply_drive_result(result, request);
}

std::vector<std::shared_ptr<Device>> make_virtual_devices(
    std::string_view list, const std::function<void(const std::string&)>& warn) {
    std::vector<std::shared_ptr<Device>> devices;
    const std::vector<std::string> entries = vdrive::split_drive_list(list);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string prefix = "quillon: virtual drive " + std::to_string(i) + ": ";
        // Entries 0 to 63 are used. The warning names entry 64, and that entry and all after it
        // are skipped.
        if (i == kMaxVirtualDrives) {
            warn(prefix + "ignored with all after it, at most " +
                 std::to_string(kMaxVirtualDrives) + " virtual drives");
            break;
        }
        std::string warning;
        std::unique_ptr<vdrive::VirtualDrive> drive;
        // An exception from create becomes that entry's warning, so one bad entry does not stop
        // the rest.
        try {
            drive = vdrive::VirtualDrive::create(entries[i], &warning);
        } catch (const std::exception& e) {
            warning = e.what();
        }
        // A null drive with no warning still gets a message, so every failed entry is reported.
        if (!drive && warning.empty()) warning = "unknown kind of drive \"" + entries[i] + "\"";
        if (!warning.empty()) warn(prefix + warning);
        // A null is kept for a failed entry so each device's position still matches its entry's
        // index in the list.
        devices.push_back(drive ? std::make_shared<VirtualDevice>(std::move(drive)) : nullptr);
    }
    return devices;
}

}  // namespace quillon::aspi
