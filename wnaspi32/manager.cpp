/*
 * Routes the request blocks of the library's two C entry points to the devices of an adapter
 * table. The first call of either entry point builds one process-wide Manager from the
 * environment. Its table holds the SCSI generic hosts first, then, only when at least one virtual
 * entry yields a device, one virtual adapter; then a worker thread is started for each
 * asynchronous device. Manager::send picks the block type by its first byte: the queries fill
 * their block and store the status with release ordering. An execute request is located with
 * find_device and checked with check_execute_block, then run in the caller's thread or queued on
 * its device's AsyncWorker; either way complete_request stores the status and then signals the
 * duplicated completion event.
 */
#include "wnaspi32/manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "wnaspi32/sg_backend.h"
#include "wnaspi32/virtual_backend.h"

namespace quillon::aspi {
namespace {

constexpr char kManagerId[] = "QUILLON SG ASPI";
constexpr char kVirtualAdapterId[] = "virtual";
constexpr uint8_t kNoHostTarget = 0xFF;

// Blank-fills all 16 bytes and copies at most 16 characters with no terminator, so "virtual" is
// followed by 9 blanks and a longer text is cut.
void put_padded(char (&field)[16], const std::string& text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

void warn_stderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Runs a checked request on its device; a device that throws ends the request
// as a transport failure rather than taking the caller down.
uint8_t run_on_device(Device& device, AspiExecuteCommand& block, DataDirection direction) {
    try {
        return device.execute(block, direction);
    } catch (...) {
        block.adapter_status = ASPI_HOST_STATUS_TRANSPORT_ERROR;
        return ASPI_STATUS_ERROR;
    }
}

}  // namespace

// Any opcode not listed, vendor-specific ones included, falls to in, so a new command that sends
// data must be added to the out list or its buffer would be filled from the device instead.
DataDirection direction_of_opcode(uint8_t opcode) {
    switch (opcode) {
    case op::kTestUnitReady:
    case op::kStartStopUnit:
    case op::kPreventAllowRemoval:
    case op::kSeek10:
    case op::kSynchronizeCache:
    case op::kPlayAudio10:
    case op::kPlayAudioMsf:
    case op::kPauseResume:
    case op::kStopPlayScan:
    case op::kReserveTrack:
    case op::kCloseTrackSession:
    case op::kBlank:
    case op::kPlayAudio12:
    case op::kLoadUnloadMedium:
    case op::kSetCdSpeed:
        return DataDirection::none;
    case op::kFormatUnit:
    case op::kModeSelect6:
    case op::kWrite10:
    case op::kWriteAndVerify10:
    case op::kWriteBuffer:
    case op::kSendOpcInformation:
    case op::kModeSelect10:
    case op::kSendCueSheet:
    case op::kSendKey:
    case op::kWrite12:
    case op::kSetStreaming:
    case op::kSendDiscStructure:
        return DataDirection::out;
    default:
        return DataDirection::in;
    }
}

// PENDING serves as "may be sent" because no check ends with it. Trace: SET CD SPEED with a 4-byte
// buffer and DATA_OUT gives none; READ(10) with 2048 bytes and no direction flag gives in from the
// default case; a 2048-byte buffer with both flags is refused before any opcode is looked at.
uint8_t check_execute_block(const AspiExecuteCommand& block, DataDirection* direction) {
    switch (block.cdb_length) {
    case 6:
    case 10:
    case 12:
    case 16:
        break;
    default:
        return ASPI_STATUS_INVALID_REQUEST;
    }
    if (block.buffer_length > ASPI_MAX_TRANSFER) return ASPI_STATUS_INVALID_REQUEST;
    if (block.buffer_length > 0 && block.buffer == nullptr) return ASPI_STATUS_INVALID_REQUEST;
    const bool in = block.flags & ASPI_FLAG_DATA_IN;
    const bool out = block.flags & ASPI_FLAG_DATA_OUT;
    if (in && out) return ASPI_STATUS_INVALID_REQUEST;
    // A command without a data phase moves no data whatever the flags say: a
    // buffer attached to it (the burner's SET CD SPEED carries one) must not
    // reach a real device as data out, which some drives and bridges refuse.
    if (block.buffer_length == 0 || direction_of_opcode(block.cdb[0]) == DataDirection::none)
        *direction = DataDirection::none;
    else if (in)
        *direction = DataDirection::in;
    else if (out)
        *direction = DataDirection::out;
    else
        *direction = direction_of_opcode(block.cdb[0]);
    return ASPI_STATUS_PENDING;
}

// 0 and negative values mean no event, and values above INT_MAX cannot be a descriptor for fcntl;
// if the duplicate fails (a closed descriptor) the result is -1 and the request runs without a
// signal.
int take_completion_event(const AspiExecuteCommand& block) {
    if (!(block.flags & ASPI_FLAG_EVENT_NOTIFY) || block.completion_event <= 0 ||
        block.completion_event > INT_MAX)
        return -1;
    // A descriptor of our own: the owner may close its event as soon as it sees
    // the final status, before the signal is written, and its number may then
    // already name another file.
    return ::fcntl(static_cast<int>(block.completion_event), F_DUPFD_CLOEXEC, 0);
}

// The status goes out first so a caller woken by the event already sees it; the write result is
// not checked beyond retrying on EINTR, and the duplicate is closed either way.
void complete_request(AspiExecuteCommand& block, uint8_t status, int event) {
    __atomic_store_n(&block.status, status, __ATOMIC_RELEASE);
    if (event < 0) return;
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(event, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    ::close(event);
}

// Completes the requests of one asynchronous device in the order they came, on
// a thread of its own.
class AsyncWorker {
public:
    // thread_ starts in the initializer list and run() at once touches mutex_, wake_ and queue_,
    // which is why thread_ must stay the last member.
    explicit AsyncWorker(Device& device) : device_(device), thread_([this] { run(); }) {}

    // After stopping_ is set, run() keeps popping and ends each remaining job as ABORTED,
    // returning only once the queue is empty, so join never leaves a waiting caller unsignalled.
    ~AsyncWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void submit(AspiExecuteCommand* block, DataDirection direction, int event) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({block, direction, event});
        }
        wake_.notify_one();
    }

private:
    struct Job {
        AspiExecuteCommand* block;
        DataDirection direction;
        int event;  // our own descriptor of the completion event, or -1
    };

