// The command line the benchmarks share: at most one folder (where the disc
// image is written and kept) and named options, each "--name N",
// "--name=N" or a bare switch. "--help" prints the usage and ends the
// program with 0; an unknown option, a missing or malformed value or a
// second folder prints the usage to the error stream and ends it with 2.
// Nothing that looks like an option is ever taken for the folder, which a
// benchmark would fill with a whole disc image.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::bench {

class BenchArgs {
public:
    // `folder` keeps its default unless the command line names one.
    BenchArgs(const char* program, std::filesystem::path* folder) : program_(base_name(program)), folder_(folder) {}

    BenchArgs& number(const char* name, int* value) {
        options_.push_back({name, "N", value, nullptr, nullptr});
        return *this;
    }
    BenchArgs& text(const char* name, const char* placeholder, std::string* value) {
        options_.push_back({name, placeholder, nullptr, value, nullptr});
        return *this;
    }
    BenchArgs& flag(const char* name, bool* value) {
        options_.push_back({name, nullptr, nullptr, nullptr, value});
        return *this;
    }

    // "usage: bench_x [folder] [--repeats N] [--cpu]"
    std::string usage() const {
        std::string u = "usage: " + program_ + " [folder]";
        for (const Option& o : options_) {
            u += " [" + o.name;
            if (o.placeholder) u += std::string(" ") + o.placeholder;
            u += "]";
        }
        return u;
    }

    // The exit status when the program should end here (after --help, or on
    // a command line it cannot take), nothing when it should run.
    std::optional<int> parse(int argc, char** argv) {
        bool have_folder = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::printf("%s\n", usage().c_str());
                return 0;
            }
            if (arg.empty() || arg[0] != '-') {
                if (have_folder) return refuse("a second folder '" + arg + "'");
                *folder_ = arg;
                have_folder = true;
                continue;
            }
            const std::size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const Option* option = find(name);
            if (!option) return refuse("unknown option '" + name + "'");
            if (option->flag) {
                if (eq != std::string::npos) return refuse("option '" + name + "' takes no value");
                *option->flag = true;
                continue;
            }
            std::string value;
            if (eq != std::string::npos) value = arg.substr(eq + 1);
            else if (i + 1 < argc) value = argv[++i];
            else return refuse("option '" + name + "' needs a value");
            if (option->text) {
                *option->text = value;
            } else if (!to_int(value, option->number)) {
                return refuse("option '" + name + "' needs a whole number, not '" + value + "'");
            }
        }
        return std::nullopt;
    }

private:
    struct Option {
        std::string name;
        const char* placeholder;
        int* number;
        std::string* text;
        bool* flag;
    };

    static std::string base_name(const char* program) {
        const std::string p = program ? program : "benchmark";
        const std::size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    }

    static bool to_int(const std::string& text, int* out) {
        if (text.empty()) return false;
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
        *out = static_cast<int>(v);
        return true;
    }

    const Option* find(const std::string& name) const {
        for (const Option& o : options_)
            if (o.name == name) return &o;
        return nullptr;
    }

    int refuse(const std::string& why) const {
        std::fprintf(stderr, "%s: %s\n%s\n", program_.c_str(), why.c_str(), usage().c_str());
        return 2;
    }

    std::string program_;
    std::filesystem::path* folder_;
    std::vector<Option> options_;
};

}  // namespace quillon::bench
