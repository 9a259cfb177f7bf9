// Track titles made safe for file names. Plain C++, shared by the title
// dialog and the CDDB record reader.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Replaces each of the eight characters / \ : * ? < > | by "_"; every other
// byte (UTF-8 sequences included) is kept. "AC/DC: Live?" -> "AC_DC_ Live_".
std::string make_title_file_safe(std::string_view title);

// In place, for a title already held.
void make_title_file_safe_in_place(std::string& title);

}  // namespace quillon
