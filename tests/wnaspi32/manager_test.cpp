// The manager over virtual drives: adapters, device types, the execute path
// (validation, data, sense, eject), completion events and asynchronous drives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/temp_home.h"
#include "tests/wnaspi32/aspi_blocks.h"
#include "vdrive/disc_image.h"
#include "wnaspi32/manager.h"

namespace quillon::aspi {
namespace {

namespace fs = std::filesystem;

using test::make_execute;
using test::read_cd_block;

constexpr int kSector = 2352;

// Three audio tracks, the second with a one-second pre-gap: track 1 at LBA 0,
// track 2's INDEX 00 at 300 and INDEX 01 at 375, track 3 at 825, lead-out 1025.
struct Disc {
    std::string cue;
    std::string bin;
};

const Disc& disc() {
    static const Disc d = [] {
        const std::string dir = test::make_temp_dir("disc");
        Disc made;
        made.cue = vdrive::write_audio_disc(dir, "disc", {{300}, {450, 75}, {200}});
        made.bin = dir + "/disc.bin";
        return made;
    }();
    return d;
}

struct Captured {
    std::vector<std::string> lines;
    ManagerConfig config(const std::string& drives) {
        ManagerConfig c;
        c.real_drives = false;
        c.virtual_drives = drives;
        c.warn = [this](const std::string& line) { lines.push_back(line); };
        return c;
    }
};

uint8_t sense_key(const AspiExecuteCommand& b) { return b.sense[2] & 0x0F; }

TEST(Manager, AdapterInquiryAndDeviceTypes) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue + ";nonsense:x;empty"));
    EXPECT_EQ(manager.support_info(), 0x0101u);
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0].rfind("quillon: virtual drive 1: ", 0), 0u) << warnings.lines[0];

    AspiHostAdapterInquiry inquiry{};
    inquiry.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
    EXPECT_EQ(manager.send(&inquiry), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry.status, ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry.adapter_count, 1);
    EXPECT_EQ(std::string(inquiry.manager_id, 16), "QUILLON SG ASPI ");
    EXPECT_EQ(std::string(inquiry.adapter_id, 16), "virtual         ");
    EXPECT_EQ(inquiry.adapter_unique[3], 8);
    EXPECT_EQ(inquiry.adapter_unique[6], 1);  // 65536 bytes, little-endian

    inquiry.host_adapter = 1;
    EXPECT_EQ(manager.send(&inquiry), ASPI_STATUS_INVALID_ADAPTER);
    EXPECT_EQ(inquiry.status, ASPI_STATUS_INVALID_ADAPTER);

    struct Case {
        uint8_t adapter, target, lun, status;
    };
    const Case cases[] = {
        {0, 0, 0, ASPI_STATUS_COMPLETE},   {0, 1, 0, ASPI_STATUS_NO_DEVICE},  // unknown kind
        {0, 2, 0, ASPI_STATUS_COMPLETE},   {0, 0, 1, ASPI_STATUS_NO_DEVICE},
        {0, 3, 0, ASPI_STATUS_NO_DEVICE},  {0, 8, 0, ASPI_STATUS_NO_DEVICE},
        {0, 0, 8, ASPI_STATUS_NO_DEVICE},  {1, 0, 0, ASPI_STATUS_INVALID_ADAPTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.adapter) << ":" << int(c.target) << ":" << int(c.lun));
        AspiDeviceTypeQuery query{};
        query.command = ASPI_CMD_GET_DEVICE_TYPE;
        query.host_adapter = c.adapter;
        query.target = c.target;
        query.lun = c.lun;
        EXPECT_EQ(manager.send(&query), c.status);
        EXPECT_EQ(query.status, c.status);
        if (c.status == ASPI_STATUS_COMPLETE) {
            EXPECT_EQ(query.device_type, ASPI_DEVICE_TYPE_CDROM);
        }
    }

    // A block of unknown kind is refused in its status byte.
    uint8_t odd[16] = {7};
    EXPECT_EQ(manager.send(odd), ASPI_STATUS_INVALID_COMMAND);
    EXPECT_EQ(odd[1], ASPI_STATUS_INVALID_COMMAND);
    EXPECT_EQ(manager.send(nullptr), ASPI_STATUS_INVALID_REQUEST);
}

