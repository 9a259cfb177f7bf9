// How every drop-down list of the program finds a stored text: the first
// entry whose text begins with it, without regard to (ASCII) letter case,
// searching from the second entry to the last and then the first. No match
// means no selection.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quillon {

std::optional<int> list_prefix_search(std::span<const std::string_view> entries, std::string_view text);

}  // namespace quillon