    // The device runs with the lock released, so submit from other threads is never blocked behind
    // a slow command and jobs still complete one at a time in arrival order.
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
                if (stopping_) {
                    // Shutting down: whoever still waits is told, not left hanging.
                    lock.unlock();
                    complete_request(*job.block, ASPI_STATUS_ABORTED, job.event);
                    continue;
                }
            }
            complete_request(*job.block, run_on_device(device_, *job.block, job.direction), job.event);
        }
    }

    Device& device_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after the members it uses exist
};

// Only the exact text "0" hides the real drives; "no" or "false" leaves them on.
ManagerConfig ManagerConfig::from_environment() {
    ManagerConfig config;
    if (const char* list = std::getenv("QUILLON_VIRTUAL_DRIVES")) config.virtual_drives = list;
    if (const char* real = std::getenv("QUILLON_REAL_DRIVES"))
        config.real_drives = std::strcmp(real, "0") != 0;
    return config;
}

Manager::Manager(const ManagerConfig& config) {
    const auto warn = config.warn ? config.warn : warn_stderr;

    if (config.real_drives) {
        // One adapter per probed host, in the order map_sg_devices returns them; a device at
        // target 2, LUN 1 lands in slot 2 * 8 + 1 = 17.
        for (const SgAdapterInfo& host : map_sg_devices(probe_sg_devices(config.sysfs_dir, config.dev_dir))) {
            Adapter adapter;
            adapter.id = host.id;
            for (const SgDeviceInfo& d : host.devices)
                adapter.slots[static_cast<size_t>(d.target * kLunsPerTarget + d.lun)] =
                    std::make_shared<SgDevice>(d);
            adapters_.push_back(std::move(adapter));
        }
    }

    const auto virtual_devices = make_virtual_devices(config.virtual_drives, warn);
    bool any = false;
    Adapter adapter;
    adapter.id = kVirtualAdapterId;
    for (size_t i = 0; i < virtual_devices.size(); ++i) {
        // Entry i: target i % 8, LUN i / 8.
        const size_t target = i % kTargetsPerAdapter;
        const size_t lun = i / kTargetsPerAdapter;
        // Entry 8 gives target 0, LUN 1, so slot 0 * 8 + 1 = 1; an unknown-kind entry is null and
        // leaves its slot empty.
        adapter.slots[target * kLunsPerTarget + lun] = virtual_devices[i];
        any = any || virtual_devices[i] != nullptr;
    }
    // A list whose entries all yield null adds no virtual adapter, so adapter numbers and the
    // count stay those of the real hosts.
    if (any) adapters_.push_back(std::move(adapter));
    start_workers();
}

