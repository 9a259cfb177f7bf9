/*
 * Each function builds a 10-byte CDB for one command and hands it to send, which wraps it in a
 * polled ScsiRequest whose ASPI flag matches the transfer direction. Each function first checks
 * its buffer and returns kScsiStatusInvalidRequest without sending anything when the buffer is too
 * short, or when a cue sheet is above ASPI_MAX_TRANSFER. The first three always transfer their
 * fixed size, not the span's size.
 */
#include "drivecmd/commands.h"

#include "mmc/codes.h"
#include "wnaspi32/aspi.h"

namespace quillon::drivecmd {

namespace {

constexpr uint8_t kPageWriteParameters = 0x05;
constexpr uint8_t kPageFormat = 0x10;

// Returns whatever status the transport's execute gives for the request; the ASPI flag is derived
// from direction, so the two never disagree.
uint8_t send(ScsiTransport& transport, const DriveAddress& address, const Cdb& cdb, DataDirection direction,
             uint8_t* buffer, uint32_t length) {
    ScsiRequest request(address, cdb);
    request.direction = direction;
    request.aspi_flags = direction == DataDirection::in ? kAspiFlagDataIn : kAspiFlagDataOut;
    request.completion = Completion::polled;
    request.buffer = buffer;
    request.buffer_length = length;
    return transport.execute(request);
}

// The request only reads the bytes it sends; its buffer field is not const.
uint8_t* out_bytes(std::span<const uint8_t> bytes) { return const_cast<uint8_t*>(bytes.data()); }

}  // namespace

// A larger answer span still receives only 2048 bytes. The LBA goes into CDB bytes 2 to 5 and a
// transfer length of one block into bytes 7 to 8.
uint8_t read_10(ScsiTransport& transport, const DriveAddress& address, uint32_t lba, std::span<uint8_t> answer) {
    if (answer.size() < kReadBlockBytes) return kScsiStatusInvalidRequest;
    Cdb cdb(op::kRead10, 10);
    cdb.put_be32(2, lba);
    cdb.put_be16(7, 1);
    return send(transport, address, cdb, DataDirection::in, answer.data(), kReadBlockBytes);
}

// Byte 2 holds the bare page code with no page-control bits. The allocation length of 60 goes into
// bytes 7 to 8.
uint8_t mode_sense_10_write_parameters(ScsiTransport& transport, const DriveAddress& address,
                                       std::span<uint8_t> answer) {
    if (answer.size() < kWritePageBytes) return kScsiStatusInvalidRequest;
    Cdb cdb(op::kModeSense10, 10);
    cdb.put(2, kPageWriteParameters);
    cdb.put_be16(7, kWritePageBytes);
    return send(transport, address, cdb, DataDirection::in, answer.data(), kWritePageBytes);
}

// Byte 1 carries the page format bit; only the first 60 bytes of parameters are sent.
uint8_t mode_select_10(ScsiTransport& transport, const DriveAddress& address, std::span<const uint8_t> parameters) {
    if (parameters.size() < kWritePageBytes) return kScsiStatusInvalidRequest;
    Cdb cdb(op::kModeSelect10, 10);
    cdb.put(1, kPageFormat);
    cdb.put_be16(7, kWritePageBytes);
    return send(transport, address, cdb, DataDirection::out, out_bytes(parameters), kWritePageBytes);
}

// The 24-bit size in bytes 6 to 8 is independent of the sheet's length. An empty sheet is sent as
// a zero-length transfer.
uint8_t send_cue_sheet(ScsiTransport& transport, const DriveAddress& address, uint32_t size,
                       std::span<const uint8_t> sheet) {
    if (sheet.size() > ASPI_MAX_TRANSFER) return kScsiStatusInvalidRequest;
    Cdb cdb(op::kSendCueSheet, 10);
    cdb.put_be24(6, size);
    return send(transport, address, cdb, DataDirection::out, out_bytes(sheet), static_cast<uint32_t>(sheet.size()));
}

}  // namespace quillon::drivecmd
