// The one convention by which every drive command is built, sent and
// completed: a ScsiRequest filled by one command function (drive/commands.h),
// passed to scsi_execute, which hands it to the process's transport.
//
// The transport of the program is the drive-access manager ("WNASPI32.DLL",
// bound by aspi_initialise, drive/aspi_manager.h); tests install a recording
// fake with set_transport.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "drive/disc_model.h"
#include "mmc/codes.h"

namespace quillon {

// Status byte of a request: only kScsiStatusOk means success.
inline constexpr uint8_t kScsiStatusPending = 0x00;
inline constexpr uint8_t kScsiStatusOk = 0x01;
inline constexpr uint8_t kScsiStatusAborted = 0x02;
inline constexpr uint8_t kScsiStatusError = 0x04;
inline constexpr uint8_t kScsiStatusInvalidRequest = 0xE0;
// The request stayed pending past its time limit and was given up.
inline constexpr uint8_t kScsiStatusTimeout = 0xE5;
// No transport is bound (no drive-access manager).
inline constexpr uint8_t kScsiStatusNoTransport = 0x82;

// Time limits passed to the drive with each request. Short commands use the
// default; BLANK, SYNCHRONIZE CACHE and CLOSE TRACK/SESSION may keep a drive
// busy for minutes.
inline constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
inline constexpr std::chrono::milliseconds kLongTimeout{600'000};
// How much longer than the drive's own limit the program waits for a request
// that stays pending before it gives it up with kScsiStatusTimeout.
inline constexpr std::chrono::milliseconds kPendingGrace{15'000};

// Fixed-size command block with big-endian setters; the length of a command
// is stated once, by the command function, never inferred from the bytes.
struct Cdb {
    std::array<uint8_t, 16> bytes{};
    uint8_t length = 0;  // 6, 10 or 12 (16 allowed)

    Cdb(uint8_t opcode, uint8_t cdb_length) : length(cdb_length) { bytes[0] = opcode; }
    Cdb& put(size_t offset, uint8_t value) {
        bytes.at(offset) = value;
        return *this;
    }
    Cdb& put_be16(size_t offset, uint32_t value) {
        put(offset, static_cast<uint8_t>(value >> 8));
        return put(offset + 1, static_cast<uint8_t>(value));
    }
    Cdb& put_be24(size_t offset, uint32_t value) {
        put(offset, static_cast<uint8_t>(value >> 16));
        return put_be16(offset + 1, value);
    }
    Cdb& put_be32(size_t offset, uint32_t value) {
        put(offset, static_cast<uint8_t>(value >> 24));
        return put_be24(offset + 1, value);
    }
};

enum class Completion : uint8_t { polled, event };

// Flag byte of the manager's execute request, fixed per command.
inline constexpr uint8_t kAspiFlagPosting = 0x01;
inline constexpr uint8_t kAspiFlagDataIn = 0x08;
inline constexpr uint8_t kAspiFlagDataOut = 0x10;
inline constexpr uint8_t kAspiFlagEvent = 0x40;

// What came back from one command: its final status byte and the sense data
// the drive returned with a failure. Kept with each result, never in a global
// "last error".
struct ScsiResult {
    uint8_t opcode = 0;  // the command's operation code, for messages
    uint8_t status = kScsiStatusPending;
    uint8_t sense_key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;

    bool ok() const { return status == kScsiStatusOk; }
    // One line for messages: "READ CD: MEDIUM ERROR (03/11/00)" for a failure
    // with sense data, "READ TOC: TIMED OUT (status E5)" for one without,
    // "INQUIRY: OK" for a success.
    std::string describe() const;
};

// The owner of a request's data buffer when that memory is shared (a
// PinnedBuffer's, drive/pinned_buffer.h). With an owner the transport lets the
// drive use the caller's memory directly; a request it gives up while still
// pending keeps a reference until the manager is done with it, so a late
// completion never writes into freed memory. Without one the transport moves
// the data through a buffer of its own.
using BufferOwner = std::shared_ptr<void>;

// One SCSI command sent to one drive; built afresh by the caller and owned by
// it for the duration of scsi_execute.
struct ScsiRequest {
    DriveAddress address;
    std::array<uint8_t, 16> cdb{};
    uint8_t cdb_length = 0;
    DataDirection direction = DataDirection::none;
    uint8_t aspi_flags = 0;  // flag byte as the manager's request carries it
    uint8_t* buffer = nullptr;
    uint32_t buffer_length = 0;  // 0 to 65536 bytes
    BufferOwner buffer_owner;    // optional: see BufferOwner
    Completion completion = Completion::polled;
    std::chrono::milliseconds timeout = kDefaultTimeout;

    // Result: kScsiStatusPending while pending, kScsiStatusOk done without
    // error, anything else a failure. Sense data are kept per request for
    // diagnostics.
    uint8_t status = kScsiStatusPending;
    uint8_t sense_key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;

    ScsiRequest() = default;
    ScsiRequest(const DriveAddress& to, const Cdb& command) : address(to), cdb(command.bytes), cdb_length(command.length) {}

    // The request's outcome as the command functions return it.
    ScsiResult result() const { return {cdb[0], status, sense_key, asc, ascq}; }
};

// A backend that carries requests to drives.
class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    // Sends the request and returns when it is no longer pending (or given up),
    // with request.status, the sense fields and the data buffer filled.
    virtual uint8_t execute(ScsiRequest& request) = 0;
};

// Installs the process's transport (nullptr: none). Done once by
// aspi_initialise before any worker thread exists; tests install fakes.
void set_transport(std::shared_ptr<ScsiTransport> transport);
std::shared_ptr<ScsiTransport> current_transport();

// Sends the request through the current transport and returns its final
// status byte (kScsiStatusNoTransport when there is none). Callable from any
// thread.
uint8_t scsi_execute(ScsiRequest& request);

// Name of a status byte for messages ("TIMED OUT"); the names of commands
// and sense keys are scsi_command_name and sense_key_name (mmc/codes.h).
const char* scsi_status_name(uint8_t status);

}  // namespace quillon
