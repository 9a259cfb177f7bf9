// Profile files (Ripper.ini, CDDB.ini) are the user's to edit: any bytes.
// Input: a section name, a key name and a value on the first three lines,
// then the file. Every read of the file, then a write, a delete and a new
// section; a written value must read back unchanged (blanks and quotes
// around it included) and every other value stay as it was.
#include <map>
#include <optional>
#include <utility>

#include "platform/profile/profile.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

std::string lowered(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string s) {
    while (!s.empty() && is_blank(s.back())) s.pop_back();
    size_t first = 0;
    while (first < s.size() && is_blank(s[first])) ++first;
    return s.substr(first);
}

// The stored value, or nullopt when the key is missing: two different
// defaults tell them apart.
std::optional<std::string> value_of(const std::string& section, const std::string& key, const std::string& path) {
    const std::string a = profile::read(section, key, "\x01", path);
    if (a != "\x01") return a;
    const std::string b = profile::read(section, key, "\x02", path);
    if (b != "\x02") return b;
    return std::nullopt;
}

// Every value the file holds, by lower-case section and key name.
Values all_values(const std::string& path) {
    Values values;
    for (const std::string& section : profile::sections(path)) {
        for (const std::string& key : profile::keys(section, path)) {
            const auto value = value_of(section, key, path);
            fuzz::check(value.has_value(), "every listed key reads");
            fuzz::check(value->size() <= profile::kMaxValueLength, "a read is cut to the longest value");
            values[{lowered(section), lowered(key)}] = *value;
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::string section = input.line();
    const std::string key = input.line();
    const std::string value = input.line();
    const std::string path = fuzz::temp_folder() + "/fuzz.ini";
    fuzz::write_file(path, input.rest());

    const Values before = all_values(path);
    const auto old_value = value_of(section, key, path);

    if (profile::write(section, key, value, path)) {
        // Every value reads back exactly as written: blanks around it and
        // quotes that a read would drop are kept.
        if (value.size() <= profile::kMaxValueLength) {
            fuzz::check(value_of(section, key, path) == value, "a written value reads back unchanged");
        }
        Values after = all_values(path);
        after.erase({lowered(trimmed(section)), lowered(trimmed(key))});
        Values others = before;
        others.erase({lowered(trimmed(section)), lowered(trimmed(key))});
        fuzz::check(after == others, "a write changes no other value");
    } else {
        fuzz::check(value_of(section, key, path) == old_value, "a refused write changes nothing");
    }

    // A later duplicate of the key in the section may come forward.
    profile::delete_key(section, key, path);
    if (profile::create_section(section, path)) {
        bool found = false;
        for (const std::string& name : profile::sections(path)) found = found || lowered(name) == lowered(trimmed(section));
        fuzz::check(found, "a created section is listed");
    }
    return 0;
}
