#include "core/language.h"

#include <array>
#include <atomic>
#include <fstream>

#include "core/app_paths.h"
#include "core/text_encoding.h"
#include "platform/registry/registry.h"

namespace quillon {
namespace {

// Never destroyed: job threads, which nobody waits for, read it until the
// process is gone.
std::array<std::string, kLanguageEntries>& table() {
    static auto* entries = new std::array<std::string, kLanguageEntries>;
    return *entries;
}

std::atomic<bool> g_startup_flag{false};

}  // namespace

std::string language_file_for(const std::string* langue) {
    if (langue && langue->size() == 1) {
        const char c = (*langue)[0];
        if (c == '0' || (c >= '2' && c <= '7')) return kLanguageFiles[c - '0'];
    }
    return kLanguageFiles[1];
}

std::string chosen_language_locale() {
    const auto langue = registry::read_value(kRegistryKey, "Langue");
    const std::string file = language_file_for(langue ? &*langue : nullptr);
    for (int i = 0; i < kLanguageCount; ++i)
        if (file == kLanguageFiles[i]) return kLanguageLocales[i];
    return "en";
}

bool load_language_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    auto& entries = table();
    std::string line;
    for (int k = 0; k < kLanguageEntries && std::getline(in, line); ++k) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An entry is a C text for the windows, paths and messages that use
        // it: a NUL byte in the file ends it.
        if (const size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
        entries[static_cast<size_t>(k)] = to_utf8(line);
    }
    return true;
}

void load_language_table() {
    const auto langue = registry::read_value(kRegistryKey, "Langue");
    const std::string file = language_file_for(langue ? &*langue : nullptr);
    const std::string folder = app_folder().empty() ? get_app_folder() : app_folder();
    load_language_file(folder + "Lang/" + file);
}

const std::string& language_text(int n) {
    static const std::string empty;
    if (n < 0 || n >= kLanguageEntries) return empty;
    return table()[static_cast<size_t>(n)];
}

bool startup_language_flag() { return g_startup_flag.load(); }
void set_startup_language_flag(bool on) { g_startup_flag.store(on); }

void clear_language_table() {
    for (auto& entry : table()) entry.clear();
}

}  // namespace quillon
