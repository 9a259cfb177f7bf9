#include "tests/support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace quillon::test {
namespace {
std::string g_home;
}

std::string make_temp_home() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    g_home = tmpl;
    const std::string config = g_home + "/.config";
    const std::string data = g_home + "/.local/share";
    const std::string cache = g_home + "/.cache";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(cache);
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_home.c_str(), 1);
    unsetenv("XDG_MUSIC_DIR");
    // No test reaches a server outside this machine (a rip's AccurateRip
    // lookup goes to the default server unless the test sets its own): every
    // address but the loopback goes through a proxy that is not there.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        setenv(name, "http://127.0.0.1:9", 1);
    }
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    unsetenv("NO_PROXY");
    return g_home;
}

const std::string& temp_home() { return g_home; }

std::string make_temp_dir(const std::string& prefix) {
    std::string tmpl = g_home + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

}  // namespace quillon::test