// With no adapter at all, adapter 0 still answers (count 0), so a scan finds an
// empty machine instead of failing.
TEST(Manager, NoAdaptersAnswersAnEmptyInquiry) {
    Captured warnings;
    Manager manager(warnings.config(""));
    EXPECT_EQ(manager.support_info(), 0x0100u);
    AspiHostAdapterInquiry inquiry{};
    inquiry.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
    EXPECT_EQ(manager.send(&inquiry), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry.adapter_count, 0);
    inquiry.host_adapter = 1;
    EXPECT_EQ(manager.send(&inquiry), ASPI_STATUS_INVALID_ADAPTER);
    EXPECT_TRUE(warnings.lines.empty());
}

TEST(Manager, PlacesDrivesOnTargetsThenLunsUpTo64) {
    std::string list;
    for (int i = 0; i < 66; ++i) list += "empty;";
    Captured warnings;
    Manager manager(warnings.config(list));
    ASSERT_EQ(manager.adapters().size(), 1u);
    const auto& slots = manager.adapters()[0].slots;
    EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](const auto& d) { return d != nullptr; }));
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0].rfind("quillon: virtual drive 64: ", 0), 0u) << warnings.lines[0];

    // Entry 8 is target 0, LUN 1; entry 9 target 1, LUN 1.
    Captured none;
    Manager nine(none.config("empty;empty;empty;empty;empty;empty;empty;empty;cue:" + disc().cue));
    const auto& s = nine.adapters()[0].slots;
    EXPECT_NE(s[0 * 8 + 1], nullptr);
    EXPECT_EQ(s[1 * 8 + 1], nullptr);
    uint8_t toc[804];
    auto block = make_execute(0, 0, 1, ASPI_FLAG_DATA_IN, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0},
                              toc, sizeof toc);
    EXPECT_EQ(nine.send(&block), ASPI_STATUS_COMPLETE);
}

std::string device_key(Manager& manager, uint8_t target, uint8_t* status = nullptr) {
    AspiDeviceKeyQuery query{};
    query.command = ASPI_CMD_GET_DEVICE_KEY;
    query.target = target;
    const uint8_t answer = manager.send(&query);
    EXPECT_EQ(answer, query.status);
    if (status) *status = answer;
    return std::string(query.key, strnlen(query.key, sizeof query.key));
}

// Two programs list their drives differently (other virtual drives before,
// real drives shown in one only): a drive's key names its image file however
// it was spelt, wherever the drive stands; a drive only one process reaches
// has a key of its own.
TEST(Manager, DeviceKeysNameTheImageNotThePlace) {
    const std::string dir = test::make_temp_dir("keys");
    const fs::path cue(disc().cue);
    const std::string other_spelling =
        (cue.parent_path() / ".." / cue.parent_path().filename() / cue.filename()).string();
    Captured warnings;
    Manager one(warnings.config("cue:" + disc().cue + ";blank:cdrw;blank:cdrw,image=" + dir + "/out"));
    Manager two(warnings.config("empty;blank:cdrw,image=" + dir + "/./out;cue:" + other_spelling));
    const std::string image = device_key(one, 0);
    EXPECT_EQ(image, "image:" + fs::canonical(cue).string());
    EXPECT_EQ(device_key(two, 2), image);
    EXPECT_EQ(device_key(one, 2), "image:" + fs::canonical(dir).string() + "/out");
    EXPECT_EQ(device_key(two, 1), device_key(one, 2));
    const std::string blank = device_key(one, 1), empty = device_key(two, 0);
    EXPECT_EQ(blank.rfind("process:" + std::to_string(::getpid()) + ":", 0), 0u) << blank;
    EXPECT_NE(blank, empty);
    uint8_t status = 0;
    EXPECT_EQ(device_key(one, 5, &status), "");
    EXPECT_EQ(status, ASPI_STATUS_NO_DEVICE);
}

