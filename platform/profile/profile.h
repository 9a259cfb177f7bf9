// INI-style profile files (Ripper.ini, CDDB.ini, registry.ini).
//
// Semantics follow the classic profile-file calls the program was written
// against:
//  - section and key names match without regard to ASCII letter case;
//  - blanks (space, tab, carriage return, vertical tab, form feed; is_blank)
//    around section names, key names and values are ignored when reading;
//    names are written trimmed; a UTF-8 byte-order mark at the start of the
//    file is skipped;
//  - the first matching section and the first matching key inside it win;
//    later duplicates are kept in the file but never read or changed;
//  - a value that is present but empty is an empty text, not "missing";
//  - values read are cut at the first NUL byte and to kMaxValueLength (1023)
//    bytes, never splitting a UTF-8 sequence; one pair of double or single
//    quotes around a value is dropped, as by the original profile calls;
//  - a write stores a value so that it reads back unchanged: one that a read
//    would trim or unquote (" a", "\"%N - %T\"", "''") goes inside one more
//    pair of double quotes, every other value is stored as it is;
//  - a write creates the file, the section and the key as needed, replaces an
//    existing value in place and keeps every other line byte for byte
//    (including CRLF line ends, lines without "=", comments and garbage);
//  - every write reaches the file atomically: the new content goes to a
//    temporary file in the same folder, which is then renamed over the old
//    one, so a crash never leaves a half-written file;
//  - one process-wide lock serialises every read and write, since the
//    user-interface thread and job threads use the same files, and an flock
//    on ".<name>.lock" beside the file serialises the writes of several
//    processes (two instances of the program, another tool).
// Lines of any length, binary garbage and files without a final newline are
// accepted. Files over 64 MiB are not taken for profile files: reads give the
// default and writes fail without touching them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::profile {

// Longest value a read returns, in bytes.
inline constexpr std::size_t kMaxValueLength = 1023;

// The blanks trimmed around names and values, and the trim itself; the
// registry uses the same for its key paths.
bool is_blank(char c);
std::string_view trim(std::string_view s);

// The value of `key` in `section` of the file at `path`, cut to
// kMaxValueLength bytes; `default_value` when the file, the section or the key
// is missing (also cut).
std::string read(std::string_view section, std::string_view key, std::string_view default_value,
                 const std::string& path);

// Stores `value` under `key` in `section`; creates the file, section and key as
// needed. Returns false when the file cannot be written (the old file is then
// left as it was) or when the names cannot be stored (empty key, a section
// name holding ']' or a line break, a key holding '=' or a line break, a value
// holding a line break).
bool write(std::string_view section, std::string_view key, std::string_view value,
           const std::string& path);

// Removes the first `key` line of the first matching `section`. Returns true
// when the key is gone afterwards (also when it was never there).
bool delete_key(std::string_view section, std::string_view key, const std::string& path);

// The key names of the first matching `section`, in file order, each once
// (first spelling wins); empty when the file or section is missing.
std::vector<std::string> keys(std::string_view section, const std::string& path);

// The section names of the file, in file order, each once (first spelling
// wins); empty when the file is missing.
std::vector<std::string> sections(const std::string& path);

// Removes the temporary files (".<name>.XXXXXX" beside the file) that writes
// left behind when their process ended before renaming them; files younger
// than a minute are kept. Returns how many were removed.
int remove_stale_temporaries(const std::string& path);

// Adds an empty section at the end of the file unless one of that name is
// there; creates the file as needed. False when it cannot be written or the
// name cannot be stored.
bool create_section(std::string_view section, const std::string& path);

}  // namespace quillon::profile