Manager::~Manager() = default;

// Runs after the whole table is built; the map keyed by device pointer keeps one worker for a
// device shared by two slots.
void Manager::start_workers() {
    for (const Adapter& adapter : adapters_)
        for (const auto& device : adapter.slots)
            if (device && device->asynchronous() && !workers_.count(device.get()))
                workers_.emplace(device.get(), std::make_unique<AsyncWorker>(*device));
}

// The count is clamped to 255 so it fits the one-byte field.
uint8_t Manager::adapter_count() const { return static_cast<uint8_t>(std::min<size_t>(adapters_.size(), 255)); }

// Status COMPLETE in bits 8..15, count in bits 0..7: two adapters give 0x0102.
uint32_t Manager::support_info() const { return (uint32_t{ASPI_STATUS_COMPLETE} << 8) | adapter_count(); }

uint8_t Manager::host_adapter_inquiry(AspiHostAdapterInquiry& block) const {
    block.adapter_count = adapter_count();
    // With an empty table adapter 0 still completes, with count 0 and a blank adapter id; every
    // other number is invalid. adapter_count is written even for an invalid adapter.
    const bool no_adapters = adapters_.empty() && block.host_adapter == 0;
    if (!no_adapters && block.host_adapter >= adapters_.size()) return ASPI_STATUS_INVALID_ADAPTER;
    block.host_target_id = kNoHostTarget;
    put_padded(block.manager_id, kManagerId);
    put_padded(block.adapter_id, no_adapters ? std::string() : adapters_[block.host_adapter].id);
    std::memset(block.adapter_unique, 0, sizeof block.adapter_unique);
    block.adapter_unique[3] = kTargetsPerAdapter;
    // The smallest limit among the adapter's devices, stored little-endian: a device reporting
    // 32768 (0x8000) gives bytes 4..7 as 00 80 00 00.
    uint32_t max_transfer = ASPI_MAX_TRANSFER;
    if (!no_adapters) {
        for (const auto& device : adapters_[block.host_adapter].slots)
            if (device) max_transfer = std::min(max_transfer, device->max_transfer());
    }
    for (int i = 0; i < 4; ++i)
        block.adapter_unique[4 + i] = static_cast<uint8_t>(max_transfer >> (8 * i));
    return ASPI_STATUS_COMPLETE;
}

// Checks run in order adapter range, then target and LUN range, then an empty slot; status is
// COMPLETE only when a device is returned.
Device* Manager::find_device(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t* status) const {
    if (adapter >= adapters_.size()) {
        *status = ASPI_STATUS_INVALID_ADAPTER;
        return nullptr;
    }
    if (target >= kTargetsPerAdapter || lun >= kLunsPerTarget) {
        *status = ASPI_STATUS_NO_DEVICE;
        return nullptr;
    }
    Device* device = adapters_[adapter].slots[static_cast<size_t>(target * kLunsPerTarget + lun)].get();
    *status = device ? ASPI_STATUS_COMPLETE : ASPI_STATUS_NO_DEVICE;
    return device;
}

uint8_t Manager::device_type_query(AspiDeviceTypeQuery& block) const {
    uint8_t status;
    Device* device = find_device(block.host_adapter, block.target, block.lun, &status);
    block.device_type = device ? device->device_type() : ASPI_DEVICE_TYPE_UNKNOWN;
    return status;
}

