// The program's side of the drive-access manager: each start-up failure row
// through the test managers, the drive scan through a fake manager, and the
// completion of execute requests (polled, event, given up).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "drive/aspi_manager.h"
#include "drive/aspi_transport.h"
#include "drive/commands.h"
#include "drive/discovery.h"
#include "drive/pinned_buffer.h"
#include "platform/dynlib/dynlib.h"
#include "tests/drive/drive_fakes.h"

namespace quillon {
namespace {

using test::RecordingWindow;

// --- start-up failures through the test managers ---

struct StartupRow {
    const char* library;  // file in the test library folder, or "" for none
    const char* status;   // QUILLON_TEST_ASPI_STATUS
    const char* caption;
    const char* message;
    const char* status_text;
};

TEST(AspiInitialise, EveryFailureRowReportsDisablesAndShowsTheAspiWindow) {
    const StartupRow rows[] = {
        {"", "", "Error FS 002", "LoadLibrary:\nWNASPI32.DLL not found. You must install ASPI layer !",
         "WNASPI32.dll not found"},
        {"libaspi_no_support.so", "", "Error FS 003", "GetProcAddress:\nGetASPI32SupportInfo not found.",
         "GetASPI32SupportInfo not found."},
        {"libaspi_no_send.so", "", "Error FS 004", "GetProcAddress:\npfnSendASPI32Command not found.",
         "SendASPI32Command not found."},
        {"libaspi_status.so", "225", "GetASPISupportInfo:", "Too old ASPI layer.", "Too old ASPI layer."},
        {"libaspi_status.so", "226", "GetASPISupportInfo:", "Windows ASPI don't support real mode.",
         "Windows ASPI don't support real mode."},
        {"libaspi_status.so", "227", "GetASPISupportInfo:", "ASPI Erreur : ASPI manager not found.",
         "ASPI manager not found."},
        {"libaspi_status.so", "0", "GetASPISupportInfo:", "ASPI initialisation error.", "ASPI initialisation error."},
        {"libaspi_status.so", "228", "GetASPISupportInfo:", "ASPI initialisation error.",
         "ASPI initialisation error."},
    };
    for (const StartupRow& row : rows) {
        SCOPED_TRACE(row.caption + std::string(" ") + row.status);
        reset_drive_layer();
        const std::string library = *row.library ? std::string(QUILLON_TESTLIB_DIR "/") + row.library
                                                 : std::string(QUILLON_TESTLIB_DIR "/libnot_there.so");
        dynlib::set_override("WNASPI32.DLL", library);
        setenv("QUILLON_TEST_ASPI_STATUS", row.status, 1);
        RecordingWindow window;
        EXPECT_FALSE(aspi_initialise(window));
        const std::vector<std::string> expected = {
            std::string("error_box|") + row.caption + "|" + row.message, "disable_drive_commands", "aspi_dialog"};
        EXPECT_EQ(window.calls, expected);
        EXPECT_EQ(aspi_status_text(), row.status_text);
        EXPECT_EQ(drive_table().count(), 0);
        EXPECT_FALSE(current_transport());
    }
    unsetenv("QUILLON_TEST_ASPI_STATUS");
    dynlib::clear_overrides();
    reset_drive_layer();
}

TEST(AspiInitialise, ReadyManagerBindsAndScans) {
    reset_drive_layer();
    dynlib::set_override("WNASPI32.DLL", QUILLON_TESTLIB_DIR "/libaspi_status.so");
    setenv("QUILLON_TEST_ASPI_STATUS", "1", 1);
    RecordingWindow window;
    EXPECT_TRUE(aspi_initialise(window));
    EXPECT_EQ(aspi_status_text(), "ASPI ok.");
    EXPECT_TRUE(window.calls.empty());  // the test manager has no adapter
    EXPECT_TRUE(aspi_entry_points().send_command);
    EXPECT_TRUE(current_transport());
    unsetenv("QUILLON_TEST_ASPI_STATUS");
    dynlib::clear_overrides();
    reset_drive_layer();
}

// --- the scan through a fake manager ---

struct FakeDevice {
    uint8_t type;
    std::string identification;  // 28 bytes from offset 8; empty: INQUIRY fails
};

struct FakeManager {
    bool adapter0_fails = false;
    int adapter_count = 0;
    std::set<int> failing_adapters;
    uint32_t max_transfer = 0;  // bytes 4 to 7 of the adapter field
    std::map<std::tuple<int, int, int>, FakeDevice> devices;
    std::vector<std::string> log;
    // Execute requests: complete at once, or from another thread after a delay.
    bool async = false;
    std::chrono::milliseconds delay{20};
    bool never_complete = false;
    std::vector<const uint8_t*> buffers;  // the data buffer of each execute request
    std::atomic<int> completed{0};        // asynchronous completions so far
};

FakeManager* manager = nullptr;

uint32_t fake_support_info() { return ASPI_STATUS_COMPLETE << 8; }

// The event to signal, taken when the request arrives, as a manager must: once
// the final status is published the block belongs to its owner again, who may
// reuse it for the next request and close the event at once.
int take_event(const AspiExecuteCommand& block) {
    if (!(block.flags & ASPI_FLAG_EVENT_NOTIFY) || block.completion_event == 0) return -1;
    return ::fcntl(static_cast<int>(block.completion_event), F_DUPFD_CLOEXEC, 0);
}

// Publishes the status, then signals the event taken before; the block is not
// touched after the status.
void complete(AspiExecuteCommand* block, uint8_t status, int event) {
    __atomic_store_n(&block->status, status, __ATOMIC_RELEASE);
    if (event < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(event, &one, sizeof one);
    ::close(event);
}

uint32_t fake_send(void* request) {
    auto* bytes = static_cast<uint8_t*>(request);
    if (bytes[0] == ASPI_CMD_HOST_ADAPTER_INQUIRY) {
        auto* q = static_cast<AspiHostAdapterInquiry*>(request);
        manager->log.push_back("adapter " + std::to_string(q->host_adapter));
        const bool fails = q->host_adapter == 0 ? manager->adapter0_fails : manager->failing_adapters.count(q->host_adapter) > 0;
        q->adapter_count = static_cast<uint8_t>(manager->adapter_count);
        for (int i = 0; i < 4; ++i) q->adapter_unique[4 + i] = static_cast<uint8_t>(manager->max_transfer >> (8 * i));
        q->status = fails ? ASPI_STATUS_INVALID_ADAPTER : ASPI_STATUS_COMPLETE;
        return q->status;
    }
    if (bytes[0] == ASPI_CMD_GET_DEVICE_TYPE) {
        auto* q = static_cast<AspiDeviceTypeQuery*>(request);
        auto it = manager->devices.find({q->host_adapter, q->target, q->lun});
        if (it == manager->devices.end()) {
            q->status = ASPI_STATUS_NO_DEVICE;
        } else {
            q->device_type = it->second.type;
            q->status = ASPI_STATUS_COMPLETE;
        }
        return q->status;
    }
    auto* block = static_cast<AspiExecuteCommand*>(request);
    manager->buffers.push_back(block->buffer);
    if (manager->never_complete) return ASPI_STATUS_PENDING;
    uint8_t status = ASPI_STATUS_ERROR;
    if (block->cdb[0] == 0x12) {
        manager->log.push_back("inquiry " + std::to_string(block->host_adapter) + ":" +
                               std::to_string(block->target) + ":" + std::to_string(block->lun));
        auto it = manager->devices.find({block->host_adapter, block->target, block->lun});
        if (it != manager->devices.end() && !it->second.identification.empty()) {
            std::memset(block->buffer, 0, block->buffer_length);
            block->buffer[0] = it->second.type;
            block->buffer[4] = 31;
            std::memcpy(block->buffer + 8, it->second.identification.data(),
                        std::min<size_t>(it->second.identification.size(), 28));
            status = ASPI_STATUS_COMPLETE;
        }
    } else if (block->cdb[0] == 0x00) {
        status = ASPI_STATUS_COMPLETE;
    } else if (block->cdb[0] == 0xBE) {
        status = ASPI_STATUS_COMPLETE;  // READ CD: the audio is written at completion
    } else {
        block->sense[0] = 0x70;
        block->sense[2] = 0x02;
        block->sense[12] = 0x3A;
        block->sense[13] = 0x01;
    }
    const int event = take_event(*block);
    const bool audio = block->cdb[0] == 0xBE;
    if (manager->async) {
        std::thread([block, status, event, audio, delay = manager->delay, done = &manager->completed] {
            std::this_thread::sleep_for(delay);
            if (audio) std::memset(block->buffer, 0xAB, block->buffer_length);
            complete(block, status, event);
            ++*done;
        }).detach();
        return ASPI_STATUS_PENDING;
    }
    if (audio) std::memset(block->buffer, 0xAB, block->buffer_length);
    complete(block, status, event);
    return status;
}

// Vendor, product and revision padded with blanks as a drive sends them.
std::string identification(std::string vendor, std::string product, std::string revision) {
    vendor.resize(8, ' ');
    product.resize(16, ' ');
    revision.resize(4, ' ');
    return vendor + product + revision;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_drive_layer();
        manager = &fake;
        bind_aspi_manager(fake_support_info, fake_send);
    }
    void TearDown() override {
        reset_drive_layer();
        manager = nullptr;
    }
    FakeManager fake;
    RecordingWindow window;
};

TEST_F(ScanTest, TwoDrivesInAddressOrderAndOtherDevicesSkipped) {
    fake.adapter_count = 3;
    // The identification keeps the drive's blanks: vendor "ABC" padded to 8.
    fake.devices[{2, 1, 0}] = {5, identification("ABC", "CD-RW 52X", "1.02")};
    fake.devices[{0, 3, 1}] = {5, identification("VENDOR", "DVD WRITER", "2.0")};
    fake.devices[{0, 3, 0}] = {0, identification("DISK", "BIG DISK", "9.9")};  // a disk
    fake.devices[{0, 0, 0}] = {5, ""};                              // INQUIRY fails
    scan_drives(window);

    const std::vector<std::string> expected = {
        "drive|0:0:0 Inquiry error.",
        "drive|0:3:1 VENDOR  DVD WRITER      2.0",
        "drive|2:1:0 ABC     CD-RW 52X       1.0",
    };
    EXPECT_EQ(window.calls, expected);
    ASSERT_EQ(drive_table().count(), 3);
    EXPECT_EQ(drive_table().drives[2].address, (DriveAddress{2, 1, 0}));
    EXPECT_EQ(drive_table().drives[2].text, "2:1:0 ABC     CD-RW 52X       1.0");
    EXPECT_EQ(drive_table().drives[1].address, (DriveAddress{0, 3, 1}));
    // Every device found is inquired, whatever its type, in target then LUN order.
    std::vector<std::string> inquiries;
    for (const auto& line : fake.log)
        if (line.rfind("inquiry", 0) == 0) inquiries.push_back(line);
    EXPECT_EQ(inquiries, (std::vector<std::string>{"inquiry 0:0:0", "inquiry 0:3:0", "inquiry 0:3:1", "inquiry 2:1:0"}));
}

TEST_F(ScanTest, AdapterFailures) {
    fake.adapter0_fails = true;
    fake.adapter_count = 2;
    fake.devices[{1, 0, 0}] = {5, "X"};
    scan_drives(window);
    EXPECT_EQ(window.calls, std::vector<std::string>{"error_box|Error 001 :|Adaptator request error"});
    EXPECT_EQ(drive_table().count(), 0);

    window.calls.clear();
    fake.adapter0_fails = false;
    fake.failing_adapters = {1};
    fake.devices[{2, 0, 0}] = {5, identification("LATER", "DRIVE", "1.0")};
    fake.adapter_count = 3;
    scan_drives(window);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"error_box|Error FS 007:|Host adapter number 1: inquiry failed.",
                                                      "drive|2:0:0 LATER   DRIVE           1.0"}));
}

