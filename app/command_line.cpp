#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string_view>

namespace quillon {

namespace {

// Generic options QApplication reads itself, and whether each takes a value.
// Qt accepts them with one or two dashes, and the value either as the next
// argument or after "=".
struct QtOption {
    std::string_view name;
    bool takes_value;
};
constexpr std::array kQtOptions{
    QtOption{"platform", true},      QtOption{"platformpluginpath", true}, QtOption{"platformtheme", true},
    QtOption{"plugin", true},        QtOption{"qwindowgeometry", true},    QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},  QtOption{"reverse", false},           QtOption{"session", true},
    QtOption{"style", true},         QtOption{"stylesheet", true},         QtOption{"widgetcount", false},
    QtOption{"display", true},       QtOption{"geometry", true},           QtOption{"nograb", false},
    QtOption{"dograb", false},
};

constexpr const char* kHelpText =
    "Usage: quillon [OPTION]... [DISC]...\n"
    "Quillon, an audio-CD ripper and burner: rips tracks to WAV, MP3, Ogg Vorbis\n"
    "or FLAC, copies audio CDs into Bin/Cue images and burns them back.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Disc arguments (as a desktop passes them for an inserted disc) are accepted;\n"
    "Quillon always shows the drives it finds. Qt's own options, such as -style\n"
    "or -platform, are passed on to Qt.\n"
    "\n"
    "Drives are reached through the SCSI generic devices /dev/sg*: your user needs\n"
    "read and write access to them, usually by being in the group 'cdrom' (a new\n"
    "login is needed after joining a group).\n"
    "\n"
    "Environment:\n"
    "  QUILLON_VIRTUAL_DRIVES  virtual drives after the real ones, separated by ';',\n"
    "                          for example 'cue:/path/disc.cue;blank:cdrw'\n"
    "  QUILLON_REAL_DRIVES     0 hides the real drives\n"
    "\n"
    "Settings live in ~/.config/Quillon/. The help pages are in the doc/ folder\n"
    "of the program's folder (/usr/lib/quillon/doc/index.html when installed by\n"
    "the package).\n";

CommandLine fail(std::string reason) { return {CommandLine::Action::error, std::move(reason)}; }

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') continue;  // a disc argument, or "-"
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // The first of --help and --version wins, as with most programs.
        if (arg == "-h" || arg == "--help") {
            if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::help;
            continue;
        }
        if (arg == "-V" || arg == "--version") {
            if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::version;
            continue;
        }
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const size_t equals = name.find('=');
        const bool inline_value = equals != std::string_view::npos;
        if (inline_value) name = name.substr(0, equals);
        const auto qt = std::find_if(kQtOptions.begin(), kQtOptions.end(),
                                     [name](const QtOption& o) { return o.name == name; });
        if (qt == kQtOptions.end()) return fail("unknown option '" + arg + "'");
        if (qt->takes_value && !inline_value) {
            if (i + 1 >= args.size()) return fail("option '" + arg + "' needs a value");
            ++i;
        } else if (!qt->takes_value && inline_value) {
            return fail("option '" + std::string(name) + "' takes no value");
        }
    }
    return line;
}

CommandLine parse_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_command_line(args);
}

int finish_command_line(const CommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.action) {
        case CommandLine::Action::help: out << kHelpText; return 0;
        case CommandLine::Action::version: out << "Quillon " << kProgramVersion << "\n"; return 0;
        case CommandLine::Action::error:
            err << "quillon: " << line.error << "\nTry 'quillon --help' for more information.\n";
            return kUsageExitStatus;
        case CommandLine::Action::run: break;
    }
    return 0;
}

}  // namespace quillon
