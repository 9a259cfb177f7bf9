// The ID3v1 genre table: 148 names whose positions are their genre numbers.
// The main window's genre list, the tag editor's genre list and the tag
// writers all take the names from here.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillon {

inline constexpr int kGenreCount = 148;
// The ID3v1 genre number of "no genre" (outside the table): for an empty
// genre and for a genre text that is not in the table.
inline constexpr int kNoGenreNumber = 255;
// The entry a disc starts with until a record names its genre (the window's
// genre list and the command line alike).
inline constexpr int kDefaultGenreIndex = 118;

// Name of genre number n, for 0 <= n < kGenreCount.
extern const std::array<std::string_view, kGenreCount> kGenreNames;

// Position of the first table entry equal to `name` (exact comparison), or
// nullopt when no entry is.
std::optional<int> find_genre(std::string_view name);

// The genre number a tag writer stores for `name`: its position, or
// kNoGenreNumber when the name is empty or in no entry.
int genre_number(std::string_view name);

// The name of a genre number, or an empty view when it is outside the table
// (an ID3v1 genre byte can hold up to 255).
std::string_view genre_name(int number);

}  // namespace quillon
