// Shared pieces of the fuzz targets: a private temporary folder for the files
// a parser reads, an input cut into lines, and checks that stop the run.
//
// Each target defines LLVMFuzzerTestOneInput. Built with clang and
// -DQUILLON_FUZZ=ON it links libFuzzer's main and explores; in the ordinary
// build it links replay_main.cpp and runs once over every file of its seed
// corpus, so the seeds (and every crash kept as a regression seed) run with
// the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::fuzz {

// A folder of this process, made on first use and removed when it exits.
// HOME and XDG_CONFIG_HOME point into it from then on, so nothing a target
// does reaches the user's own files.
const std::string& temp_folder();

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// Stops the run with `what` when `condition` is false: the fuzzer keeps the
// input as a crash.
void check(bool condition, const char* what);

// Cuts an input into parts: line() takes the bytes up to the next line feed
// (which it drops), rest() whatever is left.
class Input {
public:
    Input(const uint8_t* data, size_t size) : text_(reinterpret_cast<const char*>(data), size) {}
    std::string line();
    std::string_view rest() const { return text_; }

private:
    std::string_view text_;
};

}  // namespace quillon::fuzz
