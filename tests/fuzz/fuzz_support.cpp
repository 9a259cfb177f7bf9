#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillon::fuzz {
namespace {

// TMPDIR when set; else memory (/dev/shm) when there is one, since the
// targets write an input file thousands of times a second; else /tmp.
const char* base_folder() {
    const char* base = std::getenv("TMPDIR");
    if (base && *base) return base;
    return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
}

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = std::string(base_folder()) + "/quillon-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
        std::filesystem::create_directories(path + "/config");
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& temp_folder() {
    static TempFolder folder;
    return folder.path;
}

namespace {
// Made before the first input, so that HOME and XDG_CONFIG_HOME point into it
// whatever a target calls first.
[[maybe_unused]] const std::string& g_folder = temp_folder();
}  // namespace

void write_file(const std::string& path, std::string_view bytes) {
    // A new file each time: ext4 writes a file truncated and rewritten out to
    // the disk when it is closed, which would cost each input a disk write.
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out), "the input file can be written");
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

std::string Input::line() {
    const size_t end = text_.find('\n');
    std::string part(text_.substr(0, end));
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    return part;
}

}  // namespace quillon::fuzz
