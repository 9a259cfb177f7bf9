// The command line comes from whoever starts the program (a desktop passing
// a disc, a script): any arguments. The input is the arguments, separated by
// zero bytes. Whatever they are, the program runs, prints its help or
// version, or refuses with a reason; both forms of the parser agree, and
// printing ends with status 0 or the usage status.
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t from = 0; from <= text.size();) {
        const size_t end = std::min(text.find('\0', from), text.size());
        args.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    const CommandLine line = parse_command_line(args);

    std::vector<char*> argv{const_cast<char*>("quillon")};
    for (std::string& arg : args) argv.push_back(arg.data());
    const CommandLine again = parse_command_line(static_cast<int>(argv.size()), argv.data());
    fuzz::check(line.action == again.action && line.error == again.error, "both forms of the parser agree");

    fuzz::check((line.action == CommandLine::Action::error) == !line.error.empty(), "an error, and only an error, says why");
    if (line.action == CommandLine::Action::run) return 0;
    if (line.action == CommandLine::Action::command) {
        // What a command is handed is within its bounds.
        fuzz::check(!line.drive || *line.drive >= 1, "a drive number counts from 1");
        fuzz::check(!line.speed || *line.speed >= 1, "a write speed counts from 1");
        fuzz::check(!line.release || (*line.release >= 1 && (line.command == "lookup" || line.command == "rip")),
                    "a release counts from 1, for lookup and rip only");
        for (size_t i = 0; i < line.tracks.size(); ++i)
            fuzz::check(line.tracks[i] >= 1 && line.tracks[i] <= 99 && (i == 0 || line.tracks[i - 1] < line.tracks[i]),
                        "track numbers are 1 to 99, ascending, each once");
        fuzz::check((line.command == "image" || line.command == "burn") == !line.file.empty(),
                    "image and burn, and only they, have a file");
        return 0;
    }
    std::ostringstream out, err;
    const int status = finish_command_line(line, out, err);
    if (line.action == CommandLine::Action::error) {
        fuzz::check(status == kUsageExitStatus && out.str().empty() && !err.str().empty(),
                    "a refused command line prints to the error stream and ends with the usage status");
    } else {
        fuzz::check(status == 0 && !out.str().empty() && err.str().empty(), "help and version print and end well");
    }
    return 0;
}
