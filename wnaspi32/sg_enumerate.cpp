/*
 * Finds the machine's SCSI generic nodes and turns them into adapters with ASPI-style addresses.
 * probe_sg_devices lists the sgN names, sorts them by number and has probe_one open each node for
 * SG_GET_SCSI_ID and read its sysfs link and type file. map_sg_devices then groups the probes by
 * host and gives each device a slot in an 8×8 target/LUN grid. The strict parsers drop a device
 * with malformed sysfs text rather than misplace it.
 */
#include "wnaspi32/sg_enumerate.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace quillon::aspi {
namespace {

constexpr int kTargets = 8;
constexpr int kLuns = 8;
constexpr int kUnknownType = 0x1F;

// The whole view must be consumed and the value must be non-negative, so "", "12a" and "-1" all
// give nullopt.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0) return std::nullopt;
    return value;
}

// "sg12" -> 12; anything else -> nullopt.
std::optional<int> sg_index(std::string_view name) {
    // The length check needs at least one character after "sg", so a bare "sg" is rejected and
    // "sgx" fails in parse_int.
    if (name.size() < 3 || name.substr(0, 2) != "sg") return std::nullopt;
    return parse_int(name.substr(2));
}

}  // namespace

// Exactly four fields: the first three must end in ':' and the last must contain none, so "2:0:0"
// and "2:0:0:0:1" both fail; "2:0:1:0" gives host 2, channel 0, id 1, lun 0.
std::optional<ScsiId> parse_scsi_address(std::string_view text) {
    std::array<int, 4> parts{};
    size_t start = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        size_t end = text.find(':', start);
        if (i + 1 < parts.size()) {
            if (end == std::string_view::npos) return std::nullopt;
        } else {
            if (end != std::string_view::npos) return std::nullopt;
            end = text.size();
        }
        auto value = parse_int(text.substr(start, end - start));
        if (!value) return std::nullopt;
        parts[i] = *value;
        start = end + 1;
    }
    // The type is left 0 here; map_sg_devices fills it from the sysfs type file.
    return ScsiId{parts[0], parts[1], parts[2], parts[3], 0};
}

// Only trailing newline, space and CR are stripped ("5\n" gives 5); leading whitespace still
// fails.
std::optional<int> parse_device_type(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.remove_suffix(1);
    return parse_int(text);
}

