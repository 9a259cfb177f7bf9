// Discovery of SCSI generic devices from recorded sysfs and SG_GET_SCSI_ID
// answers, and the SG backend's handling of answers and unusable nodes.
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/temp_home.h"
#include "tests/wnaspi32/aspi_blocks.h"
#include "wnaspi32/manager.h"
#include "wnaspi32/sg_backend.h"
#include "wnaspi32/sg_enumerate.h"

namespace quillon::aspi {
namespace {

namespace fs = std::filesystem;

SgProbe opened(const std::string& name, ScsiId id) {
    SgProbe p;
    p.name = name;
    p.node = "/dev/" + name;
    p.ioctl_id = id;
    return p;
}

SgProbe denied(const std::string& name, const std::string& address, const std::string& type) {
    SgProbe p;
    p.name = name;
    p.node = "/dev/" + name;
    p.open_error = EACCES;
    p.sysfs_address = address;
    p.sysfs_type = type;
    return p;
}

TEST(SgEnumerate, ParsesSysfsAddressesAndTypes) {
    struct Case {
        const char* text;
        bool ok;
        int host = 0, channel = 0, id = 0, lun = 0;
    };
    const Case cases[] = {
        {"2:0:0:0", true, 2, 0, 0, 0},     {"10:1:3:7", true, 10, 1, 3, 7},
        {"0:0:15:1024", true, 0, 0, 15, 1024},
        {"", false}, {"2:0:0", false},     {"2:0:0:0:1", false}, {"a:0:0:0", false},
        {"-1:0:0:0", false}, {"2:0::0", false}, {"target2:0:0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto id = parse_scsi_address(c.text);
        ASSERT_EQ(id.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(id->host, c.host);
        EXPECT_EQ(id->channel, c.channel);
        EXPECT_EQ(id->id, c.id);
        EXPECT_EQ(id->lun, c.lun);
    }
    EXPECT_EQ(parse_device_type("5\n"), 5);
    EXPECT_EQ(parse_device_type("0"), 0);
    EXPECT_FALSE(parse_device_type(""));
    EXPECT_FALSE(parse_device_type("cd\n"));
}

// A machine with a disk on host 0, an optical drive on host 1 that the user may
// open, and a USB optical drive on host 6 that only root may open.
TEST(SgEnumerate, CompactsHostsAndKeepsDevicesTheUserMayNotOpen) {
    const std::vector<SgProbe> probes = {
        denied("sg2", "6:0:0:0", "5\n"),
        opened("sg0", {0, 0, 0, 0, 0}),
        opened("sg1", {1, 0, 0, 0, 5}),
    };
    const auto adapters = map_sg_devices(probes);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].host, 0);
    EXPECT_EQ(adapters[1].host, 1);
    EXPECT_EQ(adapters[2].host, 6);
    EXPECT_EQ(adapters[2].id, "sg host 6");
    ASSERT_EQ(adapters[0].devices.size(), 1u);
    EXPECT_EQ(adapters[0].devices[0].type, 0);
    ASSERT_EQ(adapters[1].devices.size(), 1u);
    EXPECT_EQ(adapters[1].devices[0].node, "/dev/sg1");
    EXPECT_TRUE(adapters[1].devices[0].accessible);
    ASSERT_EQ(adapters[2].devices.size(), 1u);
    const SgDeviceInfo& usb = adapters[2].devices[0];
    EXPECT_EQ(usb.type, 5);
    EXPECT_FALSE(usb.accessible);
    EXPECT_EQ(usb.target, 0);
    EXPECT_EQ(usb.lun, 0);
}

TEST(SgEnumerate, SkipsDevicesWhoseAddressOrTypeIsUnknown) {
    SgProbe gone;  // vanished between listing and probing
    gone.name = "sg4";
    gone.node = "/dev/sg4";
    gone.open_error = ENOENT;
    const std::vector<SgProbe> probes = {
        denied("sg0", "3:0:0:0", ""),          // no type file
        denied("sg1", "3:0:1:0", "31\n"),      // type "unknown / no device"
        denied("sg2", "garbage", "5\n"),       // unreadable address
        opened("sg3", {3, 0, 2, 0, 0x7F}),     // no LUN here
        gone,
    };
    EXPECT_TRUE(map_sg_devices(probes).empty());
}

TEST(SgEnumerate, PrefersTheIoctlAnswerOverSysfs) {
    SgProbe p = opened("sg0", {2, 0, 1, 0, 5});
    p.sysfs_address = "9:0:0:0";
    p.sysfs_type = "0\n";
    const auto adapters = map_sg_devices({p});
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].host, 2);
    EXPECT_EQ(adapters[0].devices[0].target, 1);
    EXPECT_EQ(adapters[0].devices[0].type, 5);
}

