// Per-drive read offsets (section "Offsets") and the secure reading settings
// (section "Extraction") of the settings file.
//
// A drive's key is "<vendor> - <product>" as INQUIRY gives them, blanks
// trimmed ("- <product>" without a vendor); since the drive's text is outside
// input, control characters, '=', '[' and ']' become '_'. The value is the
// offset in samples as signed decimal text; "<key>|Source" says where it came
// from ("user", "AccurateRip" or "finder") and "<key>|Overread" whether the
// drive reads into the lead-in and lead-out ("true"/"false"). A missing key
// means the offset is unknown: rips use 0, and the log says "unknown".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr const char* kOffsetsSection = "Offsets";
inline constexpr const char* kExtractionSection = "Extraction";
inline constexpr const char* kOffsetSourceUser = "user";
inline constexpr const char* kOffsetSourceAccurateRip = "AccurateRip";
inline constexpr const char* kOffsetSourceFinder = "finder";
// Read offsets beyond five sectors either way are not drives' offsets.
inline constexpr int kMaxReadOffset = 2940;
inline constexpr int kDefaultRetries = 16;
inline constexpr int kMaxRetries = 100;

struct ReadOffset {
    std::optional<int> samples;  // empty: unknown
    std::string source;          // "user", "AccurateRip", "finder"; empty when unknown
    bool overread = false;
};

// The key of a drive in section "Offsets".
std::string read_offset_key(std::string_view vendor, std::string_view product);

// The stored offset of a drive; a missing, malformed or out-of-range value is
// unknown.
ReadOffset drive_read_offset(std::string_view vendor, std::string_view product);
void store_read_offset(std::string_view vendor, std::string_view product, int samples, std::string_view source,
                       bool overread);

// A signed decimal offset ("+6", "-1200", "0") within ±kMaxReadOffset.
std::optional<int> parse_read_offset(std::string_view text);

// "Extraction"/"SecureMode" ("true"/"false", default "false") and
// "Extraction"/"Retries" (1..100, default 16).
struct ExtractionSettings {
    bool secure = false;
    int retries = kDefaultRetries;
};
ExtractionSettings read_extraction_settings();
void store_extraction_settings(const ExtractionSettings& settings);

}  // namespace quillon
