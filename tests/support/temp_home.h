// A fresh temporary HOME and XDG folders for one test program, so that no test
// ever reads or writes the user's own settings, registry or music folder.
#pragma once

#include <string>

namespace quillon::test {

// Creates the folder, points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_CACHE_HOME into it, sends every web address but 127.0.0.1 and
// localhost to a proxy that is not there, and returns it. Called once by the
// test mains.
std::string make_temp_home();

// The folder made by make_temp_home().
const std::string& temp_home();

// A new empty folder under the temporary HOME, for one test's files.
std::string make_temp_dir(const std::string& prefix = "t");

}  // namespace quillon::test
