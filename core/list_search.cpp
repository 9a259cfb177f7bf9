/*
 * Matches list entries without regard to case. find_list_value first looks, in order, for an entry
 * of the same length that matches, then falls back to list_prefix_search, which starts at index 1
 * and wraps to 0.
 */
#include "core/list_search.h"

#include <strings.h>

namespace quillon {

namespace {

bool starts_with_nocase(std::string_view entry, std::string_view text) {
    return entry.size() >= text.size() && strncasecmp(entry.data(), text.data(), text.size()) == 0;
}

}  // namespace

// An empty list returns -1 without reaching the modulo. An empty text matches the first entry
// checked: index 1, or 0 for a one-entry list.
int list_prefix_search(std::span<const std::string_view> entries, std::string_view text) {
    const size_t n = entries.size();
    for (size_t k = 1; k <= n; ++k) {
        const size_t i = k % n;  // 1, 2, ..., n - 1, then 0
        if (starts_with_nocase(entries[i], text)) return static_cast<int>(i);
    }
    return -1;
}

int find_list_value(std::span<const std::string_view> entries, std::string_view text) {
    if (text.empty()) return -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].size() == text.size() && starts_with_nocase(entries[i], text)) return static_cast<int>(i);
    }
    return list_prefix_search(entries, text);
}

}  // namespace quillon
