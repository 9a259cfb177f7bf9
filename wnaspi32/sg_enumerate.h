// Discovery of the machine's SCSI generic devices: what sysfs and the
// SG_GET_SCSI_ID ioctl say about each /dev/sgN (probe_sg_devices), and the pure
// mapping of those answers to adapters and addresses (map_sg_devices), which is
// tested with recorded answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::aspi {

// The answer of SG_GET_SCSI_ID.
struct ScsiId {
    int host = 0;
    int channel = 0;
    int id = 0;
    int lun = 0;
    int type = 0;
};

// What the system said about one SCSI generic device node.
struct SgProbe {
    std::string name;                // "sg3"
    std::string node;                // "/dev/sg3"
    int open_error = 0;              // errno of opening the node, 0 when it opened
    std::optional<ScsiId> ioctl_id;  // SG_GET_SCSI_ID, when the node opened and answered
    std::string sysfs_address;       // name the sysfs `device` link points at: "2:0:0:0"
    std::string sysfs_type;          // contents of sysfs `device/type`: "5\n"
};

// One device as the manager addresses it.
struct SgDeviceInfo {
    std::string node;
    uint8_t target = 0;  // address on its adapter, 0..7
    uint8_t lun = 0;     // 0..7
    uint8_t type = 0;    // peripheral device type
    bool accessible = true;  // false: the node could not be opened (requests fail)
    ScsiId scsi;         // the system's own address of the device
};

// One SCSI host: adapters are the hosts in increasing host number, numbered
// from 0 without gaps.
struct SgAdapterInfo {
    int host = 0;
    std::string id;  // "sg host N"
    std::vector<SgDeviceInfo> devices;  // in target, then LUN order
};

// Parses a sysfs SCSI device name "host:channel:id:lun".
std::optional<ScsiId> parse_scsi_address(std::string_view text);

// Parses the text of a sysfs `type` file (a decimal number and a newline).
std::optional<int> parse_device_type(std::string_view text);

// Maps probes to adapters. A device is kept when its address and a peripheral
// type below 0x1F are known, from the ioctl or, when the node could not be
// opened, from sysfs. A device keeps its own id and LUN as target and LUN when
// both are 0..7 on channel 0; any other device (another channel, a large id or
// LUN, a clash) takes the first free target/LUN of its adapter, so that every
// device is reachable by a scan of targets 0..7 and LUNs 0..7. A host with more
// than 64 devices keeps the first 64.
std::vector<SgAdapterInfo> map_sg_devices(const std::vector<SgProbe>& probes);

// Reads the SCSI generic devices listed in `sysfs_dir` (normally
// /sys/class/scsi_generic), or the sgN nodes of `dev_dir` when that folder does
// not exist. Nodes are `dev_dir`/sgN.
std::vector<SgProbe> probe_sg_devices(const std::string& sysfs_dir, const std::string& dev_dir);

}  // namespace quillon::aspi
