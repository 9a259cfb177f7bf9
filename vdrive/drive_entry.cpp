// Drive entries of QUILLON_VIRTUAL_DRIVES: the list split at ';', one entry's
// kind, argument and options, and the drive made from it.
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vdrive/mmc_drive.h"

namespace quillon::vdrive {

// Splits at every ';', trims spaces and tabs from the front and spaces, tabs, CR and LF from the
// back of each item, and drops items left empty. So " a ; b;\n" gives "a" and "b", and an empty
// string gives no items.
std::vector<std::string> split_drive_list(std::string_view env) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets the text after the last ';' be read as an item. Setting start to end + 1 then
    // passes env.size() and ends the loop.
    while (start <= env.size()) {
        size_t end = env.find(';', start);
        if (end == std::string_view::npos) end = env.size();
        std::string_view item = env.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r' ||
                                 item.back() == '\n'))
            item.remove_suffix(1);
        if (!item.empty()) out.emplace_back(item);
        start = end + 1;
    }
    return out;
}

namespace {

// Goes through unsigned char so std::tolower stays defined for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Takes an optional leading '-' and decimal digits only, with no '+' and no spaces. The value is
// stored only when it lies in [lo, hi]. The limit of 18 characters, sign included, keeps v * 10
// from overflowing a long long.
bool parse_int(std::string_view text, long long lo, long long hi, long long* out) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
        if (text.size() == 1) return false;
    }
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Joins warnings with "; ". A null pointer drops the text.
void add_warning(std::string* warning, const std::string& text) {
    if (!warning) return;
    if (!warning->empty()) *warning += "; ";
    *warning += text;
}

// The match ignores case. Every key listed here has a branch in apply_option. create also uses
// this list to tell an option from a comma that belongs to a path.
bool is_option_key(std::string_view key) {
    static const char* const keys[] = {"speed", "bad", "async", "image", "maxwrite", "max_write_speed",
                                       "blankms", "blank_busy_ms", "writefail", "offset", "flaky", "c2",
                                       "overread", "c2report", "cache", "seekms", "sectors", "cdtext",
                                       "unstable", "c2stuck", "blockerror"};
    for (const char* k : keys)
        if (lower(key) == k) return true;
    return false;
}

