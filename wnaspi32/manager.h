// The drive-access manager behind libwnaspi32.so: the adapter table (SCSI
// generic hosts first, then one adapter for the virtual drives) and the three
// requests of aspi.h. The library's entry points use one process-wide Manager
// built from the environment on first use; tests build their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wnaspi32/aspi.h"
#include "wnaspi32/device.h"

namespace quillon::aspi {

inline constexpr int kTargetsPerAdapter = 8;
inline constexpr int kLunsPerTarget = 8;
inline constexpr int kSlotsPerAdapter = kTargetsPerAdapter * kLunsPerTarget;

struct Adapter {
    std::string id;  // adapter_id of the host adapter inquiry, at most 16 characters
    std::array<std::shared_ptr<Device>, kSlotsPerAdapter> slots;  // index target * 8 + lun
};

struct ManagerConfig {
    bool real_drives = true;
    std::string sysfs_dir = "/sys/class/scsi_generic";
    std::string dev_dir = "/dev";
    std::string virtual_drives;  // the QUILLON_VIRTUAL_DRIVES value
    // Receives each warning line (without newline); standard error when empty.
    std::function<void(const std::string&)> warn;

    static ManagerConfig from_environment();
};

class AsyncWorker;

class Manager {
public:
    explicit Manager(const ManagerConfig& config);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    uint32_t support_info() const;
    uint32_t send(void* request);

    const std::vector<Adapter>& adapters() const { return adapters_; }

private:
    void start_workers();
    // The adapter count as the one byte the requests carry.
    uint8_t adapter_count() const;
    uint8_t host_adapter_inquiry(AspiHostAdapterInquiry& block) const;
    uint8_t device_type_query(AspiDeviceTypeQuery& block) const;
    uint8_t device_key_query(AspiDeviceKeyQuery& block) const;
    uint8_t execute(AspiExecuteCommand& block);
    Device* find_device(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t* status) const;

    std::vector<Adapter> adapters_;
    std::map<const Device*, std::unique_ptr<AsyncWorker>> workers_;
};

// Checks an execute block before it reaches a device: the CDB length, the
// buffer and its length, the direction flags. Returns ASPI_STATUS_PENDING when
// the block may be sent (and its direction in `*direction`), otherwise
// ASPI_STATUS_INVALID_REQUEST.
uint8_t check_execute_block(const AspiExecuteCommand& block, DataDirection* direction);

// The completion event of an execute block as a descriptor of the manager's
// own (a duplicate, closed by complete_request), or -1 when the block asks for
// no event or names no open descriptor.
int take_completion_event(const AspiExecuteCommand& block);

// Stores the final status of an execute block (release ordering), then signals
// and closes `event` when it is not -1. The block is not touched after the
// status: its owner may reuse or free it, and close its own event, as soon as
// it sees the status.
void complete_request(AspiExecuteCommand& block, uint8_t status, int event);

}  // namespace quillon::aspi
