#include "core/list_search.h"

namespace quillon {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_with(std::string_view entry, std::string_view text) {
    if (text.size() > entry.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (fold(entry[i]) != fold(text[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<int> list_prefix_search(std::span<const std::string_view> entries, std::string_view text) {
    const size_t n = entries.size();
    for (size_t k = 1; k <= n; ++k) {
        const size_t i = k % n;  // 1, 2, ..., n - 1, then 0
        if (begins_with(entries[i], text)) return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace quillon
