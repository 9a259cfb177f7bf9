// The program's command line. `--help` and `--version` print and end the
// program before any window system is touched, so they work without a
// display. A first argument naming a command (drives, toc, lookup, rip,
// image, burn, erase) runs that job without a window (app/cli.h); its
// options are read here. Otherwise arguments that are not options must be a
// disc as a desktop passes one when it offers Quillon for an inserted disc (a
// "cdda:" address, or a device or file path that exists): they are accepted
// and not used. Qt's own generic options (-style, -platform, ...) are left for
// QApplication. Any other word or option is an error: a message on the error
// stream (with the command synopsis for a word) and exit status 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

inline constexpr const char* kProgramVersion = "1.9";
// Exit status of a command line that cannot be understood.
inline constexpr int kUsageExitStatus = 2;

// Exit status of a command that failed (the message names the cause).
inline constexpr int kFailureExitStatus = 1;

struct CommandLine {
    enum class Action { run, help, version, error, command };
    Action action = Action::run;
    std::string error;  // the reason, for Action::error
    bool show_usage = false;  // Action::error: the command synopsis follows the reason

    // Action::command (and Action::error when a command was named):
    std::string command;        // "drives", "toc", "lookup", "rip", "image", "burn", "erase"
    std::optional<int> drive;   // --drive N, counted from 1
    std::string format;         // rip --format: "wav", "mp3", "ogg", "flac"; empty: the stored choice
    std::vector<int> tracks;    // rip --tracks, numbers from 1 in ascending order; empty: all
    std::string output;         // rip --output DIR
    bool secure = false;        // rip --secure
    std::optional<int> release; // lookup and rip --release N: the MusicBrainz release, from 1
    std::string file;           // image FILE.bin, burn FILE.cue (or the first audio file)
    std::vector<std::string> files;  // burn: every file named, in order
    std::optional<int> gap;     // burn --gap SECONDS between audio files
    bool test_write = false;    // burn --test
    std::optional<int> speed;   // burn --speed N
    bool full = false;          // erase --full
};

// The command synopsis, as the usage of a refused command prints it.
extern const char* const kCommandUsage;

// Reads the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);
CommandLine parse_command_line(int argc, char** argv);

// Whether a burn command names a cue file (a name ending in ".cue", in any
// case) rather than audio files.
bool burn_names_cue_file(const CommandLine& line);

// Prints what a help, version or error action prints and returns the exit
// status (0, or kUsageExitStatus for an error). Not for Action::run.
int finish_command_line(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace quillon