// A value that fails to parse or is out of range leaves the option as it was and adds a warning. A
// repeated scalar key overwrites the earlier value, while range keys append to their list.
void apply_option(std::string_view key_text, std::string_view value, Options* o, std::string* warning) {
    const std::string key = lower(key_text);
    long long v = 0;
    auto bad_value = [&] { add_warning(warning, "ignored option " + key + "=" + std::string(value)); };
    if (key == "speed") {
        if (parse_int(value, 0, 1000, &v)) o->speed = static_cast<int>(v);
        else bad_value();
    } else if (key == "bad" || key == "flaky" || key == "c2" || key == "unstable" || key == "c2stuck") {
        // One or more ranges "A-B" or single sectors "A", joined by '+'.
        auto& ranges = key == "bad"        ? o->bad
                       : key == "flaky"    ? o->flaky
                       : key == "unstable" ? o->unstable
                       : key == "c2stuck"  ? o->c2_stuck
                                           : o->c2;
        // Same <= walk as split_drive_list. "10-20+35" adds (10,20) and (35,35), and an empty
        // piece, as in "5++6", gets a warning.
        size_t start = 0;
        while (start <= value.size()) {
            size_t end = value.find('+', start);
            if (end == std::string_view::npos) end = value.size();
            std::string_view range = value.substr(start, end - start);
            // The search starts at 1, so a leading '-' is not taken as the separator. parse_int
            // with lo 0 then rejects that piece.
            size_t dash = range.find('-', 1);
            long long a = 0, b = 0;
            // For a single sector the comma expression copies a into b and stays true. A range
            // must have a <= b.
            const bool ok = dash == std::string_view::npos
                                ? parse_int(range, 0, INT32_MAX, &a) && (b = a, true)
                                : parse_int(range.substr(0, dash), 0, INT32_MAX, &a) &&
                                      parse_int(range.substr(dash + 1), 0, INT32_MAX, &b) && a <= b;
            if (ok) ranges.emplace_back(static_cast<int>(a), static_cast<int>(b));
            else add_warning(warning, "ignored " + key + " sector range " + std::string(range));
            start = end + 1;
        }
    } else if (key == "async" || key == "overread" || key == "c2report" || key == "cdtext" || key == "blockerror") {
        bool& flag = key == "async"        ? o->async
                     : key == "overread"   ? o->overread
                     : key == "cdtext"     ? o->cd_text
                     : key == "blockerror" ? o->block_error
                                           : o->c2_report;
        const std::string val = lower(value);
        if (val == "1" || val == "true" || val == "yes" || val == "on") flag = true;
        else if (val == "0" || val == "false" || val == "no" || val == "off") flag = false;
        else bad_value();
    } else if (key == "offset") {
        // "+6" or "-1200": samples, at most a minute either way.
        const bool plus = !value.empty() && value[0] == '+';
        // One '+' is removed. The check below refuses "+-6", so a sign appears at most once. The
        // bound 2646000 is 60 × 44100 samples.
        const std::string_view digits = plus ? value.substr(1) : value;
        if (!(plus && !digits.empty() && digits[0] == '-') && parse_int(digits, -2646000, 2646000, &v))
            o->read_offset = static_cast<int>(v);
        else bad_value();
    } else if (key == "seekms") {
        if (parse_int(value, 0, 10000, &v)) o->seek_ms = static_cast<int>(v);
        else bad_value();
    } else if (key == "cache") {
        if (parse_int(value, 0, 100000, &v)) o->cache_sectors = static_cast<int>(v);
        else bad_value();
    } else if (key == "image") {
        // The path only feeds the drive's key when the entry itself names no image.
        if (!value.empty()) o->image = std::string(value);
        else bad_value();
    } else if (key == "maxwrite" || key == "max_write_speed") {
        if (parse_int(value, 176, 65535, &v)) o->max_write_speed_kbs = static_cast<int>(v);
        else bad_value();
    } else if (key == "writefail") {
        // A sector number in [-kLeadInFrames, kCdCapacity], so LBAs inside the lead-in are
        // accepted.
        if (parse_int(value, -kLeadInFrames, kCdCapacity, &v)) o->write_fail = static_cast<int>(v);
        else bad_value();
    } else if (key == "sectors") {
        // Up to a 99-minute disc: the lead-out can start no later than 99:59:74.
        if (parse_int(value, 1, kMaxCapacity, &v)) o->capacity_sectors = static_cast<int>(v);
        else bad_value();
    } else if (key == "blankms" || key == "blank_busy_ms") {
        if (parse_int(value, 0, 3600000, &v)) o->blank_busy_ms = static_cast<int>(v);
        else bad_value();
    }
}

// The key of a drive whose disc is the file at `path` (which may not exist
// yet: a burn's output).
std::string image_key(const std::string& path) {
    // absolute() then weakly_canonical() resolves the part of the path that exists and normalises
    // the rest, so two spellings of one file give the same key. If either call fails, the path is
    // normalised lexically as given.
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) canonical = std::filesystem::path(path).lexically_normal();
    return "image:" + canonical.string();
}

// The key of a drive only this process reaches.
std::string process_key() {
    // The atomic counter gives distinct numbers to drives made on different threads, and the pid
    // keeps keys of different processes apart.
    static std::atomic<int> next{0};
    return "process:" + std::to_string(::getpid()) + ":" + std::to_string(next.fetch_add(1));
}

}  // namespace

