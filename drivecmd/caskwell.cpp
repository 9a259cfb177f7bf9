// The three exports of the drive-command library.
#include "drivecmd/caskwell.h"

#include <algorithm>
#include <array>
#include <span>

#include "drivecmd/commands.h"
#include "drivecmd/manager_session.h"
#include "wnaspi32/aspi.h"

namespace quillon::drivecmd {

namespace {

// VerifData reads this sector looking for an ISO 9660 volume descriptor.
constexpr uint32_t kVolumeDescriptorLba = 16;
// Compared with bytes 1 to 5 of the block; byte 0 is not examined.
constexpr std::array<uint8_t, 5> kIsoIdentifier = {'C', 'D', '0', '0', '1'};

// Offsets in the MODE SELECT data: an 8-byte mode parameter header, then the
// write parameters page.
constexpr size_t kHeaderBytes = 8;
// Header byte 2 is the only header byte SetParameter writes; the rest of the header is zeroed.
constexpr size_t kHeaderMediumTypeByte = 2;
constexpr uint8_t kHeaderMediumType = 0x20;
// Page fields are offset by the header, so page byte 2 is data byte 10, page byte 3 is 11 and page
// byte 4 is 12.
constexpr size_t kWriteTypeByte = kHeaderBytes + 2;
constexpr size_t kTrackModeByte = kHeaderBytes + 3;
constexpr uint8_t kTrackMode = 0xC4;
constexpr size_t kBlockTypeByte = kHeaderBytes + 4;
// Page byte 50 is data byte 58, the byte set from SetParameter's byte_58 argument.
constexpr size_t kPageByte50 = kHeaderBytes + 50;

// Only the low byte of each integer survives the casts, e.g. a target of 0x105 addresses target 5.
DriveAddress address_of(int32_t host_adapter, int32_t target, int32_t lun) {
    return {static_cast<uint8_t>(host_adapter), static_cast<uint8_t>(target), static_cast<uint8_t>(lun)};
}

}  // namespace

}  // namespace quillon::drivecmd

using namespace quillon;
using namespace quillon::drivecmd;

extern "C" int32_t VerifData(int32_t host_adapter, int32_t target, int32_t lun) {
    auto session = ManagerSession::open();
    if (!session) return CASKWELL_NO_MANAGER;
    // The status is not tested: an audio disc has no readable block 16 and
    // leaves the buffer zero-filled.
    std::array<uint8_t, kReadBlockBytes> block{};
    (void)read_10(session->transport(), address_of(host_adapter, target, lun), kVolumeDescriptorLba, block);
    // A zero-filled block never matches, so a failed read yields CASKWELL_NO_DATA rather than an
    // error.
    return std::equal(kIsoIdentifier.begin(), kIsoIdentifier.end(), block.begin() + 1) ? CASKWELL_DATA
                                                                                      : CASKWELL_NO_DATA;
}

// Once the manager is open, both commands are always sent. The result starts at 1 and either
// failing command drops it to 0.
extern "C" int32_t SetParameter(int32_t host_adapter, int32_t target, int32_t lun, int32_t write_byte,
                                int32_t block_type, int32_t byte_58) {
    auto session = ManagerSession::open();
    if (!session) return 0;
    const DriveAddress address = address_of(host_adapter, target, lun);
    int32_t result = 1;
    std::array<uint8_t, kWritePageBytes> sensed{};
    // A failed MODE SENSE still sends the MODE SELECT, over a zero-filled page.
    if (mode_sense_10_write_parameters(session->transport(), address, sensed) != kScsiStatusOk) result = 0;
    std::array<uint8_t, kWritePageBytes> page = sensed;
    // The sensed header bytes are cleared. The page's unwritten bytes go back as MODE SENSE
    // returned them.
    std::fill(page.begin(), page.begin() + kHeaderBytes, 0);
    page[kHeaderMediumTypeByte] = kHeaderMediumType;
    page[kWriteTypeByte] = static_cast<uint8_t>(write_byte);
    page[kTrackModeByte] = kTrackMode;
    page[kBlockTypeByte] = static_cast<uint8_t>(block_type);
    page[kPageByte50] = static_cast<uint8_t>(byte_58);
    if (mode_select_10(session->transport(), address, page) != kScsiStatusOk) result = 0;
    return result;
}

// The manager check comes before the argument check, so a missing manager returns 2 even with bad
// arguments. A null sheet is accepted only with length 0.
extern "C" int32_t SendCueSheet(int32_t host_adapter, int32_t target, int32_t lun, const uint8_t* cue_sheet,
                                int32_t high, int32_t middle, int32_t low, int32_t length) {
    auto session = ManagerSession::open();
    if (!session) return CASKWELL_NO_MANAGER;
    if (length < 0 || length > ASPI_MAX_TRANSFER || (length > 0 && cue_sheet == nullptr)) return 0;
    // Only the low byte of each part is used: high 0x01, middle 0x02, low 0x03 give a size of
    // 0x010203.
    const uint32_t size = (static_cast<uint32_t>(high) & 0xFF) << 16 | (static_cast<uint32_t>(middle) & 0xFF) << 8 |
                          (static_cast<uint32_t>(low) & 0xFF);
    const std::span<const uint8_t> sheet(cue_sheet, static_cast<size_t>(length));
    return send_cue_sheet(session->transport(), address_of(host_adapter, target, lun), size, sheet) == kScsiStatusOk
               ? 1
               : 0;
}
