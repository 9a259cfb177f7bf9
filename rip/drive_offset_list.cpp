/*
 * Reads the drive read-offset list, a flat file of fixed-size binary records, each a signed 16-bit
 * little-endian offset followed by a NUL-padded 32-byte name. It matches a drive's vendor and
 * product strings against those names. look_up_drive_offset tries the cached copy beside the
 * settings file first and downloads the list into that cache only when the cache yields no
 * records. It deletes a download that parses to nothing, so the next lookup fetches it again.
 */
#include "rip/drive_offset_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "core/app_paths.h"
#include "core/read_offset.h"
#include "core/settings.h"
#include "platform/files/files.h"
#include "platform/net/download.h"

namespace quillon {

namespace {

// Name bytes follow the two offset bytes, so they occupy bytes 2 to 33 of each record.
constexpr size_t kNameBytes = 32;
// The list holds a few thousand records (about 300 kB); a much bigger answer
// is not the list.
constexpr size_t kMaxListBytes = 4 * 1024 * 1024;

bool looks_like_a_web_page(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size() && std::isspace(bytes[i])) ++i;
    // An answer whose first non-blank byte is '<' is treated as an HTML page, not the list; an
    // empty or all-blank input is not.
    return i < bytes.size() && bytes[i] == '<';
}

// Upper case, blanks trimmed, runs of blanks as one.
std::string normalised(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            // Leading blanks never get in, since out is still empty; " ab\t cd " becomes "AB CD".
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Empty when the file is missing, no regular file (a FIFO never blocks the
// caller) or over the cap.
std::vector<uint8_t> read_capped(const std::string& path) {
    const std::optional<std::string> text = files::read_regular(path, kMaxListBytes);
    // Missing, irregular and oversized files all come back empty, which parse_drive_offsets turns
    // into no records.
    if (!text) return {};
    return std::vector<uint8_t>(text->begin(), text->end());
}

}  // namespace

std::vector<DriveOffsetRecord> parse_drive_offsets(std::span<const uint8_t> bytes) {
    std::vector<DriveOffsetRecord> records;
    if (looks_like_a_web_page(bytes)) return records;
    // A trailing partial record is ignored.
    for (size_t at = 0; at + kOffsetRecordBytes <= bytes.size(); at += kOffsetRecordBytes) {
        const uint8_t* r = bytes.data() + at;
        // Little-endian and then sign-extended: bytes D4 FF give 0xFFD4, which is -44.
        const int offset = static_cast<int16_t>(static_cast<uint16_t>(r[0] | r[1] << 8));
        if (offset < -kMaxReadOffset || offset > kMaxReadOffset) continue;
        std::string name;
        bool printable = true;
        // The name stops at the first NUL or after 32 bytes, so an unterminated name uses all 32.
        for (size_t i = 0; i < kNameBytes && r[2 + i] != 0; ++i) {
            const uint8_t c = r[2 + i];
            printable = printable && c >= 0x20 && c < 0x7F;
            name.push_back(static_cast<char>(c));
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // One non-printable byte rejects the whole record rather than just trimming it.
        if (!printable || name.empty()) continue;
        records.push_back({std::move(name), offset});
    }
    return records;
}

std::optional<int> find_drive_offset(std::span<const DriveOffsetRecord> records, std::string_view vendor,
                                     std::string_view product) {
    const std::string v = normalised(vendor);
    // The list's names are "VENDOR - PRODUCT": vendor "ab" with product "x  1" gives "AB - X 1",
    // and an empty vendor gives "- X 1".
    const std::string wanted = (v.empty() ? std::string("-") : v + " -") + " " + normalised(product);
    for (const DriveOffsetRecord& r : records)
        if (normalised(r.name) == wanted) return r.offset;
    return std::nullopt;
}

OffsetLookup look_up_drive_offset(const std::string& url, const std::string& cache_path, std::string_view vendor,
                                  std::string_view product, const std::atomic<bool>* cancel) {
    OffsetLookup lookup;
    std::vector<DriveOffsetRecord> records = parse_drive_offsets(read_capped(cache_path));
    if (records.empty()) {
        // Checked only before downloading, so a valid cache is used whatever the URL holds.
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            lookup.detail = "the list's address is not an http or https address";
            return lookup;
        }
        net::DownloadLimits limits;
        limits.max_bytes = kMaxListBytes;
        const net::DownloadResult got = net::download_to_file(url, cache_path, cancel, limits);
        if (!got.ok()) {
            // A nonzero HTTP status is preferred over the library's error text as the detail.
            lookup.detail = got.http_status ? "HTTP status " + std::to_string(got.http_status) : got.error;
            return lookup;
        }
        records = parse_drive_offsets(read_capped(cache_path));
        if (records.empty()) {
            std::error_code ec;
            // Removing the useless download keeps a bad answer from counting as the cache next
            // time; a failure to remove is ignored.
            std::filesystem::remove(cache_path, ec);
            lookup.detail = "the answer holds no drive offsets";
            return lookup;
        }
    }
    if (const std::optional<int> offset = find_drive_offset(records, vendor, product)) {
        lookup.status = OffsetLookupStatus::found;
        lookup.offset = *offset;
    } else {
        lookup.status = OffsetLookupStatus::not_found;
    }
    return lookup;
}

std::string offset_list_url() {
    const std::string value = read_setting_raw("AccurateRip", "OffsetList");
    // Both the missing-key marker and an empty value fall back to the built-in list address.
    return value == kMissingValue || value.empty() ? std::string(kDefaultOffsetListUrl) : value;
}

std::string offset_list_cache_path() {
    const AppPaths* paths = app_paths();
    // Without known app paths the cache path is empty.
    if (!paths || paths->settings_path.empty()) return {};
    return std::filesystem::path(paths->settings_path).parent_path().string() + "/" + kOffsetListFileName;
}

}  // namespace quillon
