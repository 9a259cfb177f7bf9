// The command line: what is accepted, what is refused, and the real program
// answering --help and --version without any display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace quillon {
namespace {

using Action = CommandLine::Action;

// Each row gives an argument list, the action parse_command_line must choose and the exact error
// text, which is empty whenever the line is accepted.
TEST(CommandLine, TableOfArguments) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string error;
    };
    // The rows also fix the order of checks: an unknown option is reported even after --version
    // ("--version --bogus"), but --version wins over an unknown word ("ripp --version"); an
    // unknown option is reported before an unknown word ("ripp --bogus"); and after "--" every
    // word is taken as a disc, so "--not-an-option" becomes an unknown command.
    const Case cases[] = {
        {{}, Action::run, ""},
        // What a desktop passes for an inserted audio CD or a blank disc.
        {{"cdda://sr0"}, Action::run, ""},
        {{"CDDA:/dev/sr0"}, Action::run, ""},
        {{"/"}, Action::run, ""},
        {{"file:///tmp"}, Action::run, ""},
        // A word that is neither a command nor a disc opens no window.
        {{"ripp"}, Action::error, "unknown command 'ripp'"},
        {{"-"}, Action::error, "unknown command '-'"},
        {{"/media/nobody/No Disc"}, Action::error,
         "'/media/nobody/No Disc' is neither a command nor a disc or file that exists"},
        {{"--help"}, Action::help, ""},
        {{"-h", "--version"}, Action::help, ""},
        {{"-V"}, Action::version, ""},
        {{"cdda://sr0", "--version"}, Action::version, ""},
        // Qt's own options go on to QApplication, with their values.
        {{"-style", "fusion", "-reverse"}, Action::run, ""},
        {{"--platform=offscreen", "--qwindowtitle", "T"}, Action::run, ""},
        {{"--", "/"}, Action::run, ""},
        {{"--", "--not-an-option"}, Action::error, "unknown command '--not-an-option'"},
        {{"-style", "fusion", "tocc"}, Action::error, "unknown command 'tocc'"},
        {{"ripp", "--version"}, Action::version, ""},
        {{"ripp", "--bogus"}, Action::error, "unknown option '--bogus'"},
        {{"--frobnicate"}, Action::error, "unknown option '--frobnicate'"},
        {{"-x"}, Action::error, "unknown option '-x'"},
        {{"--help=yes"}, Action::error, "unknown option '--help=yes'"},
        {{"--version", "--bogus"}, Action::error, "unknown option '--bogus'"},
        {{"-style"}, Action::error, "option '-style' needs a value"},
        {{"-reverse=1"}, Action::error, "option 'reverse' takes no value"},
    };
    // Every row is checked even when an earlier one fails; the trace prints the row's arguments
    // beside any failure so it can be found in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Only the parser runs here: no process is started and no display is needed.
        const CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
    }
}

