// The AccurateRip drive offset list is downloaded from outside: any bytes.
// The records read from it hold an offset within ±2940 and a printable name,
// and the lookup that matches a drive against them takes any vendor and
// product (the first 40 bytes of the input, when there are that many).
#include <span>
#include <string>

#include "rip/drive_offset_list.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto records = parse_drive_offsets(bytes);
    fuzz::check(records.size() <= size / kOffsetRecordBytes, "no more records than whole 69-byte records");
    for (const DriveOffsetRecord& r : records) {
        fuzz::check(r.offset >= -2940 && r.offset <= 2940, "offsets stay within five sectors");
        fuzz::check(!r.name.empty() && r.name.size() <= 32, "a name of 1 to 32 characters");
        for (char c : r.name) fuzz::check(c >= 0x20 && c < 0x7F, "names are printable ASCII");
    }
    if (size >= 40) {
        const std::string vendor(reinterpret_cast<const char*>(data), 8);
        const std::string product(reinterpret_cast<const char*>(data) + 8, 32);
        (void)find_drive_offset(records, vendor, product);
    }
    return 0;
}
