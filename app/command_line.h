// The program's command line. `--help` and `--version` print and end the
// program before any window system is touched, so they work without a
// display. Arguments that are not options (what a desktop passes when it
// offers Quillon for an inserted disc) are accepted and not used. Qt's own
// generic options (-style, -platform, ...) are left for QApplication. Any
// other option is an error: a message on the error stream and exit status 2.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quillon {

inline constexpr const char* kProgramVersion = "1.9";
// Exit status of a command line that cannot be understood.
inline constexpr int kUsageExitStatus = 2;

struct CommandLine {
    enum class Action { run, help, version, error };
    Action action = Action::run;
    std::string error;  // the reason, for Action::error
};

// Reads the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);
CommandLine parse_command_line(int argc, char** argv);

// Prints what a help, version or error action prints and returns the exit
// status (0, or kUsageExitStatus for an error). Not for Action::run.
int finish_command_line(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace quillon
