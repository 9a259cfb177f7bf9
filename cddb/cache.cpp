/*
 * Checks what a server names before it becomes part of a path, files read answers and custom
 * records under the CDDB folder, and keeps the index that maps a disc's query text to its record
 * file. Storing runs in a fixed order: check the category, check the disc identifier, check that
 * the answer reads as a record, create the folder, write the file atomically, and only then write
 * the index entry, so a file that failed to be written gets no entry. Lookups read the index
 * through the profile functions, with kMissingValue marking a missing entry.
 */
#include "cddb/cache.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "cddb/answers.h"
#include "cddb/text.h"
#include "core/app_paths.h"
#include "core/settings.h"
#include "platform/files/files.h"
#include "platform/profile/profile.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The first line of a custom record; it begins with the record status, so the record reader
// accepts the file.
constexpr const char* kCustomBanner = "210 :::::::::::     Quillon  ::::::::::::::::::::::::::::";

// ASCII-only lowering that does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Writes `content` to a temporary file in the target's folder and renames it
// over the target, so a reader never sees half a file.
bool write_file_atomically(const std::string& path, std::string_view content) {
    // mkstemp replaces the six X's in place, so the buffer must be writable; the temporary file
    // sits beside the target, so the rename replaces it in one step.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    // write may take fewer bytes than offered, so the loop goes on until every byte is out; EINTR
    // retries, and a zero or any other error ends the loop as a failure.
    for (size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
        }
    }
    // close is checked even after a write failure, and the rename needs both to have succeeded.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    // On any failure only the temporary file is removed, and the target keeps its old content.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Errors go into ec instead of throwing; the result is judged by is_directory, so an existing
// folder passes and a plain file of that name fails.
bool ensure_folder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

// One value of a custom record line: one line, at most `max` bytes.
std::string record_value(std::string_view text, size_t max) {
    // Escapes are encoded first; any CR, LF or NUL left then becomes a blank so a value cannot
    // start a new line, and the cut comes last so it never splits a UTF-8 sequence.
    std::string value = encode_cddb_escapes(text);
    for (char& c : value) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return cut_utf8(value, max);
}

}  // namespace

// Only the input is lowered, so a name in any case gives the list's own spelling, which is what
// goes into the path.
std::optional<std::string> cddb_checked_category(std::string_view category) {
    for (const char* name : kCddbCategories) {
        const std::string_view n(name);
        if (n.size() != category.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; ++i) same = lower(category[i]) == n[i];
        if (same) return std::string(n);
    }
    return std::nullopt;
}

// "1502CE03" gives "1502ce03"; seven or nine characters, or a letter past 'f', give nullopt.
std::optional<std::string> cddb_checked_disc_id(std::string_view disc_id) {
    if (disc_id.size() != 8) return std::nullopt;
    std::string out;
    for (char c : disc_id) {
        if (!is_hex(c)) return std::nullopt;
        out += lower(c);
    }
    return out;
}

std::string cddb_index_path(const std::string& cddb_folder) { return cddb_folder + "/" + kCddbIndexFile; }

std::optional<std::string> cddb_cache_lookup(const std::string& cddb_folder, std::string_view query_text) {
    if (query_text.empty()) return std::nullopt;
    // kMissingValue as the default tells a missing entry apart from a stored path.
    const std::string value = profile::read(kCddbIndexSection, query_text, kMissingValue, cddb_index_path(cddb_folder));
    if (value == kMissingValue) return std::nullopt;
    return value;
}

std::optional<std::string> cddb_read_file(const std::string& path) {
    // The path may come from the index, which the user may edit: only a
    // regular file is read, and a FIFO never blocks the caller.
    return files::read_regular(path, kMaxCddbFileBytes);
}

StoreResult cddb_store_answer(const std::string& cddb_folder, std::string_view query_text,
                              std::string_view category, std::string_view disc_id, std::string_view answer) {
    StoreResult r;
    const std::optional<std::string> cat = cddb_checked_category(category);
    if (!cat) {
        r.status = StoreStatus::bad_category;
        return r;
    }
    const std::optional<std::string> id = cddb_checked_disc_id(disc_id);
    if (!id) {
        r.status = StoreStatus::bad_disc_id;
        return r;
    }
    // Only a record that can be read is a hit: a "210" without DTITLE would
    // make the cache answer with nothing for this disc from then on.
    if (answer.substr(0, 3) != kCddbRecordStatus || !cddb_parse_record(answer)) {
        r.status = StoreStatus::not_a_record;
        return r;
    }
    // Both pieces are the checked forms, so the folder is one of the eleven category names and the
    // file name eight lower-case hexadecimal digits.
    const std::string folder = cddb_folder + "/" + *cat;
    const std::string path = folder + "/" + *id + ".txt";
    if (!ensure_folder(folder) || !write_file_atomically(path, answer)) {
        r.status = StoreStatus::write_failed;
        return r;
    }
    if (!query_text.empty()) profile::write(kCddbIndexSection, query_text, path, cddb_index_path(cddb_folder));
    r.status = StoreStatus::stored;
    r.path = path;
    return r;
}

std::string cddb_custom_record_text(std::string_view disc_id, const DiscFields& f) {
    constexpr const char* kEnd = "\r\n";
    std::string text;
    text += std::string(kCustomBanner) + kEnd;
    text += std::string(67, '*') + kEnd;
    text += kEnd;
    text += "DISCID=" + std::string(disc_id) + kEnd;
    // Artist and album are cut separately, so the DTITLE line can be longer than either limit.
    text += "DTITLE=" + record_value(f.artist, kMaxRecordValue) + " / " + record_value(f.album, kMaxRecordValue) + kEnd;
    text += "DYEAR=" + record_value(f.year, kMaxRecordValue) + kEnd;
    // No selected genre writes an empty DGENRE, which the reader takes as no genre.
    text += "DGENRE=" + (f.genre ? record_value(*f.genre, kMaxRecordValue) : std::string()) + kEnd;
    // TTITLE numbers start at 0 for track 1.
    for (size_t i = 0; i < f.titles.size(); ++i)
        text += "TTITLE" + std::to_string(i) + "=" + record_value(f.titles[i], kMaxTrackTitle) + kEnd;
    return text;
}

bool cddb_write_custom_record(const std::string& cddb_folder, std::string_view query_text, std::string_view disc_id,
                              const DiscFields& fields) {
    // The lower-case checked identifier names the file and is also the DISCID the record carries.
    const std::optional<std::string> id = cddb_checked_disc_id(disc_id);
    if (query_text.empty() || !id) return false;
    const std::string folder = cddb_folder + "/" + kCddbCustomFolder;
    const std::string path = folder + "/" + *id + ".txt";
    if (!ensure_folder(folder) || !write_file_atomically(path, cddb_custom_record_text(*id, fields))) return false;
    return profile::write(kCddbIndexSection, query_text, path, cddb_index_path(cddb_folder));
}

}  // namespace quillon