// The largest transfer the manager names for an adapter, kept below the cap;
// no figure, an absurdly small one or a failed inquiry give the cap.
TEST_F(ScanTest, AdapterMaxTransferIsTheManagersFigureUpToTheCap) {
    fake.adapter_count = 2;
    fake.failing_adapters = {1};
    const struct {
        uint32_t reported;
        uint8_t adapter;
        uint32_t expected;
    } cases[] = {
        {65536, 0, 65536}, {32768, 0, 32768}, {1 << 20, 0, 65536}, {0, 0, 65536}, {512, 0, 65536}, {32768, 1, 65536},
    };
    for (const auto& c : cases) {
        fake.max_transfer = c.reported;
        EXPECT_EQ(adapter_max_transfer(c.adapter, 65536), c.expected) << c.reported << " on adapter " << int{c.adapter};
    }
}

TEST_F(ScanTest, NoCdDeviceMeansAnEmptyTableWithoutMessage) {
    fake.adapter_count = 1;
    fake.devices[{0, 0, 0}] = {0, "DISK"};
    scan_drives(window);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(drive_table().count(), 0);
}

TEST_F(ScanTest, AtMostNinetyNineDrivesAreKept) {
    fake.adapter_count = 2;
    for (int a = 0; a < 2; ++a)
        for (int t = 0; t < 8; ++t)
            for (int l = 0; l < 8; ++l) fake.devices[{a, t, l}] = {5, "MANY"};
    scan_drives(window);
    EXPECT_EQ(drive_table().count(), 99);
    EXPECT_EQ(window.calls.size(), 99u);
    EXPECT_EQ(drive_table().drives.back().address, (DriveAddress{1, 4, 2}));
}

