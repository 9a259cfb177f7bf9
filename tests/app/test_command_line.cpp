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

TEST(CommandLine, TableOfArguments) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string error;
    };
    const Case cases[] = {
        {{}, Action::run, ""},
        // What a desktop passes for an inserted audio CD or a blank disc.
        {{"cdda://sr0"}, Action::run, ""},
        {{"/media/me/Disc", "-"}, Action::run, ""},
        {{"--help"}, Action::help, ""},
        {{"-h", "--version"}, Action::help, ""},
        {{"-V"}, Action::version, ""},
        {{"cdda://sr0", "--version"}, Action::version, ""},
        // Qt's own options go on to QApplication, with their values.
        {{"-style", "fusion", "-reverse"}, Action::run, ""},
        {{"--platform=offscreen", "--qwindowtitle", "T"}, Action::run, ""},
        {{"--", "--not-an-option"}, Action::run, ""},
        {{"--frobnicate"}, Action::error, "unknown option '--frobnicate'"},
        {{"-x"}, Action::error, "unknown option '-x'"},
        {{"--help=yes"}, Action::error, "unknown option '--help=yes'"},
        {{"--version", "--bogus"}, Action::error, "unknown option '--bogus'"},
        {{"-style"}, Action::error, "option '-style' needs a value"},
        {{"-reverse=1"}, Action::error, "option 'reverse' takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(CommandLine, ErrorGoesToTheErrorStreamWithStatus2) {
    std::ostringstream out, err;
    EXPECT_EQ(finish_command_line(parse_command_line({"--bogus"}), out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "quillon: unknown option '--bogus'\nTry 'quillon --help' for more information.\n");
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_all(FILE* f) {
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

// Runs the built program with no display of any kind in its environment.
ProgramRun run_program(const std::string& args) {
    const std::string err_path = testing::TempDir() + "quillon-cli-stderr.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                std::string(QUILLON_APP_DIR) + "/quillon " + args + " 2>" + err_path;
    ProgramRun run;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return run;
    run.out = read_all(p);
    const int raw = pclose(p);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (FILE* e = fopen(err_path.c_str(), "r")) {
        run.err = read_all(e);
        fclose(e);
    }
    return run;
}

TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    const ProgramRun help = run_program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quillon [OPTION]... [DISC]...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ProgramRun version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Quillon 1.9\n");
    EXPECT_EQ(version.err, "");

    const ProgramRun bad = run_program("--no-such-option");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "quillon: unknown option '--no-such-option'\nTry 'quillon --help' for more information.\n");
}

}  // namespace
}  // namespace quillon
