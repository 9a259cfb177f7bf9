// The drive's answers to the program's own commands are outside input: the
// firmware (or a USB bridge, or whatever sits behind the manager) may say
// anything. Each input plays a drive behind the real transport: the program's
// command functions send their requests through AspiTransport, and the
// "manager" below answers each one as the SCSI generic backend would after
// SG_IO (apply_sg_answer: status, host and driver codes, sense data, a short
// transfer), so the answer reaches the program's parsers the way a drive's
// does.
//
// The first byte picks what the program asks:
//   0  the capabilities page (MODE SENSE 2Ah): C2 pointers, maximum write speed
//   1  disc information and disc structure: the disc class, a DVD or not
//   2  any command's failure: its sense data and the message made of them
//   3  reading a track with READ CD's C2 bits (secure mode, a read offset);
//      two bytes of settings come first
//   4  the table of contents with the session information (a CD-Extra)
//   5  INQUIRY: the identification in the drive list and the drive's identity
// The rest are the answers, one per request in order:
//   4 bytes   SCSI status, host status, driver status, time taken (s)
//   1 byte    bytes missing from the transfer (resid)
//   1 byte    sense length n, then n bytes of sense data
//   1 byte    fill byte of the data buffer
//   2 bytes   where the given bytes go in the buffer (modulo its length)
//   1 byte    count m, then m bytes of data
// Once the input runs out, a request completes with a zero-filled buffer.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "burn/medium.h"
#include "drive/aspi_transport.h"
#include "drive/commands.h"
#include "drive/discovery.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "drive/track_reader.h"
#include "tests/drive/drive_fakes.h"
#include "tests/fuzz/fuzz_support.h"
#include "wnaspi32/manager.h"
#include "wnaspi32/sg_backend.h"

using namespace quillon;