TEST(Manager, InquiryAndTocBytes) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue));

    uint8_t inquiry[36] = {};
    auto block = make_execute(0, 0, 0, ASPI_FLAG_DATA_IN, {0x12, 0, 0, 0, 36, 0}, inquiry, 36);
    ASSERT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(inquiry[0] & 0x1F, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 24), "QUILLON VIRTUAL CD-ROM  ");

    // READ TOC as the program sends it: MSF, format 0, 804 bytes, with event flag.
    uint8_t toc[804];
    std::memset(toc, 0xEE, sizeof toc);
    block = make_execute(0, 0, 0, 0x48, {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc, sizeof toc);
    ASSERT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
    const uint8_t want_msf[] = {
        0x00, 0x22, 1, 3,
        0, 0x10, 1, 0, 0, 0, 2, 0,    // track 1 at 00:02:00
        0, 0x10, 2, 0, 0, 0, 7, 0,    // track 2 at LBA 375 = 00:07:00
        0, 0x10, 3, 0, 0, 0, 13, 0,   // track 3 at LBA 825 = 00:13:00
        0, 0x10, 0xAA, 0, 0, 0, 15, 50,  // lead-out at LBA 1025 = 00:15:50
    };
    EXPECT_EQ(std::vector<uint8_t>(toc, toc + sizeof want_msf),
              std::vector<uint8_t>(want_msf, want_msf + sizeof want_msf));

    block = make_execute(0, 0, 0, 0x48, {0x43, 0x00, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc, sizeof toc);
    ASSERT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
    const uint8_t want_lba[] = {
        0x00, 0x22, 1, 3,
        0, 0x10, 1, 0, 0, 0, 0, 0,
        0, 0x10, 2, 0, 0, 0, 0x01, 0x77,
        0, 0x10, 3, 0, 0, 0, 0x03, 0x39,
        0, 0x10, 0xAA, 0, 0, 0, 0x04, 0x01,
    };
    EXPECT_EQ(std::vector<uint8_t>(toc, toc + sizeof want_lba),
              std::vector<uint8_t>(want_lba, want_lba + sizeof want_lba));
}

// The whole disc read the way a rip job reads it (10 sectors, then one at a
// time for the tail) comes back byte for byte as the bin file holds it.
TEST(Manager, ReadCdReturnsTheBinBytes) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue));
    const auto bin = test::file_bytes(disc().bin, 0, 1025 * kSector);
    ASSERT_EQ(bin.size(), 1025u * kSector);

    std::vector<uint8_t> read;
    std::vector<uint8_t> buffer(10 * kSector);
    for (int lba = 0; lba < 1025;) {
        const int count = 1025 - lba >= 10 ? 10 : 1;
        auto block = read_cd_block(0, 0, lba, count, buffer.data());
        ASSERT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE) << lba;
        read.insert(read.end(), buffer.begin(), buffer.begin() + count * kSector);
        lba += count;
    }
    EXPECT_TRUE(read == bin);
}

