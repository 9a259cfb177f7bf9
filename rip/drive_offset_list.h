// The AccurateRip drive offset list (DriveOffsets.bin): read offsets of drive
// models as submitters measured them. The file is outside input: records of
// 69 bytes, a little-endian 16-bit offset, 32 bytes of ASCII
// "VENDOR - MODEL" padded with NUL or blanks ("- MODEL" without a vendor),
// and 35 bytes this program does not use. Downloaded once on request and
// kept beside the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr size_t kOffsetRecordBytes = 69;
inline constexpr const char* kDefaultOffsetListUrl = "http://www.accuraterip.com/accuraterip/DriveOffsets.bin";
inline constexpr const char* kOffsetListFileName = "DriveOffsets.bin";

struct DriveOffsetRecord {
    std::string name;  // "VENDOR - MODEL", trailing padding removed
    int offset = 0;
};

// The usable records: whole records only (a truncated tail is ignored), an
// offset within ±2940, a name of printable ASCII. An answer that is a web
// page gives none.
std::vector<DriveOffsetRecord> parse_drive_offsets(std::span<const uint8_t> bytes);

// The offset of the drive whose INQUIRY vendor and product are given, matched
// without regard to case or runs of blanks.
std::optional<int> find_drive_offset(std::span<const DriveOffsetRecord> records, std::string_view vendor,
                                     std::string_view product);

enum class OffsetLookupStatus { found, not_found, failed };

struct OffsetLookup {
    OffsetLookupStatus status = OffsetLookupStatus::failed;
    int offset = 0;      // found
    std::string detail;  // failed: why, for messages
};

// Looks the drive up in the list kept at `cache_path`; when there is no
// usable copy there, downloads it from `url` (http or https) first. A list
// that holds no usable record is not kept. `cancel` stops a download.
OffsetLookup look_up_drive_offset(const std::string& url, const std::string& cache_path, std::string_view vendor,
                                  std::string_view product, const std::atomic<bool>* cancel = nullptr);

// The list's URL ("AccurateRip"/"OffsetList", the public list when unset)
// and where its copy is kept (beside the settings file).
std::string offset_list_url();
std::string offset_list_cache_path();

}  // namespace quillon