namespace {

constexpr DriveAddress kDrive{0, 1, 0};
// Enough for every operation here; a drive that keeps failing reads stops
// being asked sooner.
constexpr int kMaxRequests = 400;

// The answers of the current input, taken in order.
struct Script {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    int requests = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::span<const uint8_t> bytes(size_t n) {
        n = std::min(n, size - at);
        const std::span<const uint8_t> part(data + at, n);
        at += n;
        return part;
    }
};
Script g_script;

// The manager's SendASPI32Command: answers the request at once.
uint32_t answer_request(void* raw) {
    auto& block = *static_cast<AspiExecuteCommand*>(raw);
    fuzz::check(block.command == ASPI_CMD_EXECUTE_SCSI, "the program sends execute requests");
    // The manager's own checks and its choice of the data direction.
    DataDirection direction = DataDirection::none;
    fuzz::check(aspi::check_execute_block(block, &direction) == ASPI_STATUS_PENDING,
                "the manager accepts the program's requests");
    const bool data_in = direction == DataDirection::in;
    Script& s = g_script;
    ++s.requests;
    aspi::SgAnswer answer;
    uint8_t sense[32]{};
    if (s.at < s.size && s.requests <= kMaxRequests) {
        answer.scsi_status = s.byte();
        answer.host_status = s.byte();
        answer.driver_status = s.byte();
        answer.duration_ms = uint32_t{s.byte()} * 1000;
        answer.resid = s.byte();
        const std::span<const uint8_t> given_sense = s.bytes(std::min<size_t>(s.byte(), sizeof sense));
        std::copy(given_sense.begin(), given_sense.end(), sense);
        answer.sense_written = given_sense.size();
        const uint8_t fill = s.byte();
        const size_t where = size_t{s.byte()} << 8 | s.byte();
        const std::span<const uint8_t> given = s.bytes(s.byte());
        if (data_in) {
            std::memset(block.buffer, fill, block.buffer_length);
            const size_t from = where % block.buffer_length;
            const size_t n = std::min(given.size(), block.buffer_length - from);
            std::copy(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(n), block.buffer + from);
        }
    } else if (data_in) {
        std::memset(block.buffer, 0, block.buffer_length);
    }
    answer.sense = sense;
    answer.data_in = data_in;
    answer.timeout_ms = block.timeout_ms;
    block.status = aspi::apply_sg_answer(answer, block);
    fuzz::check(block.status != ASPI_STATUS_PENDING, "an answered request is not pending");
    return block.status;
}

void check_result(const ScsiResult& result) {
    fuzz::check(result.sense_key <= 0x0F, "a sense key is 4 bits");
    fuzz::check(!result.ok() || (result.sense_key == 0 && result.asc == 0 && result.ascq == 0),
                "a success carries no sense data");
    const std::string text = result.describe();
    fuzz::check(text.starts_with(scsi_command_name(result.opcode)), "a result's message names its command");
}

void capabilities() {
    (void)reports_c2_pointers(kDrive);
    const uint16_t speed = burn::read_max_write_speed(kDrive);
    const std::vector<std::string> speeds = burn::write_speed_list(speed);
    fuzz::check(!speeds.empty() && speeds.back() == "Maximum", "the speed list ends with Maximum");
}

void disc_information() {
    const burn::DiscClass disc = burn::read_disc_status(kDrive);
    fuzz::check(static_cast<int>(disc) >= 0 && static_cast<int>(disc) <= 4, "a disc class is one of five");
    (void)burn::is_dvd_medium(kDrive);
}

void failures() {
    check_result(mmc::test_unit_ready(kDrive));
    std::array<uint8_t, mmc::kReadTocLength> toc{};
    check_result(mmc::read_toc_msf(kDrive, toc));
    std::array<uint8_t, mmc::kModeSense6Length> page{};
    check_result(mmc::mode_sense_6(kDrive, 0x2A, page));
}

// Reads a few sectors as a secure rip does, with C2 bits, and checks that
// what comes out is the track: its length in bytes, the sectors it reports
// inside the range read.
void c2_read(Script& s) {
    const uint8_t mode = s.byte();
    const auto offset = static_cast<int8_t>(s.byte());
    AudioReadOptions options;
    options.use_c2 = (mode & 0x01) == 0;
    options.secure = (mode & 0x02) == 0;
    options.overread = (mode & 0x04) != 0;
    options.offset = offset * 7;  // up to 1.5 sectors either way
    options.retries = 1 + (mode >> 3 & 0x03);
    const int first = 10;
    const int count = 1 + (mode >> 5 & 0x03);
    const AudioBounds bounds{0, first + count + 2, true, true};

    uint64_t bytes = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    RangeReadCallbacks callbacks;
    callbacks.consume = [&](std::span<const uint8_t> audio, int, int) {
        bytes += audio.size();
        crc = crc32(crc, audio.data(), static_cast<uInt>(audio.size()));
        return true;
    };
    AudioReadResult result = read_audio_range(kDrive, first, count, bounds, options, ReadFailureRule::end, callbacks);
    const uint64_t track_bytes = static_cast<uint64_t>(count) * kBytesPerFrame;
    if (result.range.outcome == ReadOutcome::done) {
        fuzz::check(bytes == track_bytes, "a finished read hands on the whole track");
    } else {
        fuzz::check(result.range.outcome == ReadOutcome::failed, "a read ends done or failed");
        check_result(result.range.failure);
    }
    fuzz::check(bytes <= track_bytes, "a read hands on no more than the track");
    for (const int lba : result.report.suspicious_lbas)
        fuzz::check(lba >= bounds.first_lba && lba < bounds.end_lba, "a suspicious sector lies in the audio");
    for (const int lba : result.report.unrecoverable_lbas)
        fuzz::check(std::find(result.report.suspicious_lbas.begin(), result.report.suspicious_lbas.end(), lba) !=
                        result.report.suspicious_lbas.end(),
                    "an unrecoverable sector is a suspicious one");
    if (result.range.outcome == ReadOutcome::done)
        finish_test_crc(result.report, static_cast<uint32_t>(crc), track_bytes);
}

void table_of_contents() {
    test::RecordingWindow window;
    if (!read_toc(window, kDrive)) {
        fuzz::check(track_table().count() == 0, "an unread table leaves no tracks");
        return;
    }
    const TrackTable& table = track_table();
    fuzz::check(table.count() >= 1 && table.count() <= 99, "a disc holds 1 to 99 tracks");
    for (int i = 0; i < table.count(); ++i) {
        const TrackEntry& t = table.track(i);
        fuzz::check(t.length >= 0 && t.start + t.length <= table.leadout, "a track ends by the lead-out");
        const AudioBounds bounds = audio_bounds(table, i);
        (void)bounds;
    }
}

void inquiry() {
    const std::string text = inquire_drive(kDrive.host_adapter, kDrive.target, kDrive.lun);
    fuzz::check(text == kInquiryErrorText || text.size() <= 27, "the identification is at most 27 bytes");
    fuzz::check(text.find('\0') == std::string::npos, "the identification ends at a zero byte");
    if (const auto identity = identify_drive(kDrive)) {
        for (const std::string* field : {&identity->vendor, &identity->product, &identity->revision}) {
            fuzz::check(field->empty() || field->back() != ' ', "a field has no trailing blanks");
            fuzz::check(std::all_of(field->begin(), field->end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
                        "a field is printable ASCII");
        }
        fuzz::check(identity->vendor.size() <= 8 && identity->product.size() <= 16 && identity->revision.size() <= 4,
                    "the fields have their sizes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    static const bool installed = [] {
        reset_drive_layer();
        set_transport(std::make_shared<AspiTransport>(&answer_request));
        return true;
    }();
    (void)installed;
    track_table().clear();
    g_script = Script{data, size, 1, 0};
    switch (data[0] % 6) {
        case 0: capabilities(); break;
        case 1: disc_information(); break;
        case 2: failures(); break;
        case 3: c2_read(g_script); break;
        case 4: table_of_contents(); break;
        case 5: inquiry(); break;
    }
    return 0;
}