TEST(Manager, ErrorsCarrySense) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue + ",bad=400-409;empty"));
    std::vector<uint8_t> buffer(10 * kSector);

    struct Case {
        const char* what;
        uint8_t target;
        int lba;
        uint8_t key, asc;
    };
    const Case cases[] = {
        {"beyond the lead-out", 0, 1020, 0x05, 0x21},
        {"unreadable sectors", 0, 405, 0x03, 0x11},
        {"no disc", 1, 0, 0x02, 0x3A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto block = read_cd_block(0, c.target, c.lba, 10, buffer.data());
        EXPECT_EQ(manager.send(&block), ASPI_STATUS_ERROR);
        EXPECT_EQ(block.status, ASPI_STATUS_ERROR);
        EXPECT_EQ(block.target_status, 2);
        EXPECT_EQ(block.adapter_status, 0);
        EXPECT_EQ(block.sense[0] & 0x7F, 0x70);
        EXPECT_EQ(sense_key(block), c.key);
        EXPECT_EQ(block.sense[12], c.asc);
    }

    // Only the sense bytes the caller asked for are written.
    auto block = read_cd_block(0, 1, 0, 1, buffer.data());
    block.sense_length = 4;
    std::memset(block.sense, 0xEE, sizeof block.sense);
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_ERROR);
    EXPECT_EQ(sense_key(block), 0x02);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(block.sense[i], 0xEE) << i;
}

TEST(Manager, EjectAndLoad) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue));
    const auto unit_ready = [&] {
        auto block = make_execute(0, 0, 0, ASPI_FLAG_EVENT_NOTIFY, {0, 0, 0, 0, 0, 0}, nullptr, 0);
        manager.send(&block);
        return block;
    };
    EXPECT_EQ(unit_ready().status, ASPI_STATUS_COMPLETE);

    auto eject = make_execute(0, 0, 0, ASPI_FLAG_DATA_OUT, {0x1B, 0, 0, 0, 0x02, 0}, nullptr, 0);
    EXPECT_EQ(manager.send(&eject), ASPI_STATUS_COMPLETE);
    auto after = unit_ready();
    EXPECT_EQ(after.status, ASPI_STATUS_ERROR);
    EXPECT_EQ(sense_key(after), 0x02);
    EXPECT_EQ(after.sense[12], 0x3A);

    auto load = make_execute(0, 0, 0, ASPI_FLAG_DATA_OUT, {0x1B, 0, 0, 0, 0x03, 0}, nullptr, 0);
    EXPECT_EQ(manager.send(&load), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(unit_ready().status, ASPI_STATUS_COMPLETE);
}

TEST(Manager, RefusesMalformedBlocks) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue));
    static uint8_t buffer[ASPI_MAX_TRANSFER + 1];
    struct Case {
        const char* what;
        std::function<void(AspiExecuteCommand&)> spoil;
    };
    const Case cases[] = {
        {"cdb length 0", [](AspiExecuteCommand& b) { b.cdb_length = 0; }},
        {"cdb length 7", [](AspiExecuteCommand& b) { b.cdb_length = 7; }},
        {"cdb length 17", [](AspiExecuteCommand& b) { b.cdb_length = 17; }},
        {"too long", [](AspiExecuteCommand& b) { b.buffer_length = ASPI_MAX_TRANSFER + 1; }},
        {"no buffer", [](AspiExecuteCommand& b) { b.buffer = nullptr; }},
        {"both directions", [](AspiExecuteCommand& b) { b.flags = ASPI_FLAG_DATA_IN | ASPI_FLAG_DATA_OUT; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto block = read_cd_block(0, 0, 0, 1, buffer);
        c.spoil(block);
        EXPECT_EQ(manager.send(&block), ASPI_STATUS_INVALID_REQUEST);
        EXPECT_EQ(block.status, ASPI_STATUS_INVALID_REQUEST);
    }
    // Wrong addresses are reported as such.
    auto block = read_cd_block(3, 0, 0, 1, buffer);
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_INVALID_ADAPTER);
    block = read_cd_block(0, 5, 0, 1, buffer);
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_NO_DEVICE);
    // The largest transfer is accepted (a READ CD of 27 sectors fits in 64 KiB).
    block = read_cd_block(0, 0, 0, 27, buffer);
    block.buffer_length = ASPI_MAX_TRANSFER;
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
}

