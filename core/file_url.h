// The file: URL of a local path.
#pragma once

#include <string>

namespace quillon {

// The file: URL of a local path, percent-encoded so that "#", "?", "%" or a
// blank stay part of the path.
std::string file_url(const std::string& path);

}  // namespace quillon