TEST_F(ScanTest, ShortOrOddInquiryAnswers) {
    fake.adapter_count = 1;
    fake.devices[{0, 0, 0}] = {5, std::string("AB\0CD", 5)};
    scan_drives(window);
    EXPECT_EQ(drive_table().drives.at(0).text, "0:0:0 AB");

    // A drive that states less than 36 bytes of INQUIRY data.
    auto transport = std::make_shared<test::RecordingTransport>();
    transport->answer = [](ScsiRequest& r) {
        std::memset(r.buffer, 'A', r.buffer_length);
        r.buffer[4] = 20;
        return kScsiStatusOk;
    };
    set_transport(transport);
    EXPECT_EQ(inquire_drive(0, 0, 0), "Inquiry error.");
}

// --- completion of execute requests over the manager ---

TEST_F(ScanTest, PolledAndEventRequestsGiveTheSameResult) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "sync");
        fake.async = async;
        EXPECT_TRUE(mmc::test_unit_ready({0, 0, 0}).ok());  // polled
        std::array<uint8_t, 804> toc{};
        ScsiRequest polled({0, 0, 0}, Cdb(0x43, 10));
        polled.direction = DataDirection::in;
        polled.buffer = toc.data();
        polled.buffer_length = 804;
        polled.aspi_flags = 0x48;
        ScsiRequest event = polled;
        event.completion = Completion::event;
        EXPECT_EQ(scsi_execute(polled), ASPI_STATUS_ERROR);
        EXPECT_EQ(scsi_execute(event), ASPI_STATUS_ERROR);
        for (const ScsiRequest* r : {&polled, &event}) {
            EXPECT_EQ(r->sense_key, 0x02);
            EXPECT_EQ(r->asc, 0x3A);
            EXPECT_EQ(r->ascq, 0x01);
        }
    }
}

