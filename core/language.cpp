#include "core/language.h"

#include <array>
#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "core/app_paths.h"
#include "core/text_encoding.h"
#include "platform/files/files.h"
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

namespace {

using Entries = std::array<std::string, kLanguageEntries>;

// The entries of one language file, and how many lines it has (at most 300);
// nullopt when it cannot be read (no regular file: a FIFO never blocks).
std::optional<std::pair<Entries, int>> read_language_file(const std::string& path) {
    constexpr std::size_t kMaxLanguageFileBytes = 16 * 1024 * 1024;
    const std::optional<std::string> text = files::read_regular(path, kMaxLanguageFileBytes);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::pair<Entries, int> file{};
    std::string line;
    int& k = file.second;
    for (; k < kLanguageEntries && std::getline(in, line); ++k) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An entry is a C text for the windows, paths and messages that use
        // it: a NUL byte in the file ends it.
        if (const size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
        file.first[static_cast<size_t>(k)] = to_utf8(line);
    }
    return file;
}

// "3, 7-9, 120-155" for the sorted entry numbers.
std::string entry_ranges(const std::vector<int>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

}  // namespace

bool load_language_file(const std::string& path) {
    const auto file = read_language_file(path);
    if (!file) return false;
    for (int k = 0; k < file->second; ++k) table()[static_cast<size_t>(k)] = file->first[static_cast<size_t>(k)];
    return true;
}

void load_language_table() {
    const auto langue = registry::read_value(kRegistryKey, "Langue");
    const std::string file = language_file_for(langue ? &*langue : nullptr);
    const std::string folder = app_folder().empty() ? get_app_folder() : app_folder();
    const std::string english_name = kLanguageFiles[1];
    const auto english = read_language_file(folder + "Lang/" + english_name);
    if (file == english_name) {
        if (!english) {
            std::cerr << "quillon: the language file Lang/" << english_name << " cannot be read\n";
            return;
        }
        for (int k = 0; k < english->second; ++k)
            table()[static_cast<size_t>(k)] = english->first[static_cast<size_t>(k)];
        return;
    }

    // Another language: every entry it lacks (beyond its last line, or empty
    // where English has a text) keeps the English text, so that no menu or
    // button loses its title to an incomplete translation.
    const auto chosen = read_language_file(folder + "Lang/" + file);
    if (!chosen) {
        std::cerr << "quillon: the language file Lang/" << file << " cannot be read"
                  << (english ? "; the English texts are used\n" : "\n");
        if (english) {
            for (int k = 0; k < english->second; ++k)
                table()[static_cast<size_t>(k)] = english->first[static_cast<size_t>(k)];
        }
        return;
    }
    std::vector<int> missing;
    auto& entries = table();
    for (int k = 0; k < kLanguageEntries; ++k) {
        const auto i = static_cast<size_t>(k);
        const bool has_own = k < chosen->second && !chosen->first[i].empty();
        const bool english_has = english && k < english->second && !english->first[i].empty();
        if (!has_own && english_has) {
            missing.push_back(k);
            entries[i] = english->first[i];
        } else if (k < chosen->second) {
            entries[i] = chosen->first[i];
        }
    }
    if (!missing.empty()) {
        std::cerr << "quillon: the language file Lang/" << file << " lacks entries " << entry_ranges(missing)
                  << "; the English texts are used for them\n";
    }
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
