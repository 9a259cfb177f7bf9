// Small file helpers for the platform tests.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quillon::test {

// Binary mode and truncation make the file hold exactly `bytes`, zero bytes included; a failed
// open is not reported.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every byte comes back unchanged; an unopenable file gives an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        // Existence is kept apart from the old value, so a variable that existed with an empty
        // value is restored rather than removed.
        had_ = std::getenv(name) != nullptr;
        // A null value unsets the variable for the scope.
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // Copies are deleted so that two objects cannot both restore the same variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace quillon::test