TEST_F(ScanTest, ARequestThatStaysPendingIsGivenUp) {
    fake.never_complete = true;
    set_transport(std::make_shared<AspiTransport>(fake_send, std::chrono::milliseconds(0)));
    for (Completion mode : {Completion::polled, Completion::event}) {
        std::array<uint8_t, 36> answer{};
        ScsiRequest request({0, 0, 0}, Cdb(0x12, 6));
        request.direction = DataDirection::in;
        request.buffer = answer.data();
        request.buffer_length = 36;
        request.completion = mode;
        request.timeout = std::chrono::milliseconds(30);
        EXPECT_EQ(scsi_execute(request), kScsiStatusTimeout);
    }
}

// A READ CD of one sector into `buffer`, given up after `timeout`.
uint8_t read_one_sector(uint8_t* buffer, BufferOwner owner,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(30)) {
    ScsiRequest request({0, 0, 0}, Cdb(0xBE, 12));
    request.direction = DataDirection::in;
    request.aspi_flags = kAspiFlagDataIn;
    request.buffer = buffer;
    request.buffer_length = 2352;
    request.buffer_owner = std::move(owner);
    request.timeout = timeout;
    // As READ CD waits: the time limit is looked at every millisecond.
    request.completion = Completion::event;
    return scsi_execute(request);
}