// A first argument naming a command runs it without a window; its options
// are read strictly, --drive before or after it.
TEST(CommandLine, Commands) {
    // Same row layout as the table above, for lines whose first word names a command.
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string error;
    };
    // The rows show that --drive and --release count from 1, that formats match without regard to
    // case, that a track list refuses a reversed range, an empty item and a number such as 100,
    // and that an image name needs a stem before its .bin or .flac ending.
    const Case cases[] = {
        {{"drives"}, Action::command, ""},
        {{"--drive", "2", "toc"}, Action::command, ""},
        {{"--drive=2", "lookup"}, Action::command, ""},
        {{"rip", "--format", "flac", "--tracks", "5,1-3,2", "--output", "out", "--secure", "--drive", "1"},
         Action::command, ""},
        {{"image", "disc.bin"}, Action::command, ""},
        {{"burn", "--test", "disc.cue", "--speed=8"}, Action::command, ""},
        {{"erase", "--full"}, Action::command, ""},
        {{"burn", "--", "-odd.cue"}, Action::command, ""},
        // --help and --version win over a command.
        {{"--help", "rip"}, Action::help, ""},
        {{"--drive", "2"}, Action::error, "unknown option '--drive'"},
        {{"--drive", "0", "toc"}, Action::error, "option '--drive' needs a number from 1, not '0'"},
        {{"--drive", "toc"}, Action::error, "option '--drive' needs a number from 1, not 'toc'"},
        {{"--drive=toc"}, Action::error, "option '--drive' needs a number from 1, not 'toc'"},
        {{"--drive", "x", "toc"}, Action::error, "option '--drive' needs a number from 1, not 'x'"},
        {{"toc", "--drive"}, Action::error, "option '--drive' needs a value"},
        {{"rip", "--format", "aiff"}, Action::error, "unknown format 'aiff' (wav, mp3, ogg, flac or opus)"},
        {{"rip", "--format", "FLAC"}, Action::command, ""},
        {{"rip", "--format=Mp3"}, Action::command, ""},
        {{"rip", "--format", "Opus"}, Action::command, ""},
        {{"rip", "--tracks", "3-1"}, Action::error, "bad track list '3-1' (for example 1,3-5)"},
        {{"rip", "--tracks", "1,,2"}, Action::error, "bad track list '1,,2' (for example 1,3-5)"},
        {{"rip", "--tracks", "100"}, Action::error, "bad track list '100' (for example 1,3-5)"},
        {{"rip", "--secure=yes"}, Action::error, "option '--secure' takes no value"},
        {{"toc", "--full"}, Action::error, "'toc' has no option '--full'"},
        {{"toc", "-x"}, Action::error, "unknown option '-x'"},
        {{"toc", "extra"}, Action::error, "unexpected argument 'extra'"},
        {{"image"}, Action::error, "'image' needs a file (FILE.bin)"},
        {{"image", "out/Disc.BIN"}, Action::command, ""},
        {{"image", "out/Disc.Flac"}, Action::command, ""},
        {{"image", "disc.wav"}, Action::error,
         "'image' writes a Bin/Cue image (.bin) or a FLAC image (.flac): the file name must end in .bin or .flac "
         "(not 'disc.wav')"},
        {{"image", "out/.bin"}, Action::error,
         "'image' writes a Bin/Cue image (.bin) or a FLAC image (.flac): the file name must end in .bin or .flac "
         "(not 'out/.bin')"},
        {{"image", "out/.flac"}, Action::error,
         "'image' writes a Bin/Cue image (.bin) or a FLAC image (.flac): the file name must end in .bin or .flac "
         "(not 'out/.flac')"},
        {{"burn", "a.cue", "b.cue"}, Action::error, "'burn' takes one cue file, or audio files: not a cue file among others"},
        {{"burn", "a.flac", "B.CUE"}, Action::error, "'burn' takes one cue file, or audio files: not a cue file among others"},
        {{"burn", "a.cue", "--gap", "0"}, Action::error, "option '--gap' is for audio files; a cue file gives its own gaps"},
        {{"burn", "a.flac", "--gap", "-1"}, Action::error, "option '--gap' needs a number of seconds from 0 to 60, not '-1'"},
        {{"burn", "a.flac", "b.mp3", "--gap=0", "c.wav"}, Action::command, ""},
        {{"burn", "a.cue", "--speed", "0"}, Action::error, "option '--speed' needs a number from 1, not '0'"},
        {{"lookup", "--release", "2"}, Action::command, ""},
        {{"rip", "--release=3", "--tracks", "1"}, Action::command, ""},
        {{"lookup", "--release", "0"}, Action::error, "option '--release' needs a number from 1, not '0'"},
        {{"toc", "--release", "1"}, Action::error, "'toc' has no option '--release'"},
        {{"image", "a.bin", "--release", "1"}, Action::error, "'image' has no option '--release'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
    }
    // The accepted rip line is parsed again to check the fields it fills, not only the action.
    const CommandLine rip = parse_command_line(
        {"rip", "--format", "flac", "--tracks", "5,1-3,2", "--output", "out", "--secure", "--drive", "1"});
    EXPECT_EQ(rip.command, "rip");
    EXPECT_EQ(rip.drive, 1);
    EXPECT_EQ(rip.format, "flac");
    // Tracks "5,1-3,2" expand to 5, 1, 2, 3, 2 and come back sorted with the second 2 dropped: {1,
    // 2, 3, 5}.
    EXPECT_EQ(rip.tracks, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(rip.output, "out");
    EXPECT_TRUE(rip.secure);
    const CommandLine burn = parse_command_line({"burn", "--test", "disc.cue", "--speed=8"});
    EXPECT_EQ(burn.file, "disc.cue");
    EXPECT_TRUE(burn.test_write);
    EXPECT_EQ(burn.speed, 8);
    // Without --release the field stays zero, read here as false; the lines below give it 3 and
    // 12.
    EXPECT_FALSE(burn.release);
    const CommandLine files = parse_command_line({"burn", "a.flac", "b.mp3", "--gap=0", "c.wav"});
    // A --gap=0 placed between files leaves the file list whole and in the order given.
    EXPECT_EQ(files.files, (std::vector<std::string>{"a.flac", "b.mp3", "c.wav"}));
    EXPECT_EQ(files.gap, 0);
    // The audio-file form and the single cue file form of burn are told apart by
    // burn_names_cue_file.
    EXPECT_FALSE(burn_names_cue_file(files));
    EXPECT_TRUE(burn_names_cue_file(burn));
    EXPECT_EQ(parse_command_line({"rip", "--release=3"}).release, 3);
    // The format is stored in lower case whatever case was typed.
    EXPECT_EQ(parse_command_line({"rip", "--format", "FLAC"}).format, "flac");
    EXPECT_EQ(parse_command_line({"lookup", "--release", "12"}).release, 12);

    // finish_command_line writes only to the streams it is given and returns the exit status: 2
    // for a refused line.
    std::ostringstream out, err;
    EXPECT_EQ(finish_command_line(parse_command_line({"toc", "--full"}), out, err), 2);
    // A refused command gets kCommandUsage between its message and the closing hint.
    EXPECT_EQ(err.str(), std::string("quillon: 'toc' has no option '--full'\n") + kCommandUsage +
                             "Try 'quillon --help' for more information.\n");
}

// An unknown option gets only its message and the hint: no synopsis, and nothing on the output
// stream.
TEST(CommandLine, ErrorGoesToTheErrorStreamWithStatus2) {
    std::ostringstream out, err;
    EXPECT_EQ(finish_command_line(parse_command_line({"--bogus"}), out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "quillon: unknown option '--bogus'\nTry 'quillon --help' for more information.\n");
    // An unknown word gets the command synopsis, as a refused command does.
    std::ostringstream out2, err2;
    EXPECT_EQ(finish_command_line(parse_command_line({"ripp"}), out2, err2), 2);
    EXPECT_EQ(err2.str(), std::string("quillon: unknown command 'ripp'\n") + kCommandUsage +
                              "Try 'quillon --help' for more information.\n");
}

// The status stays -1 when the program could not be started or did not end by exiting.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads chunks of up to 4096 bytes until fread returns 0, at end of file or on an error, and
// appends each chunk to the text.
std::string read_all(FILE* f) {
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

// Runs the built program with no display of any kind in its environment.
ProgramRun run_program(const std::string& args) {
    // popen captures only standard output, so standard error goes to a file in the test's
    // temporary folder; each run overwrites the same file.
    const std::string err_path = testing::TempDir() + "quillon-cli-stderr.txt";
    // env -u removes every variable that names a display or a Qt platform, so any attempt to open
    // a window would fail; QUILLON_APP_DIR names the folder holding the built program.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                std::string(QUILLON_APP_DIR) + "/quillon " + args + " 2>" + err_path;
    ProgramRun run;
    FILE* p = popen(command.c_str(), "r");
    // If the shell cannot be started, the run is returned with status -1 and empty texts.
    if (!p) return run;
    run.out = read_all(p);
    // pclose gives the wait status; only a normal exit yields its code, while a run ended by a
    // signal stays -1.
    const int raw = pclose(p);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The error file is read only after pclose has waited for the program, so its text is
    // complete.
    if (FILE* e = fopen(err_path.c_str(), "r")) {
        run.err = read_all(e);
        fclose(e);
    }
    return run;
}

// Runs the real program three times, with nothing shown, and checks each exit status and both
// streams.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    const ProgramRun help = run_program("--help");
    EXPECT_EQ(help.status, 0);
    // rfind with a start position of 0 can match only at the very beginning, so this checks that
    // the help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: quillon [OPTION]... [DISC]...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ProgramRun version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    // The version answer is compared whole, newline included.
    EXPECT_EQ(version.out, "Quillon 1.9\n");
    EXPECT_EQ(version.err, "");

    const ProgramRun bad = run_program("--no-such-option");
    // A bad option ends with status 2, and every word of it goes to standard error.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "quillon: unknown option '--no-such-option'\nTry 'quillon --help' for more information.\n");
}

}  // namespace
}  // namespace quillon