// READ DISC INFORMATION goes out with only the posting bit: the manager takes
// the data-in direction from the command.
TEST(Manager, DirectionFromTheCommandWhenFlagsNameNone) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue));
    uint8_t info[34];
    std::memset(info, 0xEE, sizeof info);
    auto block = make_execute(0, 0, 0, ASPI_FLAG_POSTING, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0},
                              info, sizeof info);
    ASSERT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(info[0] << 8 | info[1], 32);  // disc information length
    EXPECT_EQ(info[2] & 0x03, 2);           // a finished disc

    EXPECT_EQ(direction_of_opcode(0x2A), DataDirection::out);
    EXPECT_EQ(direction_of_opcode(0x55), DataDirection::out);
    EXPECT_EQ(direction_of_opcode(0x5D), DataDirection::out);
    EXPECT_EQ(direction_of_opcode(0xBE), DataDirection::in);
}

// The burner sends SET CD SPEED with the data-out flag and a 64-byte buffer
// the command does not use: nothing may go to the device as data.
TEST(Manager, CommandsWithoutADataPhaseMoveNoData) {
    uint8_t unused[64] = {};
    const struct {
        uint8_t flags;
        std::initializer_list<uint8_t> cdb;
    } cases[] = {
        {ASPI_FLAG_DATA_OUT, {0xBB, 0, 0, 0, 0x1B, 0x90, 0, 0, 0, 0, 0, 0}},  // SET CD SPEED
        {ASPI_FLAG_DATA_OUT, {0x1B, 0, 0, 0, 0x02, 0}},                       // START STOP UNIT
        {ASPI_FLAG_DATA_OUT, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},     // BLANK
        {ASPI_FLAG_DATA_IN | ASPI_FLAG_EVENT_NOTIFY, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // STOP PLAY/SCAN
        {0, {0x00, 0, 0, 0, 0, 0}},                                           // TEST UNIT READY
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(*c.cdb.begin()));
        auto block = make_execute(0, 0, 0, c.flags, c.cdb, unused, sizeof unused);
        DataDirection direction = DataDirection::in;
        EXPECT_EQ(check_execute_block(block, &direction), ASPI_STATUS_PENDING);
        EXPECT_EQ(direction, DataDirection::none);
    }
    // Commands with data keep the direction their flags give.
    auto write = make_execute(0, 0, 0, ASPI_FLAG_DATA_OUT, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, unused, sizeof unused);
    DataDirection direction = DataDirection::none;
    EXPECT_EQ(check_execute_block(write, &direction), ASPI_STATUS_PENDING);
    EXPECT_EQ(direction, DataDirection::out);
}

uint64_t event_count(int fd) {
    uint64_t value = 0;
    if (::read(fd, &value, sizeof value) != sizeof value) return 0;
    return value;
}

bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

TEST(Manager, SignalsTheCompletionEventWhenAsked) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue));
    const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(event, 0);
    uint8_t toc[804];
    // With the event flag: signalled once per request, also for a refused one.
    auto block = make_execute(0, 0, 0, 0x48, {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc, sizeof toc);
    block.completion_event = event;
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
    block.cdb_length = 9;
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_INVALID_REQUEST);
    EXPECT_EQ(event_count(event), 2u);
    // Without the flag the event is left alone.
    block = make_execute(0, 0, 0, ASPI_FLAG_DATA_IN, {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc,
                         sizeof toc);
    block.completion_event = event;
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(event_count(event), 0u);
    ::close(event);
}

