// Every drive command's bytes as the drive receives them: CDB (with its stated
// length), direction, manager flag byte, completion mode, data length and
// time-out class.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "drive/audio_reader.h"
#include "drive/commands.h"
#include "drive/discovery.h"
#include "drive/disc_commands.h"
#include "drive/player.h"
#include "drive/toc.h"
#include "tests/drive/drive_fakes.h"

namespace quillon {
namespace {

using test::install_recording_transport;
using test::RecordingWindow;

// The same three numbers are passed to inquire_drive below, so every row's request, INQUIRY
// included, can be checked against this one address.
constexpr DriveAddress kDrive{2, 1, 0};

// A buffer_length of zero also means no buffer is attached, which has_buffer checks. long_timeout
// selects kLongTimeout instead of kDefaultTimeout.
struct CommandRow {
    const char* name;
    std::function<void()> send;
    std::vector<uint8_t> cdb;
    uint8_t flags;
    DataDirection direction;
    Completion completion;
    uint32_t buffer_length;
    bool long_timeout = false;
};

// The buffers and window are static so the capture-less lambdas can use them and they outlive the
// returned table; big holds exactly ten 2352-byte sectors.
std::vector<CommandRow> command_rows() {
    static std::array<uint8_t, 2352 * 10> big{};
    static std::array<uint8_t, 2048> answer{};
    static std::vector<uint8_t> sheet(40, 0x41);
    static RecordingWindow window;
    using D = DataDirection;
    using C = Completion;
    // Multi-byte fields are big-endian. READ CD puts LBA 0x01020304 in bytes 2 to 5 and the count
    // in byte 8, with a data length of count × 2352. READ TOC asks for 0x0324 = 804 bytes in bytes
    // 7 and 8. SET CD SPEED puts 0x0840 in bytes 4 and 5. PLAY AUDIO(12) carries its start in
    // bytes 2 to 5 and its end in bytes 6 to 9.
    return {
        {"INQUIRY", [] { (void)inquire_drive(2, 1, 0); }, {0x12, 0, 0, 0, 0x24, 0}, 0x08, D::in, C::polled, 36},
        {"READ TOC", [] { (void)read_toc(window, kDrive); },
         {0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 0x48, D::in, C::event, 804},
        {"READ CD 10 at LBA 0x01020304", [] { (void)read_cd_sectors(kDrive, 0x01020304, 10, big); },
         {0xBE, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 10, 0xF8, 0, 0}, 0x08, D::in, C::event, 23520},
        {"READ CD 1 at LBA 0", [] { (void)read_cd_sectors(kDrive, 0, 1, big); },
         {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0}, 0x08, D::in, C::event, 2352},
        {"START STOP UNIT eject", [] { eject_disc(kDrive); }, {0x1B, 0, 0, 0, 0x02, 0}, 0x10, D::out, C::polled, 0},
        {"TEST UNIT READY", [] { (void)test_unit_ready(kDrive); }, {0, 0, 0, 0, 0, 0}, 0x40, D::none, C::polled, 0},
        {"BLANK minimal immediate", [] { (void)blank_disc(kDrive); },
         {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x10, D::out, C::polled, 0, true},
        {"BLANK whole disc immediate", [] { (void)blank_disc(kDrive, mmc::BlankingType::whole_disc); },
         {0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x10, D::out, C::polled, 0, true},
        {"PAUSE", [] { pause_resume(window, kDrive, false); },
         {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x48, D::in, C::event, 0},
        {"RESUME", [] { pause_resume(window, kDrive, true); },
         {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x48, D::in, C::event, 0},
        {"STOP PLAY/SCAN", [] { stop_play(nullptr, kDrive); },
         {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x48, D::in, C::event, 0},
        {"PLAY AUDIO(12) raw", [] { (void)mmc::play_audio_12(kDrive, 0x00012345, 0x00ABCDEF); },
         {0xA5, 0, 0, 0x01, 0x23, 0x45, 0, 0xAB, 0xCD, 0xEF, 0, 0}, 0x48, D::in, C::event, 0},
        {"READ DISC STRUCTURE", [] { (void)mmc::read_disc_structure(kDrive, answer); },
         {0xAD, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0, 0}, 0x08, D::in, C::polled, 2048},
        {"READ DISC INFORMATION", [] { (void)mmc::read_disc_information(kDrive, answer); },
         {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 0x01, D::in, C::polled, 34},
        {"MODE SENSE(6) page 2A", [] { (void)mmc::mode_sense_6(kDrive, 0x2A, answer); },
         {0x1A, 0, 0x2A, 0, 0x24, 0}, 0x08, D::in, C::polled, 36},
        {"SET CD SPEED 12x", [] { (void)mmc::set_cd_speed(kDrive, 0x0840); },
         {0xBB, 0, 0, 0, 0x08, 0x40, 0, 0, 0, 0, 0, 0}, 0x10, D::out, C::polled, 64},
        {"SEND CUE SHEET", [] { (void)mmc::send_cue_sheet(kDrive, sheet); },
         {0x5D, 0, 0, 0, 0, 0, 0, 0, 40, 0}, 0x10, D::out, C::polled, 40},
        {"WRITE(10) pre-gap block 3", [] { (void)mmc::write_10(kDrive, 30, 10, big); },
         {0x2A, 0x01, 0, 0, 0, 30, 0, 0, 0x0A, 0}, 0x10, D::out, C::polled, 23520},
        {"SYNCHRONIZE CACHE", [] { (void)mmc::synchronize_cache(kDrive); },
         {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x40, D::none, C::polled, 0, true},
        {"CLOSE SESSION", [] { (void)mmc::close_session(kDrive); },
         {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}, 0x40, D::none, C::polled, 0, true},
    };
}

// Each row gets a fresh recording transport and must produce exactly one request, so a command
// that sent a second request would fail here.
TEST(DriveCommands, EveryCommandSendsItsBytesByTheTable) {
    for (const CommandRow& row : command_rows()) {
        SCOPED_TRACE(row.name);
        auto transport = install_recording_transport();
        row.send();
        const auto requests = transport->snapshot();
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests.front();
        EXPECT_EQ(request.address, kDrive);
        EXPECT_EQ(request.cdb, row.cdb);
        // Bytes past the stated length stay zero.
        for (size_t i = row.cdb.size(); i < 16; ++i) EXPECT_EQ(request.full_cdb[i], 0) << "byte " << i;
        EXPECT_EQ(request.aspi_flags, row.flags);
        EXPECT_EQ(request.direction, row.direction);
        EXPECT_EQ(request.completion, row.completion);
        EXPECT_EQ(request.buffer_length, row.buffer_length);
        // A request carries a buffer exactly when data is expected, so zero-length rows must
        // attach none.
        EXPECT_EQ(request.has_buffer, row.buffer_length > 0);
        EXPECT_EQ(request.timeout, row.long_timeout ? kLongTimeout : kDefaultTimeout);
    }
    reset_drive_layer();
}

// Each call is one byte or one sector short of what its answer needs, or asks for a refused count.
// Each must fail with kScsiStatusInvalidRequest before anything reaches the transport.
TEST(DriveCommands, BuffersTooSmallForTheAnswerAreRefusedUnsent) {
    auto transport = install_recording_transport();
    std::array<uint8_t, 35> small{};
    std::array<uint8_t, 2352 * 10> big{};
    EXPECT_EQ(mmc::inquiry(kDrive, small).status, kScsiStatusInvalidRequest);
    EXPECT_EQ(mmc::read_toc_msf(kDrive, small).status, kScsiStatusInvalidRequest);
    // One sector needs 2352 bytes and ten need 23520; both are offered one byte less.
    EXPECT_EQ(read_cd_sectors(kDrive, 0, 1, std::span(big).first(2351)).status, kScsiStatusInvalidRequest);
    EXPECT_EQ(read_cd_sectors(kDrive, 0, 10, std::span(big).first(23519)).status, kScsiStatusInvalidRequest);
    // A count of zero is refused, and 11 sectors would need 25872 bytes where big has 23520.
    EXPECT_EQ(read_cd_sectors(kDrive, 0, 0, big).status, kScsiStatusInvalidRequest);
    EXPECT_EQ(read_cd_sectors(kDrive, 0, 11, big).status, kScsiStatusInvalidRequest);
    // Just over 64 KiB of cue sheet is refused like the short buffers.
    std::vector<uint8_t> huge(65537);
    EXPECT_EQ(mmc::send_cue_sheet(kDrive, huge).status, kScsiStatusInvalidRequest);
    EXPECT_TRUE(transport->snapshot().empty());
    reset_drive_layer();
}

// Resets first so no transport from an earlier test remains. Each entry point then reports failure
// its own way: a failed result, false, or the fixed error text.
TEST(DriveCommands, WithoutATransportEveryRequestFails) {
    reset_drive_layer();
    std::array<uint8_t, 36> answer{};
    EXPECT_FALSE(mmc::inquiry(kDrive, answer).ok());
    EXPECT_FALSE(test_unit_ready(kDrive));
    EXPECT_EQ(inquire_drive(0, 0, 0), kInquiryErrorText);
}

TEST(DriveCommands, IdentityFieldsOfAnInquiryAnswer) {
    // Vendor, product and revision without trailing blanks or zero bytes;
    // bytes outside printable ASCII become "_"; a short answer gives none.
    std::array<uint8_t, 36> answer{};
    // Additional length 31 makes the answer 31 + 5 = 36 bytes, reaching the end of the revision
    // field at byte 35.
    answer[4] = 31;
    // Vendor fills bytes 8 to 15, and product fills 16 to 31 with two unprintable bytes and
    // trailing blanks. Revision takes bytes 32 to 34, leaving byte 35 zero.
    const std::string fields = std::string("PLEXTOR ") + "DVDR   PX-7\x01\x80   " + "1.0";
    std::copy(fields.begin(), fields.end(), answer.begin() + 8);
    const auto id = inquiry_identity(answer);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendor, "PLEXTOR");
    // Only trailing blanks are trimmed, so the inner blanks stay and the two unprintable bytes
    // become underscores.
    EXPECT_EQ(id->product, "DVDR   PX-7__");
    EXPECT_EQ(id->revision, "1.0");
    // 30 claims only 35 bytes, one short of the revision's end, so no identity comes back; a
    // 35-byte span fails the same way.
    answer[4] = 30;
    EXPECT_FALSE(inquiry_identity(answer));
    EXPECT_FALSE(inquiry_identity(std::span(answer).first(35)));
}

TEST(DriveCommands, DataOutReachesTheDrive) {
    auto transport = install_recording_transport();
    std::vector<uint8_t> sheet = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(mmc::send_cue_sheet(kDrive, sheet).ok());
    // The recorded data_out must equal the sheet byte for byte.
    EXPECT_EQ(transport->snapshot().at(0).data_out, sheet);
    reset_drive_layer();
}

TEST(DriveCommands, NamesForMessages) {
    EXPECT_STREQ(scsi_command_name(0xBE), "READ CD");
    EXPECT_STREQ(scsi_command_name(0x43), "READ TOC");
    EXPECT_STREQ(sense_key_name(0x02), "NOT READY");
    EXPECT_STREQ(sense_key_name(0x05), "ILLEGAL REQUEST");
    // ScsiResult values run opcode, status, sense key, ASC, ASCQ, as the failing READ CD below
    // also shows.
    struct Row {
        ScsiResult result;
        const char* text;
    } rows[] = {
        {{0xBE, kScsiStatusError, 0x03, 0x11, 0x00}, "READ CD: MEDIUM ERROR (03/11/00)"},
        {{0xA1, kScsiStatusError, 0x02, 0x04, 0x07}, "BLANK: NOT READY (02/04/07)"},
        {{0x43, kScsiStatusTimeout}, "READ TOC: TIMED OUT (status E5)"},
        {{0x12, kScsiStatusNoTransport}, "INQUIRY: NO DEVICE (status 82)"},
        {{0x2A, kScsiStatusOk}, "WRITE(10): OK"},
        {{0xFF, 0x77}, "UNKNOWN COMMAND: FAILED (status 77)"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.result.describe(), row.text);
}

// The status 1 test stays the only success test; a failure keeps the drive's
// sense data with its own result, and a success after it starts clean.
TEST(DriveCommands, FailuresCarryTheirSenseData) {
    auto transport = install_recording_transport();
    // Only READ CD (0xBE) fails, filling in sense data on the request; every other command
    // succeeds without touching it.
    transport->answer = [](ScsiRequest& request) {
        if (request.cdb[0] != 0xBE) return kScsiStatusOk;
        request.sense_key = 0x03;
        request.asc = 0x11;
        request.ascq = 0x05;
        return kScsiStatusError;
    };
    std::array<uint8_t, 2352> sector{};
    const ScsiResult failed = read_cd_sectors(kDrive, 16, 1, sector);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.opcode, 0xBE);
    EXPECT_EQ(failed.status, kScsiStatusError);
    EXPECT_EQ(failed.sense_key, 0x03);
    EXPECT_EQ(failed.asc, 0x11);
    EXPECT_EQ(failed.ascq, 0x05);
    EXPECT_EQ(failed.describe(), "READ CD: MEDIUM ERROR (03/11/05)");

    // Sent after the failure; its zero sense fields show that nothing carries over from the failed
    // READ CD.
    const ScsiResult ready = mmc::test_unit_ready(kDrive);
    EXPECT_TRUE(ready.ok());
    EXPECT_EQ(ready.sense_key, 0);
    EXPECT_EQ(ready.asc, 0);
    reset_drive_layer();
}

}  // namespace
}  // namespace quillon
