// Virtual drives behind the manager: each entry of QUILLON_VIRTUAL_DRIVES
// becomes one device of the virtual adapter.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vdrive/vdrive.h"
#include "wnaspi32/device.h"

namespace quillon::aspi {

inline constexpr size_t kMaxVirtualDrives = 64;

class VirtualDevice : public Device {
public:
    explicit VirtualDevice(std::unique_ptr<vdrive::VirtualDrive> drive) : drive_(std::move(drive)) {}

    uint8_t device_type() const override { return ASPI_DEVICE_TYPE_CDROM; }
    bool asynchronous() const override { return drive_->options().async; }
    std::string key() const override { return drive_->key(); }
    uint8_t execute(AspiExecuteCommand& request, DataDirection direction) override;

private:
    std::unique_ptr<vdrive::VirtualDrive> drive_;
};

// Writes adapter_status, target_status and sense of `request` from a virtual
// drive's result and returns the final status byte.
uint8_t apply_drive_result(const vdrive::CommandResult& result, AspiExecuteCommand& request);

// The devices of a QUILLON_VIRTUAL_DRIVES value, one per list entry in list
// order (null where an entry names no known kind of drive), at most
// kMaxVirtualDrives. Every problem is passed to `warn` as one line
// "quillon: virtual drive N: <why>", N counting entries from 0.
std::vector<std::shared_ptr<Device>> make_virtual_devices(
    std::string_view list, const std::function<void(const std::string&)>& warn);

}  // namespace quillon::aspi