void wait_for_completions(const FakeManager& fake, int count) {
    while (fake.completed.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(ScanTest, SharedMemoryIsFilledDirectlyAndOutlivesAGivenUpRead) {
    fake.async = true;
    set_transport(std::make_shared<AspiTransport>(fake_send, std::chrono::milliseconds(0)));

    // In time: the manager wrote straight into the caller's memory.
    PinnedBuffer memory(2352);
    EXPECT_EQ(read_one_sector(memory.data(), memory.owner(), std::chrono::seconds(10)), kScsiStatusOk);
    EXPECT_EQ(fake.buffers.back(), memory.data());
    EXPECT_EQ(memory.data()[2351], 0xAB);
    EXPECT_FALSE(memory.held_by_request());

    // Given up: the caller lets go of its memory at once, the manager writes
    // into it later (freed memory would show under AddressSanitizer).
    fake.delay = std::chrono::milliseconds(800);
    std::weak_ptr<void> given_up;
    {
        PinnedBuffer late(2352);
        EXPECT_EQ(read_one_sector(late.data(), late.owner()), kScsiStatusTimeout);
        EXPECT_TRUE(late.held_by_request()) << "the owner must take fresh memory";
        given_up = late.owner();
    }
    EXPECT_FALSE(given_up.expired());
    wait_for_completions(fake, 2);
    // The next request releases what the manager has finished with.
    fake.delay = std::chrono::milliseconds(0);
    EXPECT_TRUE(mmc::test_unit_ready({0, 0, 0}).ok());
    EXPECT_TRUE(given_up.expired());

    // Memory that is not shared goes through the transport's own buffer: a
    // late completion never reaches it.
    fake.delay = std::chrono::milliseconds(800);
    std::vector<uint8_t> plain(2352, 0);
    EXPECT_EQ(read_one_sector(plain.data(), {}), kScsiStatusTimeout);
    EXPECT_NE(fake.buffers.back(), plain.data());
    wait_for_completions(fake, 4);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), 0), 2352);
}

TEST_F(ScanTest, MalformedRequestsAreRefusedBeforeTheManager) {
    std::vector<uint8_t> big(65537);
    ScsiRequest too_long({0, 0, 0}, Cdb(0x28, 10));
    too_long.buffer = big.data();
    too_long.buffer_length = 65537;
    EXPECT_EQ(scsi_execute(too_long), kScsiStatusInvalidRequest);
    ScsiRequest no_buffer({0, 0, 0}, Cdb(0x28, 10));
    no_buffer.buffer_length = 10;
    EXPECT_EQ(scsi_execute(no_buffer), kScsiStatusInvalidRequest);
    ScsiRequest odd_length({0, 0, 0}, Cdb(0x28, 7));
    EXPECT_EQ(scsi_execute(odd_length), kScsiStatusInvalidRequest);
    EXPECT_TRUE(fake.log.empty());
}

}  // namespace
}  // namespace quillon
