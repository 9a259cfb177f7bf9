// The virtual drive answers whatever command blocks a program hands the
// drive-access manager: any CDB, any buffer length, any direction. The input
// picks a medium, then gives commands, each as 1 byte CDB length, 1 byte
// direction, 2 bytes buffer length (big-endian), 16 bytes CDB and, for data
// out, the buffer's bytes. Every buffer is exactly its stated length, so a
// drive that writes or reads past it is caught; a result may not claim more
// bytes than the buffer holds.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vdrive/mmc.h"
#include "vdrive/vdrive.h"

using namespace quillon;
using namespace quillon::vdrive;

namespace {

constexpr size_t kCommandHeader = 20;
constexpr size_t kMaxCommands = 16;

// A two-track audio disc (also read by a drive with a read offset, overreading,
// flaky and C2 sectors and a small cache) of 40 sectors beside a cue sheet.
std::string disc_cue() {
    const std::string dir = fuzz::temp_folder() + "/vdisc";
    std::filesystem::create_directories(dir);
    std::string audio(40 * kRawSectorBytes, '\0');
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 13);
    fuzz::write_file(dir + "/disc.bin", audio);
    fuzz::write_file(dir + "/disc.cue",
                     "FILE \"disc.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                     " TRACK 02 AUDIO\n  INDEX 00 00:00:20\n  INDEX 01 00:00:22\n");
    return dir + "/disc.cue";
}

const std::vector<std::string>& drive_entries() {
    static const std::vector<std::string> entries = [] {
        const std::string burn = fuzz::temp_folder() + "/burn/disc";
        std::filesystem::create_directories(fuzz::temp_folder() + "/burn");
        const std::string cue = disc_cue();
        return std::vector<std::string>{"cue:" + cue, "blank:cdr,image=" + burn + ",blankms=0",
                                        "used:cdrw,image=" + burn + ",blankms=0", "dvd", "empty",
                                        "cue:" + cue + ",offset=-700,overread=1,flaky=3-5,c2=7+38,cache=8"};
    }();
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    std::string warning;
    auto drive = VirtualDrive::create(drive_entries()[data[0] % drive_entries().size()], &warning);
    fuzz::check(drive != nullptr && warning.empty(), "the fuzz drives are made");

    size_t at = 1;
    for (size_t n = 0; n < kMaxCommands && size - at >= kCommandHeader; ++n) {
        const uint8_t* header = data + at;
        const size_t cdb_length = header[0] % 17;
        const DataDirection direction = static_cast<DataDirection>(header[1] % 3);
        const size_t length = static_cast<size_t>(header[2]) << 8 | header[3];
        uint8_t cdb[16];
        std::copy(header + 4, header + 20, cdb);
        at += kCommandHeader;

        // Left uninitialised for data in: clearing up to 64 KB per command
        // cost more than the drive's work (the sanitizer still sees its end).
        const std::unique_ptr<uint8_t[]> buffer(length > 0 ? new uint8_t[length] : nullptr);
        if (direction == DataDirection::out) {
            const size_t given = std::min(length, size - at);
            std::copy(data + at, data + at + given, buffer.get());
            std::fill(buffer.get() + given, buffer.get() + length, uint8_t{0});
            at += given;
        }
        const CommandResult result = drive->execute(cdb, cdb_length, buffer.get(), length, direction);
        fuzz::check(result.scsi_status == 0 || result.scsi_status == 2, "a result is GOOD or CHECK CONDITION");
        fuzz::check(result.transferred <= length, "a result moves no more than the buffer holds");
        uint8_t sense[18];
        result.fill_sense(sense, sizeof sense);
        fuzz::check(result.scsi_status == 0 || (sense[0] & 0x7F) == 0x70, "a CHECK CONDITION has sense data");
    }
    return 0;
}
