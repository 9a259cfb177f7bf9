// The raw drive commands: one function per SCSI command, each building its
// CDB with its stated length, data direction, manager flag byte, completion
// mode and time-out, and returning the request's result: status byte and
// sense data (ScsiResult, ok() on success).
// The composed operations that use them are in player.h, toc.h,
// audio_reader.h and discovery.h. Nothing outside drive/ and drivecmd/ writes
// CDB bytes.
#pragma once

#include <cstdint>
#include <span>

#include "drive/scsi.h"

namespace quillon::mmc {

inline constexpr uint32_t kInquiryLength = 36;
inline constexpr uint32_t kReadTocLength = 804;
inline constexpr uint32_t kReadDiscStructureLength = 2048;
inline constexpr uint32_t kReadDiscInformationLength = 34;
inline constexpr uint32_t kModeSense6Length = 36;
inline constexpr uint32_t kSetCdSpeedBufferLength = 64;
// Largest data buffer of one request.
inline constexpr uint32_t kMaxTransferBytes = 65536;

// INQUIRY, allocation length 36, polled. `answer` must hold 36 bytes.
ScsiResult inquiry(const DriveAddress& address, std::span<uint8_t> answer);
// READ TOC, MSF addresses, format 0, all tracks, allocation length 804,
// event completion. `answer` must hold 804 bytes.
ScsiResult read_toc_msf(const DriveAddress& address, std::span<uint8_t> answer);
// READ TOC format 1 (session information), LBA addresses, allocation length
// 12: the first and last complete session and the first track of the last
// one. `answer` must hold 12 bytes.
inline constexpr uint32_t kSessionInfoLength = 12;
ScsiResult read_session_info(const DriveAddress& address, std::span<uint8_t> answer);
// READ TOC format 4 (ATIP of a recordable disc), MSF addresses, allocation
// length 28: bytes 12 to 14 give the last possible lead-out start. `answer`
// must hold 28 bytes.
inline constexpr uint32_t kAtipLength = 28;
ScsiResult read_atip(const DriveAddress& address, std::span<uint8_t> answer);
// READ CD of `count` whole 2352-byte sectors (any sector type, no
// sub-channel) from `lba`, event-style wait. `answer` must hold count × 2352;
// the drive fills it directly when `owner` shares its memory (BufferOwner).
ScsiResult read_cd(const DriveAddress& address, uint32_t lba, uint8_t count, std::span<uint8_t> answer,
                   const BufferOwner& owner = {});
// READ CD of `count` sectors, each 2352 bytes of audio followed by its 294
// bytes of C2 error bits (one bit per byte, most significant first): error
// flags 01 in byte 9. `answer` must hold count × 2646 bytes.
inline constexpr uint32_t kC2BitsBytes = 294;
inline constexpr uint32_t kReadCdC2SectorBytes = kBytesPerFrame + kC2BitsBytes;
ScsiResult read_cd_c2(const DriveAddress& address, uint32_t lba, uint8_t count, std::span<uint8_t> answer);
// READ CD of one whole 2352-byte sector followed by its formatted Q
// sub-channel (sub-channel selection 010b: 16 bytes). `answer` must hold 2368
// bytes. Event-style wait.
inline constexpr uint32_t kFormattedQBytes = 16;
inline constexpr uint32_t kReadCdQLength = kBytesPerFrame + kFormattedQBytes;
ScsiResult read_cd_q(const DriveAddress& address, uint32_t lba, std::span<uint8_t> answer);
// READ SUB-CHANNEL with SUBQ set, format 2 (media catalogue number) or 3 (the
// ISRC of `track`); allocation length 24. `answer` must hold 24 bytes. Polled.
inline constexpr uint32_t kSubChannelIdLength = 24;
ScsiResult read_sub_channel_mcn(const DriveAddress& address, std::span<uint8_t> answer);
ScsiResult read_sub_channel_isrc(const DriveAddress& address, uint8_t track, std::span<uint8_t> answer);
// READ TOC format 5 (the CD-Text packs of the lead-in), allocation length
// kCdTextLength: the header and up to eight blocks of 255 packs would not
// fit, but one block of 255 packs does. Event completion.
inline constexpr uint32_t kCdTextLength = 4 + 255 * 18;
ScsiResult read_cd_text(const DriveAddress& address, std::span<uint8_t> answer);
// START STOP UNIT with load/eject set and start clear: eject. Polled.
ScsiResult start_stop_unit_eject(const DriveAddress& address);
// TEST UNIT READY, polled.
ScsiResult test_unit_ready(const DriveAddress& address);
// Blanking types of BLANK.
enum class BlankingType : uint8_t { whole_disc = 0, minimal = 1 };
// BLANK with the immediate bit and the blanking type. Polled, long time-out.
ScsiResult blank(const DriveAddress& address, BlankingType type);
// PLAY AUDIO(12) from `lba` for `frames` frames. Event completion.
ScsiResult play_audio_12(const DriveAddress& address, uint32_t lba, uint32_t frames);
// PAUSE/RESUME; resume true resumes. Event completion.
ScsiResult pause_resume(const DriveAddress& address, bool resume);
// STOP PLAY/SCAN. Event completion.
ScsiResult stop_play_scan(const DriveAddress& address);

// --- burner commands ---

// READ DISC STRUCTURE, allocation length 127 in a 2048-byte buffer, polled.
ScsiResult read_disc_structure(const DriveAddress& address, std::span<uint8_t> answer);
// READ DISC INFORMATION, allocation length 34, posting flag only, polled.
ScsiResult read_disc_information(const DriveAddress& address, std::span<uint8_t> answer);
// GET CONFIGURATION of one feature (RT 10b), allocation length 32, polled:
// the 8-byte header and that feature's descriptor when the drive has it.
// `answer` must hold 32 bytes.
inline constexpr uint32_t kGetConfigurationLength = 32;
ScsiResult get_configuration(const DriveAddress& address, uint16_t feature, std::span<uint8_t> answer);
// MODE SENSE(6) of page `page`, allocation length 36, polled.
ScsiResult mode_sense_6(const DriveAddress& address, uint8_t page, std::span<uint8_t> answer);
// SET CD SPEED: read speed 0, write speed in kB/s; the manager gets a 64-byte
// buffer with the data-out flag that the command does not use. Polled.
ScsiResult set_cd_speed(const DriveAddress& address, uint16_t write_speed_kbs);
// SEND CUE SHEET of `sheet` (length in 3 bytes). Polled.
ScsiResult send_cue_sheet(const DriveAddress& address, std::span<const uint8_t> sheet);
// WRITE(10) with byte 1 = 0x01, `sectors` blocks from `lba`. Polled.
ScsiResult write_10(const DriveAddress& address, uint32_t lba, uint16_t sectors, std::span<const uint8_t> data);
// SYNCHRONIZE CACHE, event flag without an event: polled. Long time-out.
ScsiResult synchronize_cache(const DriveAddress& address);
// CLOSE TRACK/SESSION closing the session. Polled. Long time-out.
ScsiResult close_session(const DriveAddress& address);

}  // namespace quillon::mmc