uint8_t Manager::device_key_query(AspiDeviceKeyQuery& block) const {
    uint8_t status;
    Device* device = find_device(block.host_adapter, block.target, block.lun, &status);
    // Zeroing first keeps the key terminated even when a long key is cut to 243 bytes.
    std::memset(block.key, 0, sizeof block.key);
    if (!device) return status;
    std::string key = device->key();
    // A device without a key of its own is named by its address, e.g. "address:1:0:2" for adapter
    // 1, target 0, LUN 2.
    if (key.empty()) {
        key = "address:" + std::to_string(block.host_adapter) + ":" + std::to_string(block.target) + ":" +
              std::to_string(block.lun);
    }
    std::memcpy(block.key, key.data(), std::min(key.size(), sizeof block.key - 1));
    return status;
}

uint8_t Manager::execute(AspiExecuteCommand& block) {
    // The event is duplicated before any check so that an invalid request still signals it on
    // completion.
    const int event = take_completion_event(block);
    uint8_t status;
    Device* device = find_device(block.host_adapter, block.target, block.lun, &status);
    DataDirection direction = DataDirection::none;
    if (device) status = check_execute_block(block, &direction);
    // A found device's COMPLETE is replaced by the check's result, so anything other than PENDING
    // here is a lookup or block error ending the request at once.
    if (status != ASPI_STATUS_PENDING) {
        complete_request(block, status, event);
        return status;
    }

    if (auto worker = workers_.find(device); worker != workers_.end()) {
        // PENDING is stored before the job is queued; stored after, it could overwrite a final
        // status the worker had already written.
        __atomic_store_n(&block.status, ASPI_STATUS_PENDING, __ATOMIC_RELEASE);
        worker->second->submit(&block, direction, event);
        return ASPI_STATUS_PENDING;
    }
    status = run_on_device(*device, block, direction);
    complete_request(block, status, event);
    return status;
}

uint32_t Manager::send(void* request) {
    // A null request returns INVALID_REQUEST without writing anything, since there is no status
    // byte.
    if (!request) return ASPI_STATUS_INVALID_REQUEST;
    const uint8_t code = *static_cast<const uint8_t*>(request);
    uint8_t status;
    switch (code) {
    case ASPI_CMD_HOST_ADAPTER_INQUIRY: {
        auto& block = *static_cast<AspiHostAdapterInquiry*>(request);
        status = host_adapter_inquiry(block);
        __atomic_store_n(&block.status, status, __ATOMIC_RELEASE);
        return status;
    }
    case ASPI_CMD_GET_DEVICE_TYPE: {
        auto& block = *static_cast<AspiDeviceTypeQuery*>(request);
        status = device_type_query(block);
        __atomic_store_n(&block.status, status, __ATOMIC_RELEASE);
        return status;
    }
    case ASPI_CMD_EXECUTE_SCSI:
        return execute(*static_cast<AspiExecuteCommand*>(request));
    case ASPI_CMD_GET_DEVICE_KEY: {
        auto& block = *static_cast<AspiDeviceKeyQuery*>(request);
        status = device_key_query(block);
        __atomic_store_n(&block.status, status, __ATOMIC_RELEASE);
        return status;
    }
    default:
        // Every block has its status byte second.
        status = ASPI_STATUS_INVALID_COMMAND;
        __atomic_store_n(static_cast<uint8_t*>(request) + 1, status, __ATOMIC_RELEASE);
        return status;
    }
}

}  // namespace quillon::aspi

namespace {

// The manager of this process, built from the environment on first use. The
// library is linked not to be unloaded (dlclose keeps it), so the drives and
// their worker threads live until the process ends.
quillon::aspi::Manager& process_manager() {
    // A function-local static is built once even with concurrent first calls; if the constructor
    // throws, the entry points catch it and the next call tries to build it again.
    static quillon::aspi::Manager manager(quillon::aspi::ManagerConfig::from_environment());
    return manager;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) {
    try {
        return process_manager().support_info();
    } catch (...) {
        // A manager that could not be built reports ERROR in the status bits and zero adapters.
        return uint32_t{ASPI_STATUS_ERROR} << 8;
    }
}

extern "C" __attribute__((visibility("default"))) uint32_t SendASPI32Command(void* request) {
    try {
        return process_manager().send(request);
    } catch (...) {
        return ASPI_STATUS_ERROR;
    }
}