std::vector<SgAdapterInfo> map_sg_devices(const std::vector<SgProbe>& probes) {
    // Collect every device whose address and type are known, grouped by host.
    std::map<int, std::vector<SgDeviceInfo>> by_host;
    for (const SgProbe& probe : probes) {
        // The ioctl answer wins. Sysfs is used only when it is absent, and then both the address
        // and the type must parse or the probe is dropped.
        std::optional<ScsiId> id = probe.ioctl_id;
        if (!id) {
            id = parse_scsi_address(probe.sysfs_address);
            if (!id) continue;
            auto type = parse_device_type(probe.sysfs_type);
            if (!type) continue;
            id->type = *type;
        }
        if (id->host < 0 || id->type < 0 || id->type >= kUnknownType) continue;
        SgDeviceInfo info;
        info.node = probe.node;
        info.type = static_cast<uint8_t>(id->type);
        // A node that would not open is still listed, so it keeps an address, but it is marked
        // inaccessible.
        info.accessible = probe.open_error == 0;
        info.scsi = *id;
        by_host[id->host].push_back(info);
    }

    std::vector<SgAdapterInfo> adapters;
    for (auto& [host, devices] : by_host) {
        // Sorting by channel, id, LUN and node makes clash winners and deferred slots independent
        // of probe order.
        std::sort(devices.begin(), devices.end(), [](const SgDeviceInfo& a, const SgDeviceInfo& b) {
            auto key = [](const SgDeviceInfo& d) {
                return std::tuple(d.scsi.channel, d.scsi.id, d.scsi.lun, d.node);
            };
            return key(a) < key(b);
        });
        // Slot is id*8+lun, e.g. id 3, LUN 1 gives slot 25.
        std::array<bool, kTargets * kLuns> taken{};
        std::vector<SgDeviceInfo> placed;
        std::vector<SgDeviceInfo> deferred;
        // Devices whose own address fits keep it.
        for (SgDeviceInfo& d : devices) {
            const bool fits = d.scsi.channel == 0 && d.scsi.id >= 0 && d.scsi.id < kTargets &&
                              d.scsi.lun >= 0 && d.scsi.lun < kLuns;
            const int slot = fits ? d.scsi.id * kLuns + d.scsi.lun : -1;
            // On a clash, the device that sorts first keeps the address and later ones are
            // deferred.
            if (fits && !taken[static_cast<size_t>(slot)]) {
                taken[static_cast<size_t>(slot)] = true;
                d.target = static_cast<uint8_t>(d.scsi.id);
                d.lun = static_cast<uint8_t>(d.scsi.lun);
                placed.push_back(d);
            } else {
                deferred.push_back(d);
            }
        }
        // The others take the free addresses in scan order.
        size_t next = 0;
        for (SgDeviceInfo& d : deferred) {
            while (next < taken.size() && taken[next]) ++next;
            // Once all 64 slots are taken, every remaining deferred device is dropped.
            if (next == taken.size()) break;
            taken[next] = true;
            d.target = static_cast<uint8_t>(next / kLuns);
            d.lun = static_cast<uint8_t>(next % kLuns);
            placed.push_back(d);
        }
        // Deferred devices were appended after the placed ones, so the list is re-sorted into
        // target, then LUN order.
        std::sort(placed.begin(), placed.end(), [](const SgDeviceInfo& a, const SgDeviceInfo& b) {
            return std::tuple(a.target, a.lun) < std::tuple(b.target, b.lun);
        });
        SgAdapterInfo adapter;
        adapter.host = host;
        // Iterating the std::map yields hosts in increasing order, which gives the adapter
        // numbering.
        adapter.id = "sg host " + std::to_string(host);
        adapter.devices = std::move(placed);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

namespace {

// At most 64 bytes are read. A missing file gives an empty string, which parse_device_type
// rejects.
std::string read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

SgProbe probe_one(const std::string& name, const std::filesystem::path& sysfs_entry,
                  const std::string& dev_dir) {
    SgProbe probe;
    probe.name = name;
    probe.node = dev_dir + "/" + name;

    // The node is opened only for the ioctl and closed at once. errno is kept so map_sg_devices
    // can mark the device inaccessible.
    int fd = ::open(probe.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        probe.open_error = errno;
    } else {
        sg_scsi_id id{};
        if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0)
            probe.ioctl_id = ScsiId{id.host_no, id.channel, id.scsi_id, id.lun, id.scsi_type};
        ::close(fd);
    }

    if (!sysfs_entry.empty()) {
        std::error_code ec;
        // The last component of the link target is the address, e.g. "2:0:0:0". On error the
        // address stays empty and fails to parse later.
        auto target = std::filesystem::read_symlink(sysfs_entry / "device", ec);
        if (!ec) probe.sysfs_address = target.filename().string();
        probe.sysfs_type = read_small_file(sysfs_entry / "device" / "type");
    }
    return probe;
}

}  // namespace

std::vector<SgProbe> probe_sg_devices(const std::string& sysfs_dir, const std::string& dev_dir) {
    std::vector<std::pair<int, std::string>> names;
    // Without sysfs the entries of the device folder are listed instead and no sysfs entry is
    // passed, so only the ioctl can identify a device.
    const bool have_sysfs = std::filesystem::is_directory(sysfs_dir);
    std::error_code ec;
    // If the folder cannot be listed, the loop never runs and no probes are returned.
    std::filesystem::directory_iterator it(have_sysfs ? sysfs_dir : dev_dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (auto index = sg_index(name)) names.emplace_back(*index, name);
    }
    // Sorting by the numeric index puts sg10 after sg9 rather than after sg1.
    std::sort(names.begin(), names.end());

    std::vector<SgProbe> probes;
    for (const auto& [index, name] : names) {
        std::filesystem::path entry;
        if (have_sysfs) entry = std::filesystem::path(sysfs_dir) / name;
        probes.push_back(probe_one(name, entry, dev_dir));
    }
    return probes;
}

}  // namespace quillon::aspi
