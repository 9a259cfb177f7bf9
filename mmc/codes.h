// The codes of the SCSI multimedia command set that the program, the
// drive-access manager and the virtual drive share: operation codes, sense
// keys, the direction of a command's data, and the names of codes for
// messages. One list, used by drive/, wnaspi32/ and vdrive/.
#pragma once

#include <cstdint>

namespace quillon {

// Operation codes.
namespace op {
// Codes 0x00 to 0x1F are SCSI group 0 with six-byte command blocks; 0x20 to 0x5F take ten bytes
// and 0xA0 to 0xBF twelve, which is what the (6), (10) and (12) suffixes in the names follow.
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kFormatUnit = 0x04;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kModeSelect6 = 0x15;
// MODE SENSE(6) and MODE SELECT(6) have ten-byte counterparts, 0x5A and 0x55 below, whose length
// fields are two bytes instead of one.
inline constexpr uint8_t kModeSense6 = 0x1A;
inline constexpr uint8_t kStartStopUnit = 0x1B;
inline constexpr uint8_t kPreventAllowRemoval = 0x1E;
inline constexpr uint8_t kReadCapacity = 0x25;
// READ(10) and WRITE(10) carry a four-byte block address and a two-byte block count; WRITE(12)
// widens the count to four bytes.
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kWrite10 = 0x2A;
inline constexpr uint8_t kSeek10 = 0x2B;
inline constexpr uint8_t kWriteAndVerify10 = 0x2E;
inline constexpr uint8_t kSynchronizeCache = 0x35;
inline constexpr uint8_t kWriteBuffer = 0x3B;
inline constexpr uint8_t kReadSubChannel = 0x42;
inline constexpr uint8_t kReadToc = 0x43;
inline constexpr uint8_t kPlayAudio10 = 0x45;
inline constexpr uint8_t kGetConfiguration = 0x46;
inline constexpr uint8_t kPlayAudioMsf = 0x47;
inline constexpr uint8_t kPauseResume = 0x4B;
inline constexpr uint8_t kStopPlayScan = 0x4E;
inline constexpr uint8_t kReadDiscInformation = 0x51;
inline constexpr uint8_t kReserveTrack = 0x53;
inline constexpr uint8_t kSendOpcInformation = 0x54;
inline constexpr uint8_t kModeSelect10 = 0x55;
inline constexpr uint8_t kModeSense10 = 0x5A;
inline constexpr uint8_t kCloseTrackSession = 0x5B;
inline constexpr uint8_t kSendCueSheet = 0x5D;
inline constexpr uint8_t kBlank = 0xA1;
inline constexpr uint8_t kSendKey = 0xA3;
inline constexpr uint8_t kPlayAudio12 = 0xA5;
inline constexpr uint8_t kLoadUnloadMedium = 0xA6;
inline constexpr uint8_t kWrite12 = 0xAA;
inline constexpr uint8_t kReadDiscStructure = 0xAD;
inline constexpr uint8_t kSetStreaming = 0xB6;
inline constexpr uint8_t kSetCdSpeed = 0xBB;
inline constexpr uint8_t kReadCd = 0xBE;
inline constexpr uint8_t kSendDiscStructure = 0xBF;
}  // namespace op

// Sense keys (byte 2 of fixed-format sense data, low four bits).
namespace sense {
// Only the keys the code acts on have constants; sense_key_name still names all sixteen values,
// including 0x9, 0xA and 0xC to 0xF.
inline constexpr uint8_t kNoSense = 0x0;
inline constexpr uint8_t kRecoveredError = 0x1;
inline constexpr uint8_t kNotReady = 0x2;
inline constexpr uint8_t kMediumError = 0x3;
inline constexpr uint8_t kHardwareError = 0x4;
inline constexpr uint8_t kIllegalRequest = 0x5;
inline constexpr uint8_t kUnitAttention = 0x6;
inline constexpr uint8_t kDataProtect = 0x7;
inline constexpr uint8_t kBlankCheck = 0x8;
inline constexpr uint8_t kAbortedCommand = 0xB;
}  // namespace sense

// Additional sense codes (ASC, ASCQ) that the drive layer reads and the
// virtual drive answers with.
struct Asc {
    // In fixed-format sense data these are bytes 12 and 13. A condition is identified by the pair,
    // since several share an ASC: 0x21 is both an out-of-range block address and an invalid write
    // address.
    uint8_t asc, ascq;
};
namespace asc {
// This and the next share ASC 0x04 and differ only in the qualifier, so comparing asc alone cannot
// tell a drive busy with an operation from one that is simply not ready.
inline constexpr Asc kLogicalUnitNotReady{0x04, 0x00};
inline constexpr Asc kOperationInProgress{0x04, 0x07};
inline constexpr Asc kWriteError{0x0C, 0x00};
inline constexpr Asc kUnrecoveredReadError{0x11, 0x00};
inline constexpr Asc kParameterListLengthError{0x1A, 0x00};
inline constexpr Asc kInvalidOperationCode{0x20, 0x00};
inline constexpr Asc kLbaOutOfRange{0x21, 0x00};
inline constexpr Asc kInvalidAddressForWrite{0x21, 0x02};
inline constexpr Asc kInvalidFieldInCdb{0x24, 0x00};
inline constexpr Asc kInvalidFieldInParameterList{0x26, 0x00};
inline constexpr Asc kMediumChanged{0x28, 0x00};
inline constexpr Asc kCommandSequenceError{0x2C, 0x00};
inline constexpr Asc kIncompatibleMediumFormat{0x30, 0x02};
inline constexpr Asc kCannotWriteIncompatibleFormat{0x30, 0x05};
inline constexpr Asc kSavingNotSupported{0x39, 0x00};
inline constexpr Asc kMediumNotPresent{0x3A, 0x00};
inline constexpr Asc kMediumRemovalPrevented{0x53, 0x02};
inline constexpr Asc kIllegalModeForTrack{0x64, 0x00};
}  // namespace asc

// Direction of a command's data phase, seen from the host.
enum class DataDirection : uint8_t { none, in, out };

// Names for messages and diagnostics ("READ TOC", "NOT READY").
constexpr const char* scsi_command_name(uint8_t opcode) {
    // Opcodes without a case here, including any later added to op, are named UNKNOWN COMMAND;
    // being constexpr, the name can also be produced at compile time.
    switch (opcode) {
        case op::kTestUnitReady: return "TEST UNIT READY";
        case op::kRequestSense: return "REQUEST SENSE";
        case op::kFormatUnit: return "FORMAT UNIT";
        case op::kInquiry: return "INQUIRY";
        case op::kModeSelect6: return "MODE SELECT(6)";
        case op::kModeSense6: return "MODE SENSE(6)";
        case op::kStartStopUnit: return "START STOP UNIT";
        case op::kPreventAllowRemoval: return "PREVENT ALLOW MEDIUM REMOVAL";
        case op::kReadCapacity: return "READ CAPACITY";
        case op::kRead10: return "READ(10)";
        case op::kWrite10: return "WRITE(10)";
        case op::kSeek10: return "SEEK(10)";
        case op::kWriteAndVerify10: return "WRITE AND VERIFY(10)";
        case op::kSynchronizeCache: return "SYNCHRONIZE CACHE";
        case op::kWriteBuffer: return "WRITE BUFFER";
        case op::kReadSubChannel: return "READ SUB-CHANNEL";
        case op::kReadToc: return "READ TOC";
        case op::kPlayAudio10: return "PLAY AUDIO(10)";
        case op::kPlayAudioMsf: return "PLAY AUDIO MSF";
        case op::kPauseResume: return "PAUSE/RESUME";
        case op::kStopPlayScan: return "STOP PLAY/SCAN";
        case op::kReadDiscInformation: return "READ DISC INFORMATION";
        case op::kReserveTrack: return "RESERVE TRACK";
        case op::kSendOpcInformation: return "SEND OPC INFORMATION";
        case op::kModeSelect10: return "MODE SELECT(10)";
        case op::kModeSense10: return "MODE SENSE(10)";
        case op::kCloseTrackSession: return "CLOSE TRACK/SESSION";
        case op::kSendCueSheet: return "SEND CUE SHEET";
        case op::kBlank: return "BLANK";
        case op::kSendKey: return "SEND KEY";
        case op::kPlayAudio12: return "PLAY AUDIO(12)";
        case op::kLoadUnloadMedium: return "LOAD/UNLOAD MEDIUM";
        case op::kWrite12: return "WRITE(12)";
        case op::kReadDiscStructure: return "READ DISC STRUCTURE";
        case op::kSetStreaming: return "SET STREAMING";
        case op::kSetCdSpeed: return "SET CD SPEED";
        case op::kReadCd: return "READ CD";
        case op::kSendDiscStructure: return "SEND DISC STRUCTURE";
        default: return "UNKNOWN COMMAND";
    }
}

// Only the low four bits choose the name, so flag bits sharing byte 2 of the sense data are
// ignored: 0x25 names ILLEGAL REQUEST.
constexpr const char* sense_key_name(uint8_t sense_key) {
    // Indexed by the key's value, so the order must follow keys 0 to 15: kAbortedCommand, 0xB, is
    // the twelfth entry.
    constexpr const char* names[16] = {
        "NO SENSE",        "RECOVERED ERROR", "NOT READY",       "MEDIUM ERROR",
        "HARDWARE ERROR",  "ILLEGAL REQUEST", "UNIT ATTENTION",  "DATA PROTECT",
        "BLANK CHECK",     "VENDOR SPECIFIC", "COPY ABORTED",    "ABORTED COMMAND",
        "EQUAL",           "VOLUME OVERFLOW", "MISCOMPARE",      "RESERVED",
    };
    // The mask keeps the index within the sixteen names for any input byte.
    return names[sense_key & 0x0F];
}

}  // namespace quillon
