// The CDDB cache: record files in the CDDB folder and the index CDDB.ini
// (section "CDDBID": query text -> record file path).
//
// Server records go to <CDDB folder>/<category>/<disc id>.txt, custom records
// to <CDDB folder>/Custom/<disc id>.txt. A category and a disc identifier
// that come from a server become part of a path only after being checked:
// one of the eleven categories, 8 hexadecimal digits. Every file is written
// to a temporary file and renamed into place, and the index entry is written
// only once its file is there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr const char* kCddbIndexFile = "CDDB.ini";
inline constexpr const char* kCddbIndexSection = "CDDBID";
// Record files and answers bigger than this are not read.
inline constexpr std::size_t kMaxCddbFileBytes = 1024 * 1024;

// What the main window shows of a disc, as a custom record stores it.
struct DiscFields {
    std::string artist;
    std::string album;
    std::string year;
    std::optional<std::string> genre;  // the selected genre's name; none selected: nullopt
    std::vector<std::string> titles;   // track 1 first

    friend bool operator==(const DiscFields&, const DiscFields&) = default;
};

// The category's own spelling (lower case) when `category` is one of the
// eleven CDDB categories, compared without regard to case.
std::optional<std::string> cddb_checked_category(std::string_view category);
// The identifier in lower case when it is exactly 8 hexadecimal digits.
std::optional<std::string> cddb_checked_disc_id(std::string_view disc_id);

std::string cddb_index_path(const std::string& cddb_folder);

// The record path stored under `query_text`, or nullopt when the disc has no
// entry (or the query text is empty).
std::optional<std::string> cddb_cache_lookup(const std::string& cddb_folder, std::string_view query_text);

// A file of at most kMaxCddbFileBytes, whole; nullopt when it cannot be read
// or is bigger.
std::optional<std::string> cddb_read_file(const std::string& path);

enum class StoreStatus {
    stored,
    bad_category,  // not one of the eleven: nothing written
    bad_disc_id,   // not 8 hexadecimal digits: nothing written
    not_a_record,  // not a readable record ("210" and a DTITLE): nothing written
    write_failed,  // the record file could not be written: no index entry
};

struct StoreResult {
    StoreStatus status = StoreStatus::write_failed;
    std::string path;  // the record file, when stored
};

// Stores a server's read answer as the record of `category`/`disc_id` (both
// checked here) and points the index entry of `query_text` to it. An empty
// query text stores the file but makes no index entry.
StoreResult cddb_store_answer(const std::string& cddb_folder, std::string_view query_text,
                              std::string_view category, std::string_view disc_id, std::string_view answer);

// The text of a custom record: the "210" banner line, 67 asterisks, an empty
// line, DISCID, DTITLE ("artist / album"), DYEAR, DGENRE and one TTITLEn per
// track, each line ending in CR LF. Values are UTF-8, cut to 259 bytes
// (titles 255); line breaks inside a value become blanks.
std::string cddb_custom_record_text(std::string_view disc_id, const DiscFields& fields);

// Writes <CDDB folder>/Custom/<disc id>.txt and then points the index entry
// of `query_text` to it. Nothing happens for an empty query text or a disc
// identifier that is not 8 hexadecimal digits. Returns whether the file and
// the entry were written.
bool cddb_write_custom_record(const std::string& cddb_folder, std::string_view query_text,
                              std::string_view disc_id, const DiscFields& fields);

}  // namespace quillon