// Targets and LUNs that do not fit the 8 x 8 addresses a scan visits, or that
// clash (same id on another channel), take the free addresses in scan order.
TEST(SgEnumerate, MovesUnreachableAddressesToFreeOnes) {
    const std::vector<SgProbe> probes = {
        opened("sg0", {3, 1, 0, 0, 5}),   // channel 1 clashes with sg2
        opened("sg1", {3, 0, 9, 0, 5}),   // id 9
        opened("sg2", {3, 0, 0, 0, 5}),
        opened("sg3", {3, 0, 0, 1, 5}),
        opened("sg4", {3, 0, 2, 300, 5}), // LUN 300
    };
    const auto adapters = map_sg_devices(probes);
    ASSERT_EQ(adapters.size(), 1u);
    std::vector<std::tuple<std::string, int, int>> got;
    for (const auto& d : adapters[0].devices) got.emplace_back(d.node, d.target, d.lun);
    const std::vector<std::tuple<std::string, int, int>> want = {
        {"/dev/sg2", 0, 0}, {"/dev/sg3", 0, 1}, {"/dev/sg4", 0, 2},
        {"/dev/sg1", 0, 3}, {"/dev/sg0", 0, 4},
    };
    EXPECT_EQ(got, want);
}

TEST(SgEnumerate, KeepsAtMost64DevicesPerHost) {
    std::vector<SgProbe> probes;
    for (int i = 0; i < 70; ++i) probes.push_back(opened("sg" + std::to_string(i), {0, 0, i, 0, 5}));
    const auto adapters = map_sg_devices(probes);
    ASSERT_EQ(adapters.size(), 1u);
    ASSERT_EQ(adapters[0].devices.size(), 64u);
    EXPECT_EQ(adapters[0].devices.back().target, 7);
    EXPECT_EQ(adapters[0].devices.back().lun, 7);
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A recorded sysfs tree: /sys/class/scsi_generic/sgN/device is a link to the
// SCSI device's folder, named host:channel:id:lun, which holds `type`.
TEST(SgEnumerate, ProbesASysfsTree) {
    const fs::path root = test::make_temp_dir("sysfs");
    const fs::path sysfs = root / "class" / "scsi_generic";
    const fs::path dev = root / "dev";
    write_file(root / "devices" / "target4:0:0" / "4:0:0:0" / "type", "5\n");
    write_file(root / "devices" / "target1:0:0" / "1:0:0:0" / "type", "0\n");
    fs::create_directories(sysfs / "sg1");
    fs::create_directories(sysfs / "sg0");
    fs::create_directories(sysfs / "sgx");  // not a device
    fs::create_symlink("../../../devices/target4:0:0/4:0:0:0", sysfs / "sg1" / "device");
    fs::create_symlink("../../../devices/target1:0:0/1:0:0:0", sysfs / "sg0" / "device");
    write_file(dev / "sg1", "");  // opens, but answers no ioctl

    const auto probes = probe_sg_devices(sysfs.string(), dev.string());
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].name, "sg0");
    EXPECT_EQ(probes[0].open_error, ENOENT);
    EXPECT_EQ(probes[0].sysfs_address, "1:0:0:0");
    EXPECT_EQ(probes[1].name, "sg1");
    EXPECT_EQ(probes[1].node, (dev / "sg1").string());
    EXPECT_EQ(probes[1].open_error, 0);
    EXPECT_FALSE(probes[1].ioctl_id);
    EXPECT_EQ(probes[1].sysfs_address, "4:0:0:0");
    EXPECT_EQ(probes[1].sysfs_type, "5\n");

    // Without sysfs the nodes themselves are listed.
    const auto bare = probe_sg_devices((root / "missing").string(), dev.string());
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].name, "sg1");
    EXPECT_TRUE(bare[0].sysfs_address.empty());
}

