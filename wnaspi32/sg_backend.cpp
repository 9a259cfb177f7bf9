#include "wnaspi32/sg_backend.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "wnaspi32/device.h"

namespace quillon::aspi {
namespace {

// Host (adapter) codes of the Linux SCSI midlayer.
constexpr uint16_t kDidOk = 0x00;
constexpr uint16_t kDidNoConnect = 0x01;
constexpr uint16_t kDidBusBusy = 0x02;
constexpr uint16_t kDidTimeOut = 0x03;
constexpr uint16_t kDidBadTarget = 0x04;
constexpr uint16_t kDidReset = 0x08;
// Driver codes (low nibble of driver_status).
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverSense = 0x08;

constexpr uint8_t kCheckCondition = 0x02;
constexpr size_t kSgSenseBuffer = 32;

// Opens the node for one request: read-write when allowed (the sg driver lets
// a read-only descriptor send only a few harmless commands), else read-only.
int open_node(const std::string& node, int* error) {
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *error = fd < 0 ? errno : 0;
    return fd;
}

// A request that failed before the device answered: NO ACCESS when the system
// refused the node or the command for lack of permission, else `otherwise`.
uint8_t fail_before_device(AspiExecuteCommand& request, int error, uint8_t otherwise) {
    request.target_status = 0;
    request.adapter_status = (error == EACCES || error == EPERM) ? ASPI_HOST_STATUS_NO_ACCESS : otherwise;
    return ASPI_STATUS_ERROR;
}

}  // namespace

namespace {

uint8_t map_sg_answer(const SgAnswer& answer, AspiExecuteCommand& request);

}  // namespace

uint8_t apply_sg_answer(const SgAnswer& answer, AspiExecuteCommand& request) {
    uint8_t result = map_sg_answer(answer, request);
    if (result == ASPI_STATUS_COMPLETE && answer.data_in && answer.resid > 0) {
        const uint32_t missing = std::min<uint32_t>(static_cast<uint32_t>(answer.resid), request.buffer_length);
        if (request.buffer && missing > 0)
            std::memset(request.buffer + (request.buffer_length - missing), 0, missing);
        request.adapter_status = ASPI_HOST_STATUS_TRANSPORT_ERROR;
        result = ASPI_STATUS_ERROR;
    }
    if (result != ASPI_STATUS_COMPLETE && result != ASPI_STATUS_TIMEOUT && answer.timeout_ms > 0 &&
        answer.duration_ms >= answer.timeout_ms) {
        request.adapter_status = ASPI_HOST_STATUS_TIMEOUT;
        result = ASPI_STATUS_TIMEOUT;
    }
    return result;
}

namespace {

// The block carries fixed-format sense data (key in byte 2, ASC and ASCQ in
// 12 and 13). A device (or a USB bridge) may answer in descriptor format
// (response code 72h or 73h: key, ASC and ASCQ in bytes 1 to 3), which would
// be read as a different key and no ASC: its three fields move to their fixed
// places. Other sense data are copied as they are.
void copy_sense(const uint8_t* given, size_t given_length, AspiExecuteCommand& request) {
    const size_t wanted = wanted_sense_length(request);
    std::array<uint8_t, ASPI_SENSE_LENGTH> fixed{};
    const uint8_t code = given_length > 0 ? given[0] & 0x7F : 0;
    if ((code == 0x72 || code == 0x73) && given_length >= 4) {
        fixed[0] = code == 0x72 ? 0x70 : 0x71;  // current or deferred error
        fixed[2] = given[1] & 0x0F;
        fixed[7] = 10;  // additional length: up to the ASC and ASCQ and beyond
        fixed[12] = given[2];
        fixed[13] = given[3];
    } else {
        std::copy(given, given + std::min(given_length, fixed.size()), fixed.begin());
    }
    std::memcpy(request.sense, fixed.data(), wanted);
}

uint8_t map_sg_answer(const SgAnswer& answer, AspiExecuteCommand& request) {
    request.adapter_status = ASPI_HOST_STATUS_OK;
    request.target_status = 0;

    if (answer.host_status == kDidTimeOut || (answer.driver_status & 0x0F) == kDriverTimeout) {
        request.adapter_status = ASPI_HOST_STATUS_TIMEOUT;
        return ASPI_STATUS_TIMEOUT;
    }
    switch (answer.host_status) {
    case kDidOk:
        break;
    case kDidNoConnect:
    case kDidBadTarget:
        request.adapter_status = ASPI_HOST_STATUS_SELECTION_TIMEOUT;
        return ASPI_STATUS_ERROR;
    case kDidReset:
        request.adapter_status = ASPI_HOST_STATUS_BUS_RESET;
        return ASPI_STATUS_ERROR;
    case kDidBusBusy:
    default:
        request.adapter_status = ASPI_HOST_STATUS_TRANSPORT_ERROR;
        return ASPI_STATUS_ERROR;
    }

    const uint8_t status = answer.scsi_status & 0x3E;  // without the reserved and vendor bits
    const bool sense_only = status == 0 && (answer.driver_status & 0x0F) == kDriverSense &&
                            answer.sense_written > 0;
    if (status == kCheckCondition || sense_only) {
        request.target_status = kCheckCondition;
        copy_sense(answer.sense, answer.sense ? answer.sense_written : 0, request);
        return ASPI_STATUS_ERROR;
    }
    if (status != 0) {
        request.target_status = status;  // BUSY, RESERVATION CONFLICT, ...
        return ASPI_STATUS_ERROR;
    }
    return ASPI_STATUS_COMPLETE;
}

}  // namespace

uint32_t SgDevice::max_transfer() const {
    int error = 0;
    const int fd = open_node(info_.node, &error);
    if (fd < 0) return ASPI_MAX_TRANSFER;
    int bytes = 0;
    const int rc = ::ioctl(fd, BLKSECTGET, &bytes);
    ::close(fd);
    if (rc < 0 || bytes <= 0) return ASPI_MAX_TRANSFER;
    return std::min<uint32_t>(static_cast<uint32_t>(bytes), ASPI_MAX_TRANSFER);
}

std::string SgDevice::key() const {
    struct stat st {};
    if (::stat(info_.node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return "sg:" + info_.node;
    return "sg:" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

uint8_t SgDevice::execute(AspiExecuteCommand& request, DataDirection direction) {
    int error = 0;
    const int fd = open_node(info_.node, &error);
    if (fd < 0) return fail_before_device(request, error, ASPI_HOST_STATUS_SELECTION_TIMEOUT);

    std::array<uint8_t, 16> cdb{};
    std::memcpy(cdb.data(), request.cdb, request.cdb_length);
    std::array<uint8_t, kSgSenseBuffer> sense{};

    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = request.cdb_length;
    io.cmdp = cdb.data();
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.sbp = sense.data();
    io.timeout = request.timeout_ms ? request.timeout_ms : kDefaultTimeoutMs;
    if (request.buffer_length == 0 || direction == DataDirection::none) {
        io.dxfer_direction = SG_DXFER_NONE;
    } else {
        io.dxfer_direction = direction == DataDirection::out ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
        io.dxfer_len = request.buffer_length;
        io.dxferp = request.buffer;
    }

    const int rc = ::ioctl(fd, SG_IO, &io);
    const int io_error = errno;
    ::close(fd);
    if (rc < 0) return fail_before_device(request, io_error, ASPI_HOST_STATUS_TRANSPORT_ERROR);

    SgAnswer answer;
    answer.scsi_status = io.status;
    answer.host_status = io.host_status;
    answer.driver_status = io.driver_status;
    answer.sense = sense.data();
    answer.sense_written = std::min<size_t>(io.sb_len_wr, sense.size());
    answer.resid = io.resid;
    answer.data_in = io.dxfer_direction == SG_DXFER_FROM_DEV;
    answer.duration_ms = io.duration;
    answer.timeout_ms = io.timeout;
    return apply_sg_answer(answer, request);
}

}  // namespace quillon::aspi
