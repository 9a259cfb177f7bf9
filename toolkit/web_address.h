// The check a dialog makes of a server address the user typed: a plain web
// address (http or https, "://", a host), without blanks, control
// characters, query, fragment or backslash, so that nothing typed sends a
// request somewhere else.
#pragma once

#include <string>

namespace quillon {

bool is_web_server_address(const std::string& server);

}  // namespace quillon
