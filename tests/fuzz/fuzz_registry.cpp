// The per-user registry file (registry.ini) is the user's to edit: any bytes.
// Input: a value name and a value on the first two lines, then the file. Key
// paths come from the program, never from outside. A value written must read
// back and its key must exist.
#include "platform/registry/registry.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

constexpr const char* kKeyPaths[] = {"SOFTWARE\\Quillon\\", "SOFTWARE\\Quillon\\Recent"};

// A name or value that is stored as it is given.
bool plain(const std::string& text) {
    if (text.empty() || text.size() > 1000) return false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return text.front() != ' ' && text.back() != ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::string name = input.line();
    const std::string value = input.line();
    const std::string& folder = fuzz::temp_folder();  // sets XDG_CONFIG_HOME first
    const std::string file = registry::file_path();
    fuzz::check(file.rfind(folder, 0) == 0, "the registry lies in the fuzz folder");
    registry::create_key(kKeyPaths[0]);
    fuzz::write_file(file, input.rest());

    for (const char* key_path : kKeyPaths) {
        (void)registry::key_exists(key_path);
        (void)registry::read_value(key_path, name);
        if (registry::write_value(key_path, name, value)) {
            fuzz::check(registry::key_exists(key_path), "a key with a value exists");
            if (plain(name) && plain(value)) {
                fuzz::check(registry::read_value(key_path, name) == value, "a written value reads back");
            }
        }
        fuzz::check(registry::create_key(key_path) && registry::key_exists(key_path), "a created key exists");
    }
    return 0;
}
