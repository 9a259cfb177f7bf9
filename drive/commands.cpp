// One function per SCSI command: CDB bytes, length, direction, manager flag
// byte, completion mode and time-out of each.
#include "drive/commands.h"

#include <array>
#include <chrono>

namespace quillon::mmc {

namespace {

// Everything of a request except the CDB and owner; unset fields mean no data, no manager flags,
// polled wait and kDefaultTimeout.
struct Transfer {
    DataDirection direction = DataDirection::none;
    uint8_t flags = 0;
    Completion completion = Completion::polled;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    std::chrono::milliseconds timeout = kDefaultTimeout;
};

// Copies the transfer into a ScsiRequest, runs it through scsi_execute and returns its status and
// sense as ScsiResult; only read_cd passes a non-empty owner.
ScsiResult send(const DriveAddress& address, const Cdb& cdb, const Transfer& transfer, BufferOwner owner = {}) {
    ScsiRequest request(address, cdb);
    request.buffer_owner = std::move(owner);
    request.direction = transfer.direction;
    request.aspi_flags = transfer.flags;
    request.completion = transfer.completion;
    request.buffer = transfer.buffer;
    request.buffer_length = transfer.length;
    request.timeout = transfer.timeout;
    scsi_execute(request);
    return request.result();
}

// A command refused before it is sent (its buffer cannot hold the answer).
ScsiResult refused(uint8_t opcode) { return {opcode, kScsiStatusInvalidRequest}; }

// The timeout field is left out, so every data-in command built here gets kDefaultTimeout.
Transfer data_in(std::span<uint8_t> answer, uint32_t length, uint8_t flags, Completion completion) {
    return {DataDirection::in, flags, completion, answer.data(), length};
}

// The request only reads the bytes it sends; the buffer field is not const.
Transfer data_out(std::span<const uint8_t> bytes) {
    // Data-out commands are always polled with the default time-out; the length is the span's own
    // size.
    return {DataDirection::out, kAspiFlagDataOut, Completion::polled, const_cast<uint8_t*>(bytes.data()),
            static_cast<uint32_t>(bytes.size())};
}

// Data-in plus event flag, used by the READ TOC formats and the audio play commands, which wait
// with event completion.
constexpr uint8_t kFlagsInEvent = kAspiFlagDataIn | kAspiFlagEvent;  // 0x48

// READ TOC with CDB byte 1 (the MSF bit) and byte 2 (the format) as given,
// starting track 0, `length` bytes allocated; event completion.
ScsiResult read_toc_format(const DriveAddress& address, std::span<uint8_t> answer, uint8_t msf, uint8_t format,
                           uint32_t length) {
    // Refused when the buffer is shorter than the allocation length the drive is told it may fill.
    if (answer.size() < length) return refused(op::kReadToc);
    Cdb cdb(op::kReadToc, 10);
    cdb.put(1, msf);
    cdb.put(2, format);
    // Allocation length in bytes 7 and 8, e.g. 804 for the whole TOC in MSF form.
    cdb.put_be16(7, length);
    return send(address, cdb, data_in(answer, length, kFlagsInEvent, Completion::event));
}

}  // namespace

ScsiResult inquiry(const DriveAddress& address, std::span<uint8_t> answer) {
    // The 36-byte length also fits the single-byte allocation field at byte 4.
    if (answer.size() < kInquiryLength) return refused(op::kInquiry);
    Cdb cdb(op::kInquiry, 6);
    cdb.put(4, kInquiryLength);
    return send(address, cdb, data_in(answer, kInquiryLength, kAspiFlagDataIn, Completion::polled));
}

ScsiResult read_toc_msf(const DriveAddress& address, std::span<uint8_t> answer) {
    return read_toc_format(address, answer, 0x02, 0, kReadTocLength);  // MSF addresses, format 0
}

ScsiResult read_session_info(const DriveAddress& address, std::span<uint8_t> answer) {
    return read_toc_format(address, answer, 0, 0x01, kSessionInfoLength);  // LBA addresses, format 1
}

ScsiResult read_atip(const DriveAddress& address, std::span<uint8_t> answer) {
    return read_toc_format(address, answer, 0x02, 0x04, kAtipLength);  // MSF addresses, format 4
}

ScsiResult read_cd(const DriveAddress& address, uint32_t lba, uint8_t count, std::span<uint8_t> answer,
                   const BufferOwner& owner) {
    // Example: count 10 asks for 23520 bytes; count 0 is refused as well as a buffer shorter than
    // the length.
    const uint32_t length = uint32_t{count} * kBytesPerFrame;
    if (count == 0 || answer.size() < length) return refused(op::kReadCd);
    Cdb cdb(op::kReadCd, 12);
    cdb.put_be32(2, lba);
    // Transfer length in sectors goes in bytes 6 to 8; a uint8_t count never comes near that
    // field's range.
    cdb.put_be24(6, count);
    cdb.put(9, 0xF8);  // sync, all headers, user data, EDC/ECC: whole sector
    // The data-in flag does not ask for the event; the wait is a 1 ms poll.
    return send(address, cdb, data_in(answer, length, kAspiFlagDataIn, Completion::event), owner);
}

ScsiResult read_cd_c2(const DriveAddress& address, uint32_t lba, uint8_t count, std::span<uint8_t> answer) {
    const uint32_t length = uint32_t{count} * kReadCdC2SectorBytes;
    // The 65536-byte cap allows at most 24 sectors here: 24 × 2646 = 63504, while 25 would need
    // 66150.
    if (count == 0 || answer.size() < length || length > kMaxTransferBytes) return refused(op::kReadCd);
    Cdb cdb(op::kReadCd, 12);
    cdb.put_be32(2, lba);
    cdb.put_be24(6, count);
    cdb.put(9, 0xFA);  // whole sector, then error flags 01: the 294 bytes of C2 bits
    return send(address, cdb, data_in(answer, length, kAspiFlagDataIn, Completion::event));
}

ScsiResult read_cd_q(const DriveAddress& address, uint32_t lba, std::span<uint8_t> answer) {
    if (answer.size() < kReadCdQLength) return refused(op::kReadCd);
    Cdb cdb(op::kReadCd, 12);
    cdb.put_be32(2, lba);
    // Always one sector: the answer holds 2352 sector bytes followed by the 16 bytes of Q.
    cdb.put_be24(6, 1);
    cdb.put(9, 0xF8);   // whole sector
    cdb.put(10, 0x02);  // then the formatted Q sub-channel
    return send(address, cdb, data_in(answer, kReadCdQLength, kAspiFlagDataIn, Completion::event));
}

namespace {

ScsiResult read_sub_channel_format(const DriveAddress& address, uint8_t format, uint8_t track,
                                   std::span<uint8_t> answer) {
    if (answer.size() < kSubChannelIdLength) return refused(op::kReadSubChannel);
    Cdb cdb(op::kReadSubChannel, 10);
    cdb.put(2, 0x40);  // SUBQ: the sub-channel data, not only the audio status
    cdb.put(3, format);
    // The track number matters for the ISRC; the catalogue number request sends 0.
    cdb.put(6, track);
    cdb.put_be16(7, kSubChannelIdLength);
    return send(address, cdb, data_in(answer, kSubChannelIdLength, kAspiFlagDataIn, Completion::polled));
}

}  // namespace

ScsiResult read_sub_channel_mcn(const DriveAddress& address, std::span<uint8_t> answer) {
    return read_sub_channel_format(address, 2, 0, answer);
}

ScsiResult read_sub_channel_isrc(const DriveAddress& address, uint8_t track, std::span<uint8_t> answer) {
    return read_sub_channel_format(address, 3, track, answer);
}

ScsiResult read_cd_text(const DriveAddress& address, std::span<uint8_t> answer) {
    // Format 5 with LBA addressing (byte 1 zero) and kCdTextLength = 4 + 255 × 18 = 4594 bytes.
    return read_toc_format(address, answer, 0, 0x05, kCdTextLength);
}

ScsiResult start_stop_unit_eject(const DriveAddress& address) {
    Cdb cdb(op::kStartStopUnit, 6);
    cdb.put(4, 0x02);  // load/eject set, start clear
    // No buffer: direction out with the data-out flag but a length of zero, and the default
    // time-out.
    return send(address, cdb, {DataDirection::out, kAspiFlagDataOut, Completion::polled});
}

ScsiResult test_unit_ready(const DriveAddress& address) {
    Cdb cdb(op::kTestUnitReady, 6);
    // No data; the event flag is set, but polled completion means the transport creates no event
    // for it.
    return send(address, cdb, {DataDirection::none, kAspiFlagEvent, Completion::polled});
}

ScsiResult blank(const DriveAddress& address, BlankingType type) {
    Cdb cdb(op::kBlank, 12);
    // Immediate bit 0x10 ORed with the type: minimal gives 0x11, whole disc 0x10.
    cdb.put(1, static_cast<uint8_t>(0x10 | static_cast<uint8_t>(type)));  // immediate, blanking type
    Transfer transfer{DataDirection::out, kAspiFlagDataOut, Completion::polled};
    transfer.timeout = kLongTimeout;
    return send(address, cdb, transfer);
}

ScsiResult play_audio_12(const DriveAddress& address, uint32_t lba, uint32_t frames) {
    Cdb cdb(op::kPlayAudio12, 12);
    cdb.put_be32(2, lba);
    cdb.put_be32(6, frames);
    // No buffer: a length of 0 with the data-in and event flags, waiting by event completion.
    return send(address, cdb, {DataDirection::in, kFlagsInEvent, Completion::event});
}

ScsiResult pause_resume(const DriveAddress& address, bool resume) {
    Cdb cdb(op::kPauseResume, 10);
    // Bit 0 of byte 8: 1 resumes play, 0 pauses it.
    cdb.put(8, resume ? 1 : 0);
    return send(address, cdb, {DataDirection::in, kFlagsInEvent, Completion::event});
}

ScsiResult stop_play_scan(const DriveAddress& address) {
    Cdb cdb(op::kStopPlayScan, 10);
    return send(address, cdb, {DataDirection::in, kFlagsInEvent, Completion::event});
}

ScsiResult read_disc_structure(const DriveAddress& address, std::span<uint8_t> answer) {
    if (answer.size() < kReadDiscStructureLength) return refused(op::kReadDiscStructure);
    Cdb cdb(op::kReadDiscStructure, 12);
    // Only the allocation length, 127, is set; format and address bytes stay zero while the buffer
    // check asks for 2048 bytes.
    cdb.put_be16(8, 127);
    return send(address, cdb, data_in(answer, kReadDiscStructureLength, kAspiFlagDataIn, Completion::polled));
}

ScsiResult read_disc_information(const DriveAddress& address, std::span<uint8_t> answer) {
    if (answer.size() < kReadDiscInformationLength) return refused(op::kReadDiscInformation);
    Cdb cdb(op::kReadDiscInformation, 10);
    cdb.put_be16(7, kReadDiscInformationLength);
    // Manager flags are kAspiFlagPosting alone, with 34 bytes read into answer.
    return send(address, cdb, data_in(answer, kReadDiscInformationLength, kAspiFlagPosting, Completion::polled));
}

ScsiResult get_configuration(const DriveAddress& address, uint16_t feature, std::span<uint8_t> answer) {
    if (answer.size() < kGetConfigurationLength) return refused(op::kGetConfiguration);
    Cdb cdb(op::kGetConfiguration, 10);
    // RT 10b in byte 1: the drive returns only the feature named in bytes 2 and 3.
    cdb.put(1, 0x02);  // that one feature only
    cdb.put_be16(2, feature);
    cdb.put_be16(7, kGetConfigurationLength);
    return send(address, cdb, data_in(answer, kGetConfigurationLength, kAspiFlagPosting, Completion::polled));
}

ScsiResult mode_sense_6(const DriveAddress& address, uint8_t page, std::span<uint8_t> answer) {
    if (answer.size() < kModeSense6Length) return refused(op::kModeSense6);
    Cdb cdb(op::kModeSense6, 6);
    cdb.put(2, page);
    cdb.put(4, kModeSense6Length);
    return send(address, cdb, data_in(answer, kModeSense6Length, kAspiFlagDataIn, Completion::polled));
}

ScsiResult set_cd_speed(const DriveAddress& address, uint16_t write_speed_kbs) {
    Cdb cdb(op::kSetCdSpeed, 12);
    // Read speed 0 in bytes 2 and 3, write speed in kB/s in bytes 4 and 5.
    cdb.put_be16(2, 0);
    cdb.put_be16(4, write_speed_kbs);
    // A zero-filled 64-byte array goes out with the data-out flag; the command bytes carry no
    // reference to it.
    std::array<uint8_t, kSetCdSpeedBufferLength> unused{};
    return send(address, cdb, data_out(unused));
}

ScsiResult send_cue_sheet(const DriveAddress& address, std::span<const uint8_t> sheet) {
    // More than 65536 bytes is refused; the sheet length goes in three bytes from byte 6.
    if (sheet.size() > kMaxTransferBytes) return refused(op::kSendCueSheet);
    Cdb cdb(op::kSendCueSheet, 10);
    cdb.put_be24(6, static_cast<uint32_t>(sheet.size()));
    return send(address, cdb, data_out(sheet));
}

ScsiResult write_10(const DriveAddress& address, uint32_t lba, uint16_t sectors, std::span<const uint8_t> data) {
    if (data.size() > kMaxTransferBytes) return refused(op::kWrite10);
    Cdb cdb(op::kWrite10, 10);
    cdb.put(1, 0x01);
    cdb.put_be32(2, lba);
    // The sector count is sent as given; nothing here checks it against data.size().
    cdb.put_be16(7, sectors);
    return send(address, cdb, data_out(data));
}

ScsiResult synchronize_cache(const DriveAddress& address) {
    Cdb cdb(op::kSynchronizeCache, 10);
    Transfer transfer{DataDirection::none, kAspiFlagEvent, Completion::polled};
    // kLongTimeout replaces the default; the transport gives the request up only after this plus
    // its grace period.
    transfer.timeout = kLongTimeout;
    return send(address, cdb, transfer);
}

ScsiResult close_session(const DriveAddress& address) {
    Cdb cdb(op::kCloseTrackSession, 10);
    // Byte 2 = 0x02 selects closing the session rather than a track.
    cdb.put(2, 0x02);  // close the session
    Transfer transfer{DataDirection::none, kAspiFlagEvent, Completion::polled};
    transfer.timeout = kLongTimeout;
    return send(address, cdb, transfer);
}

}  // namespace quillon::mmc