// An async=1 drive returns at once with the request pending, completes the
// requests in the order they came, and then signals each event.
TEST(Manager, AsynchronousDriveCompletesInOrder) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue + ",async=1,speed=1"));
    const auto bin = test::file_bytes(disc().bin, 0, 50 * kSector);

    constexpr int kRequests = 5;
    std::vector<std::vector<uint8_t>> buffers(kRequests, std::vector<uint8_t>(10 * kSector));
    std::vector<AspiExecuteCommand> blocks;
    std::vector<int> events;
    for (int i = 0; i < kRequests; ++i) {
        blocks.push_back(read_cd_block(0, 0, i * 10, 10, buffers[static_cast<size_t>(i)].data()));
        blocks.back().flags |= ASPI_FLAG_EVENT_NOTIFY;
        events.push_back(::eventfd(0, EFD_CLOEXEC));
        blocks.back().completion_event = events.back();
    }
    for (auto& block : blocks) EXPECT_EQ(manager.send(&block), ASPI_STATUS_PENDING);
    // At 1x, ten sectors take 2/15 s: the first request cannot be done yet.
    EXPECT_EQ(__atomic_load_n(&blocks[0].status, __ATOMIC_ACQUIRE), ASPI_STATUS_PENDING);

    ASSERT_TRUE(wait_readable(events.back(), 20000));
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        // The last one is done, so every earlier one is done too.
        EXPECT_EQ(__atomic_load_n(&blocks[static_cast<size_t>(i)].status, __ATOMIC_ACQUIRE),
                  ASPI_STATUS_COMPLETE);
        EXPECT_TRUE(wait_readable(events[static_cast<size_t>(i)], 0));
        EXPECT_TRUE(std::equal(buffers[static_cast<size_t>(i)].begin(), buffers[static_cast<size_t>(i)].end(),
                               bin.begin() + i * 10 * kSector));
        ::close(events[static_cast<size_t>(i)]);
    }
}

// The owner may close its event while the request is pending (or right after
// it sees the status); the signal then never lands in whatever file reuses the
// descriptor's number.
TEST(Manager, ClosedEventNeverHitsAReusedDescriptor) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue + ",async=1,speed=1"));
    std::vector<uint8_t> buffer(10 * kSector);
    auto block = read_cd_block(0, 0, 0, 10, buffer.data());
    block.flags |= ASPI_FLAG_EVENT_NOTIFY;
    const int event = ::eventfd(0, EFD_CLOEXEC);
    block.completion_event = event;
    EXPECT_EQ(manager.send(&block), ASPI_STATUS_PENDING);
    ::close(event);
    const std::string path = test::make_temp_dir("fd") + "/victim";
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(file, event);  // the lowest free number: the event's
    EXPECT_EQ(test::wait_status(block), ASPI_STATUS_COMPLETE);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ::close(file);
}

// A manager going away ends what its drives still had queued, so nobody waits
// for ever.
TEST(Manager, ShutdownAbortsQueuedRequests) {
    constexpr int kRequests = 4;
    std::vector<std::vector<uint8_t>> buffers(kRequests, std::vector<uint8_t>(10 * kSector));
    std::vector<AspiExecuteCommand> blocks;
    for (int i = 0; i < kRequests; ++i)
        blocks.push_back(read_cd_block(0, 0, i * 10, 10, buffers[static_cast<size_t>(i)].data()));
    {
        Captured warnings;
        Manager manager(warnings.config("cue:" + disc().cue + ",async=1,speed=1"));
        for (auto& block : blocks) manager.send(&block);
    }
    // The one in progress may finish; the rest are aborted, none left pending.
    for (const auto& block : blocks)
        EXPECT_TRUE(block.status == ASPI_STATUS_COMPLETE || block.status == ASPI_STATUS_ABORTED);
    EXPECT_EQ(blocks.back().status, ASPI_STATUS_ABORTED);
}

// Several threads reading one drive at once each get their own sectors.
TEST(Manager, ConcurrentReadsStayApart) {
    Captured warnings;
    Manager manager(warnings.config("cue:" + disc().cue + ";cue:" + disc().cue));
    const auto bin = test::file_bytes(disc().bin, 0, 1020 * kSector);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> buffer(10 * kSector);
            for (int lba = t * 10; lba + 10 <= 1020; lba += 40) {
                auto block = read_cd_block(0, static_cast<uint8_t>(t % 2), lba, 10, buffer.data());
                if (manager.send(&block) != ASPI_STATUS_COMPLETE ||
                    !std::equal(buffer.begin(), buffer.end(), bin.begin() + lba * kSector))
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quillon::aspi
