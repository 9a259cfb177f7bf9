// The per-user registry (HKEY_CURRENT_USER) kept as a small INI file.
//
// The file is `registry.ini` in the program's per-user folder
// ($XDG_CONFIG_HOME, else ~/.config, then "Quillon/"). A key path such as
// "SOFTWARE\\Quillon\\" is a section of that file; its values are the keys of
// the section. Key paths and value names match without regard to letter case.
// A key exists once it was created (an empty section header) or once a value
// was written under it. All access goes through platform/profile, so it is
// atomic and safe from several threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::registry {

// Full path of registry.ini; empty when no per-user folder can be found.
std::string file_path();

// Creates the key (harmless when it exists). Creates the per-user folder when
// needed. False when the file cannot be written.
bool create_key(std::string_view key_path);

bool key_exists(std::string_view key_path);

// The stored text, or nullopt when the key or the value is missing.
std::optional<std::string> read_value(std::string_view key_path, std::string_view name);

// Stores a text value, creating the key as needed.
bool write_value(std::string_view key_path, std::string_view name, std::string_view value);

}  // namespace quillon::registry
