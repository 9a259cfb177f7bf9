/*
 * Maps a drive's vendor and product to a settings key, then reads and writes its offset, source
 * and overread flag as three keys built from that name, along with the two extraction settings.
 * Offsets are read with the raw reader, so a missing offset is never written back. The extraction
 * settings go through read-or-default.
 */
#include "core/read_offset.h"

#include "core/settings.h"

namespace quillon {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Accepts an optional sign and at most nine digits, so v stays below 10^9 and cannot overflow an
// int. Blanks around the text are trimmed, and any other character fails. Example: " -1200" gives
// -1200, while "3000" against ±2940 fails.
std::optional<int> parse_int(std::string_view text, int lo, int hi) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    } else if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

}  // namespace

std::string read_offset_key(std::string_view vendor, std::string_view product) {
    const std::string_view v = trimmed(vendor);
    std::string key = v.empty() ? std::string("- ") : std::string(v) + " - ";
    key += trimmed(product);
    for (char& c : key) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Example: vendor " VND " and product "DRV[2]" give "VND - DRV_2_"; an empty vendor gives
        // "- DRV_2_".
        if (u < 0x20 || u == 0x7F || c == '=' || c == '[' || c == ']') c = '_';
    }
    return key;
}

std::optional<int> parse_read_offset(std::string_view text) { return parse_int(text, -kMaxReadOffset, kMaxReadOffset); }

ReadOffset drive_read_offset(std::string_view vendor, std::string_view product) {
    const std::string key = read_offset_key(vendor, product);
    ReadOffset offset;
    const std::string value = read_setting_raw(kOffsetsSection, key);
    if (value == kMissingValue) return offset;
    offset.samples = parse_read_offset(value);
    // The source and overread keys are read only once the offset itself has parsed. A missing
    // source counts as entered by the user.
    if (!offset.samples) return offset;
    const std::string source = read_setting_raw(kOffsetsSection, key + "|Source");
    offset.source = source == kMissingValue ? std::string(kOffsetSourceUser) : source;
    // Anything other than exactly "true", including a missing key, reads as false.
    offset.overread = read_setting_raw(kOffsetsSection, key + "|Overread") == "true";
    return offset;
}

void store_read_offset(std::string_view vendor, std::string_view product, int samples, std::string_view source,
                       bool overread) {
    const std::string key = read_offset_key(vendor, product);
    write_setting(kOffsetsSection, key, std::to_string(samples));
    write_setting(kOffsetsSection, key + "|Source", source);
    write_setting(kOffsetsSection, key + "|Overread", overread ? "true" : "false");
}

ExtractionSettings read_extraction_settings() {
    ExtractionSettings s;
    s.secure = read_flag_setting(kExtractionSection, "SecureMode");
    // A stored "0", "101" or a non-number falls back to 16; a missing key is first written with
    // its table default.
    s.retries = parse_int(read_setting(kExtractionSection, "Retries"), 1, kMaxRetries).value_or(kDefaultRetries);
    return s;
}

void store_extraction_settings(const ExtractionSettings& settings) {
    write_setting(kExtractionSection, "SecureMode", settings.secure ? "true" : "false");
    write_setting(kExtractionSection, "Retries", std::to_string(settings.retries));
}

}  // namespace quillon
