// How the drop-down lists of the program find a stored text.
#pragma once

#include <span>
#include <string_view>

namespace quillon {

// The list prefix search: the first entry whose text begins with `text`,
// compared without regard to letter case, searching from the second entry to
// the last and then the first. -1 when no entry matches.
int list_prefix_search(std::span<const std::string_view> entries, std::string_view text);

// A stored value's entry: an entry equal to `text` (ignoring case) first, so
// that a stored "8" stays 8 instead of finding "80", then the prefix search.
// An empty text names no entry. -1 when nothing matches.
int find_list_value(std::span<const std::string_view> entries, std::string_view text);

}  // namespace quillon