// Splits the entry at commas, puts back into the head any piece that is not "knownkey=…", applies
// the options, and builds the medium for the kind. It returns nullptr only for an unknown kind or
// argument. Missing or unreadable images still give a drive with no disc, and the reason goes into
// *warning, which is cleared first.
std::unique_ptr<VirtualDrive> VirtualDrive::create(std::string_view entry, std::string* warning) {
    if (warning) warning->clear();
    // "kind[:argument]" then ",key=value" options. A comma that does not start a
    // known option belongs to the path (file names may hold commas).
    std::vector<std::string_view> pieces;
    // Even an empty entry yields one empty piece, so pieces[0] always exists.
    size_t start = 0;
    while (start <= entry.size()) {
        size_t end = entry.find(',', start);
        if (end == std::string_view::npos) end = entry.size();
        pieces.push_back(entry.substr(start, end - start));
        start = end + 1;
    }
    std::string head(pieces[0]);
    size_t first_option = 1;
    // For example, "cue:/x/a,b.cue,speed=4" gives head "cue:/x/a,b.cue" and options starting at
    // "speed=4".
    for (; first_option < pieces.size(); ++first_option) {
        const std::string_view p = pieces[first_option];
        const size_t eq = p.find('=');
        if (eq != std::string_view::npos && is_option_key(p.substr(0, eq))) break;
        head += ",";
        head += p;
    }
    Options options;
    // From the first option on, a piece that is not "knownkey=value" is warned about and skipped;
    // it no longer returns to the path.
    for (size_t i = first_option; i < pieces.size(); ++i) {
        const std::string_view p = pieces[i];
        const size_t eq = p.find('=');
        if (eq == std::string_view::npos || !is_option_key(p.substr(0, eq))) {
            add_warning(warning, "ignored option " + std::string(p));
            continue;
        }
        apply_option(p.substr(0, eq), p.substr(eq + 1), &options, warning);
    }

    // With no ':', substr(0, npos) takes the whole head and the argument stays empty. Only the
    // kind is lowercased, so paths keep their case.
    const size_t colon = head.find(':');
    const std::string kind = lower(head.substr(0, colon));
    const std::string argument = colon == std::string::npos ? std::string() : head.substr(colon + 1);
    std::optional<Medium> medium;
    // Each product name is padded to 16 characters, the width inquiry copies.
    std::string product = "VIRTUAL CD-RW   ";
    if (kind == "cue" || kind == "iso") {
        product = "VIRTUAL CD-ROM  ";
        if (argument.empty()) {
            add_warning(warning, kind + ": no image file given; the drive has no disc");
        } else {
            Medium m;
            std::string why;
            if ((kind == "cue" ? load_cue(argument, &m, &why) : load_iso(argument, &m, &why)))
                medium = std::move(m);
            else
                add_warning(warning, why + "; the drive has no disc");
        }
    } else if (kind == "blank" && (lower(argument) == "cdr" || lower(argument) == "cdrw")) {
        medium = blank_cd(lower(argument) == "cdrw");
        if (lower(argument) == "cdr") product = "VIRTUAL CD-R    ";
    } else if (kind == "used" && lower(argument) == "cdrw") {
        medium = used_cdrw();
    } else if (kind == "dvd" && argument.empty()) {
        medium = dvd_rom();
        product = "VIRTUAL DVD-ROM ";
    } else if (kind == "empty" && argument.empty()) {
        // no medium
    } else {
        // This is the only path that makes no drive.
        add_warning(warning, "unknown virtual drive \"" + std::string(entry) + "\"");
        return nullptr;
    }
    std::string key;
    // Drives get the same key exactly when their image paths resolve to the same string. Drives
    // without an image get a key unique to this process.
    if ((kind == "cue" || kind == "iso") && !argument.empty())
        key = image_key(argument);
    else if (!options.image.empty())
        key = image_key(options.image);
    else
        key = process_key();
    auto drive = std::make_unique<MmcDrive>(std::move(options), std::move(medium));
    drive->set_inquiry_product(product);
    drive->set_key(std::move(key));
    return drive;
}

}  // namespace quillon::vdrive
