#include "platform/registry/registry.h"

#include <filesystem>

#include "platform/profile/profile.h"
#include "platform/shell/folders.h"

namespace quillon::registry {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "SOFTWARE\\Quillon\\" and "SOFTWARE\\Quillon" name the same key: the
// section name is the path without blanks around it and without closing
// separators.
std::string section_of(std::string_view key_path) {
    // The blanks are the profile's own, so that the section found here is
    // the one the profile reads and writes.
    key_path = profile::trim(key_path);
    while (!key_path.empty() && (key_path.back() == '\\' || profile::is_blank(key_path.back()))) {
        key_path.remove_suffix(1);
    }
    return std::string(key_path);
}

// True when `section` is the key itself or one of its sub-keys: creating
// "SOFTWARE\\Quillon" also makes "SOFTWARE" exist, as in the registry.
bool names_key_or_subkey(std::string_view section, std::string_view key) {
    if (section.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (lower(section[i]) != lower(key[i])) return false;
    }
    return section.size() == key.size() || section[key.size()] == '\\';
}

bool ensure_folder(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::string file_path() {
    const std::string base = shell::app_data_folder();
    if (base.empty()) return {};
    return base + "/Quillon/registry.ini";
}

bool create_key(std::string_view key_path) {
    const std::string section = section_of(key_path);
    const std::string file = file_path();
    if (section.empty() || file.empty() || !ensure_folder(file)) return false;
    return profile::create_section(section, file);
}

bool key_exists(std::string_view key_path) {
    const std::string key = section_of(key_path);
    const std::string file = file_path();
    if (key.empty() || file.empty()) return false;
    for (const std::string& section : profile::sections(file)) {
        if (names_key_or_subkey(section, key)) return true;
    }
    return false;
}

std::optional<std::string> read_value(std::string_view key_path, std::string_view name) {
    const std::string section = section_of(key_path);
    const std::string file = file_path();
    if (section.empty() || file.empty()) return std::nullopt;
    // Two different defaults tell a stored value from a missing one without
    // relying on any text never being stored.
    const std::string a = profile::read(section, name, "\x01", file);
    if (a != "\x01") return a;
    const std::string b = profile::read(section, name, "\x02", file);
    if (b != "\x02") return b;
    return std::nullopt;
}

bool write_value(std::string_view key_path, std::string_view name, std::string_view value) {
    const std::string section = section_of(key_path);
    const std::string file = file_path();
    if (section.empty() || file.empty() || !ensure_folder(file)) return false;
    return profile::write(section, name, value, file);
}

}  // namespace quillon::registry