// The manager puts the SG hosts first; a device whose node fails answers every
// request with an error, never a crash.
TEST(SgEnumerate, ManagerListsProbedDevicesAndFailsTheirRequestsCleanly) {
    const fs::path root = test::make_temp_dir("sysfs");
    const fs::path sysfs = root / "scsi_generic";
    const fs::path dev = root / "dev";
    write_file(root / "devices" / "7:0:1:0" / "type", "5\n");
    write_file(root / "devices" / "2:0:0:0" / "type", "5\n");
    fs::create_directories(sysfs / "sg0");
    fs::create_directories(sysfs / "sg3");
    fs::create_symlink("../../devices/7:0:1:0", sysfs / "sg3" / "device");
    fs::create_symlink("../../devices/2:0:0:0", sysfs / "sg0" / "device");
    write_file(dev / "sg3", "");  // a node that is no SCSI device

    ManagerConfig config;
    config.sysfs_dir = sysfs.string();
    config.dev_dir = dev.string();
    Manager manager(config);
    EXPECT_EQ(manager.support_info(), 0x0102u);

    AspiHostAdapterInquiry inquiry{};
    inquiry.command = ASPI_CMD_HOST_ADAPTER_INQUIRY;
    inquiry.host_adapter = 1;
    EXPECT_EQ(manager.send(&inquiry), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(std::string(inquiry.adapter_id, 16), "sg host 7       ");

    AspiDeviceTypeQuery query{};
    query.command = ASPI_CMD_GET_DEVICE_TYPE;
    query.host_adapter = 1;
    query.target = 1;
    EXPECT_EQ(manager.send(&query), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(query.device_type, ASPI_DEVICE_TYPE_CDROM);

    uint8_t data[36] = {};
    struct Case {
        uint8_t adapter, target, adapter_status;
    };
    // sg0 has no node at all; sg3 is a plain file that refuses SG_IO.
    for (Case c : {Case{0, 0, ASPI_HOST_STATUS_SELECTION_TIMEOUT},
                   Case{1, 1, ASPI_HOST_STATUS_TRANSPORT_ERROR}}) {
        auto block = test::make_execute(c.adapter, c.target, 0, ASPI_FLAG_DATA_IN,
                                        {0x12, 0, 0, 0, 36, 0}, data, sizeof data);
        EXPECT_EQ(manager.send(&block), ASPI_STATUS_ERROR);
        EXPECT_EQ(block.status, ASPI_STATUS_ERROR);
        EXPECT_EQ(block.adapter_status, c.adapter_status);
    }

    // A real drive's key is its node's device number; a node that is no
    // device is named by its path.
    fs::create_symlink("/dev/null", dev / "sg0");
    AspiDeviceKeyQuery key{};
    key.command = ASPI_CMD_GET_DEVICE_KEY;
    EXPECT_EQ(manager.send(&key), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(std::string(key.key), "sg:1:3");
    key.host_adapter = 1;
    key.target = 1;
    EXPECT_EQ(manager.send(&key), ASPI_STATUS_COMPLETE);
    EXPECT_EQ(std::string(key.key), "sg:" + (dev / "sg3").string());
}

TEST(SgBackend, MapsSgAnswersToBlockFields) {
    uint8_t sense[32];
    for (size_t i = 0; i < sizeof sense; ++i) sense[i] = static_cast<uint8_t>(0x70 + i);
    struct Case {
        const char* what;
        SgAnswer answer;
        uint8_t sense_length;
        uint8_t status, adapter_status, target_status;
        size_t sense_copied;
    };
    const Case cases[] = {
        {"good", {0, 0, 0, nullptr, 0}, 14, ASPI_STATUS_COMPLETE, 0, 0, 0},
        {"check condition", {0x02, 0, 0x08, sense, 18}, 14, ASPI_STATUS_ERROR, 0, 2, 14},
        {"short sense wanted", {0x02, 0, 0x08, sense, 18}, 8, ASPI_STATUS_ERROR, 0, 2, 8},
        {"short sense given", {0x02, 0, 0x08, sense, 6}, 14, ASPI_STATUS_ERROR, 0, 2, 6},
        {"sense via driver only", {0x00, 0, 0x08, sense, 18}, 14, ASPI_STATUS_ERROR, 0, 2, 14},
        {"busy", {0x08, 0, 0, nullptr, 0}, 14, ASPI_STATUS_ERROR, 0, 8, 0},
        {"time-out", {0, 0x03, 0, nullptr, 0}, 14, ASPI_STATUS_TIMEOUT, ASPI_HOST_STATUS_TIMEOUT, 0, 0},
        {"driver time-out", {0, 0, 0x06, nullptr, 0}, 14, ASPI_STATUS_TIMEOUT, ASPI_HOST_STATUS_TIMEOUT, 0, 0},
        {"no connect", {0, 0x01, 0, nullptr, 0}, 14, ASPI_STATUS_ERROR,
         ASPI_HOST_STATUS_SELECTION_TIMEOUT, 0, 0},
        {"reset", {0, 0x08, 0, nullptr, 0}, 14, ASPI_STATUS_ERROR, ASPI_HOST_STATUS_BUS_RESET, 0, 0},
        {"other host error", {0, 0x07, 0, nullptr, 0}, 14, ASPI_STATUS_ERROR,
         ASPI_HOST_STATUS_TRANSPORT_ERROR, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AspiExecuteCommand block{};
        block.sense_length = c.sense_length;
        std::memset(block.sense, 0xEE, sizeof block.sense);
        EXPECT_EQ(apply_sg_answer(c.answer, block), c.status);
        EXPECT_EQ(block.adapter_status, c.adapter_status);
        EXPECT_EQ(block.target_status, c.target_status);
        for (size_t i = 0; i < sizeof block.sense; ++i) {
            if (i < c.sense_copied) {
                EXPECT_EQ(block.sense[i], sense[i]) << i;
            } else if (i >= c.sense_length || c.target_status != 2) {
                EXPECT_EQ(block.sense[i], 0xEE) << i;  // beyond what the caller asked: untouched
            }
        }
    }
}

// Descriptor-format sense (72h, 73h) reaches the block in fixed format: a
// caller reading byte 2, 12 and 13 finds the key, ASC and ASCQ.
TEST(SgBackend, DescriptorSenseIsGivenInFixedFormat) {
    const uint8_t descriptor[8] = {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 0};
    const uint8_t deferred[4] = {0x73, 0x02, 0x04, 0x01};
    const uint8_t too_short[3] = {0x72, 0x03, 0x11};
    struct Case {
        const char* what;
        SgAnswer answer;
        uint8_t sense_length;
        std::vector<uint8_t> sense;
    };
    const Case cases[] = {
        {"current", {0x02, 0, 0x08, descriptor, 8}, 14, {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x05}},
        {"deferred", {0x02, 0, 0x08, deferred, 4}, 14, {0x71, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01}},
        {"only 8 bytes wanted", {0x02, 0, 0x08, descriptor, 8}, 8, {0x70, 0, 0x03, 0, 0, 0, 0, 10}},
        {"too short to hold the fields", {0x02, 0, 0x08, too_short, 3}, 14,
         {0x72, 0x03, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AspiExecuteCommand block{};
        block.sense_length = c.sense_length;
        std::memset(block.sense, 0xEE, sizeof block.sense);
        EXPECT_EQ(apply_sg_answer(c.answer, block), ASPI_STATUS_ERROR);
        EXPECT_EQ(std::vector<uint8_t>(block.sense, block.sense + c.sense.size()), c.sense);
        EXPECT_EQ(block.sense[c.sense.size()], 0xEE);  // beyond what the caller asked: untouched
    }
}

// A read that ends GOOD but short is a failed read, and the bytes that did not
// arrive are zeroed instead of keeping an earlier block's audio.
TEST(SgBackend, AShortReadIsAFailedRead) {
    uint8_t buffer[2352 * 2];
    std::memset(buffer, 0xAB, sizeof buffer);
    AspiExecuteCommand block{};
    block.buffer = buffer;
    block.buffer_length = sizeof buffer;
    SgAnswer answer;
    answer.data_in = true;
    answer.resid = 2352;
    EXPECT_EQ(apply_sg_answer(answer, block), ASPI_STATUS_ERROR);
    EXPECT_EQ(block.adapter_status, ASPI_HOST_STATUS_TRANSPORT_ERROR);
    EXPECT_EQ(buffer[0], 0xAB) << "what arrived stays";
    EXPECT_EQ(buffer[2351], 0xAB);
    for (size_t i = 2352; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;

    // A write reports no residual worth failing on; a full read is fine.
    answer.data_in = false;
    EXPECT_EQ(apply_sg_answer(answer, block), ASPI_STATUS_COMPLETE);
    answer.data_in = true;
    answer.resid = 0;
    EXPECT_EQ(apply_sg_answer(answer, block), ASPI_STATUS_COMPLETE);
}

// libata ends an expired command with ABORTED COMMAND sense, not a host
// time-out: a failure that comes back after the time-out ran out is a
// time-out all the same.
TEST(SgBackend, AFailureAfterTheTimeOutIsATimeOut) {
    uint8_t sense[18] = {0x70, 0, 0x0B};  // ABORTED COMMAND
    struct Case {
        const char* what;
        uint32_t duration_ms;
        uint8_t status;
    };
    const Case cases[] = {
        {"within the time-out", 1200, ASPI_STATUS_ERROR},
        {"at the time-out", 5000, ASPI_STATUS_TIMEOUT},
        {"after it", 5007, ASPI_STATUS_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AspiExecuteCommand block{};
        block.sense_length = 14;
        SgAnswer answer{0x02, 0, 0x08, sense, sizeof sense};
        answer.duration_ms = c.duration_ms;
        answer.timeout_ms = 5000;
        EXPECT_EQ(apply_sg_answer(answer, block), c.status);
        if (c.status == ASPI_STATUS_TIMEOUT) {
            EXPECT_EQ(block.adapter_status, ASPI_HOST_STATUS_TIMEOUT);
        }
    }
    // A success that took long is still a success.
    AspiExecuteCommand block{};
    SgAnswer slow;
    slow.duration_ms = 9000;
    slow.timeout_ms = 5000;
    EXPECT_EQ(apply_sg_answer(slow, block), ASPI_STATUS_COMPLETE);
}

}  // namespace
}  // namespace quillon::aspi
