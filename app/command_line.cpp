/*
 * Turns the program's arguments into a CommandLine: a terminal command with its options and files,
 * help, version, an error, or a run of the window with Qt's options and desktop disc arguments let
 * through. parse_command_line first looks for a command word, skipping a leading --drive and its
 * value. When it finds one, parse_command checks every other argument against that command.
 * Otherwise each argument must be a Qt option, --help, --version or an existing disc.
 * finish_command_line then prints help, the version or the error with its usage and gives the exit
 * status; for run and command it returns 0 and leaves the rest to the caller.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ostream>
#include <cstdlib>
#include <set>
#include <string_view>

#include <sys/stat.h>

namespace quillon {

namespace {

// Generic options QApplication reads itself, and whether each takes a value.
// Qt accepts them with one or two dashes, and the value either as the next
// argument or after "=".
struct QtOption {
    std::string_view name;
    bool takes_value;
};
// Matched by name after the dashes and any "=value" are stripped, so "-style=x" and "--style x"
// both find "style". A value-taking option followed by nothing is refused, and a flag given
// "=value" is refused too.
constexpr std::array kQtOptions{
    QtOption{"platform", true},      QtOption{"platformpluginpath", true}, QtOption{"platformtheme", true},
    QtOption{"plugin", true},        QtOption{"qwindowgeometry", true},    QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},  QtOption{"reverse", false},           QtOption{"session", true},
    QtOption{"style", true},         QtOption{"stylesheet", true},         QtOption{"widgetcount", false},
    QtOption{"display", true},       QtOption{"geometry", true},           QtOption{"nograb", false},
    QtOption{"dograb", false},
};

// Printed only for the help action. A --help after a command word never gets here: parse_command
// refuses it as an option that command does not have.
constexpr const char* kHelpText =
    "Usage: quillon [OPTION]... [DISC]...\n"
    "  or:  quillon [--drive N] COMMAND [ARGUMENT]...\n"
    "Quillon, an audio-CD ripper and burner: rips tracks to WAV, MP3, Ogg Vorbis,\n"
    "FLAC or Opus, copies audio CDs into Bin/Cue images and burns them back.\n"
    "Without a command it opens its window; with one it runs that job in the\n"
    "terminal, with the window's settings, and needs no display.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Commands:\n"
    "  drives                     list the drives, numbered from 1\n"
    "  toc                        the disc's tracks and its CDDB, AccurateRip and\n"
    "                             MusicBrainz disc ids\n"
    "  lookup [--release N]       the disc's artist, album and titles: MusicBrainz,\n"
    "                             then CDDB, then the disc's CD-Text; N chooses one\n"
    "                             of the MusicBrainz releases it lists\n"
    "  rip [--format wav|mp3|ogg|flac|opus] [--tracks 1,3-5] [--output DIR]\n"
    "      [--secure] [--release N]\n"
    "                             rip tracks with the window's naming and settings,\n"
    "                             titled as the last lookup found (else CD-Text)\n"
    "  image FILE.bin|FILE.flac   copy the disc into a Bin/Cue image, or into one\n"
    "                             FLAC file with its cue sheet (cue beside either)\n"
    "  burn FILE.cue [--test] [--speed N]\n"
    "                             burn an image in session-at-once mode (BINARY,\n"
    "                             WAVE, FLAC, MP3... files, as other programs\n"
    "                             write their cue files)\n"
    "  burn AUDIO... [--gap SECONDS] [--test] [--speed N]\n"
    "                             burn audio files (WAV, AIFF, FLAC, Ogg Vorbis,\n"
    "                             Opus, MP3) as an audio CD, one track each in\n"
    "                             the order given, 2 seconds apart (--gap 0:\n"
    "                             gapless); titles from their tags as CD-Text\n"
    "  erase [--full]             erase a rewritable disc\n"
    "  --drive N                  the drive to use (see 'quillon drives'); by\n"
    "                             default the first one holding a suitable disc\n"
    "\n"
    "Progress goes to the error stream; Ctrl+C stops a job as the window's Stop\n"
    "does. Exit status: 0 success, 1 failure (the message says why), 2 a command\n"
    "line that cannot be understood, 130 a job stopped by Ctrl+C. A drive used by\n"
    "another Quillon is refused.\n"
    "\n"
    "Disc arguments (as a desktop passes them for an inserted disc: a cdda:\n"
    "address, or a device or file that exists) are accepted; Quillon always shows\n"
    "the drives it finds. Qt's own options, such as -style or -platform, are\n"
    "passed on to Qt.\n"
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

// Sets no command and no show_usage, so finish_command_line prints no synopsis for such an error.
CommandLine fail(std::string reason) {
    CommandLine line;
    line.action = CommandLine::Action::error;
    line.error = std::move(reason);
    return line;
}

// A plain word found before any other option or word is looked up here. Outside a command, a word
// not listed here and not an existing disc becomes the bad word.
constexpr std::array<std::string_view, 7> kCommands{"drives", "toc", "lookup", "rip", "image", "burn", "erase"};

// A refusal that shows the command synopsis too.
CommandLine fail_with_usage(std::string reason) {
    CommandLine line = fail(std::move(reason));
    line.show_usage = true;
    return line;
}

// Whether `arg` is a disc as a desktop passes one when it offers the program
// for an inserted disc: a "cdda:" address, or a device or file path (also as
// a "file:" URL) that exists. A relative path is taken from the folder the
// user started the program in.
bool is_disc_argument(const std::string& arg) {
    auto starts_with_scheme = [&arg](std::string_view scheme) {
        if (arg.size() < scheme.size()) return false;
        for (size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(arg[i])) != scheme[i]) return false;
        return true;
    };
    if (starts_with_scheme("cdda:")) return true;
    std::string path = arg;
    if (starts_with_scheme("file://")) path = arg.substr(7);
    if (path.empty()) return false;
    if (path[0] != '/') {
        // Without QUILLON_CALLER_DIR, or with it empty, stat resolves a relative path against the
        // process's current folder.
        const char* caller = std::getenv("QUILLON_CALLER_DIR");
        if (caller && *caller) path = std::string(caller) + "/" + path;
    }
    // Any path stat can reach counts, whether a folder, a device or a file.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_command(std::string_view arg) {
    return std::find(kCommands.begin(), kCommands.end(), arg) != kCommands.end();
}

// A whole positive decimal number.
std::optional<int> positive_number(std::string_view text) {
    int value = 0;
    // from_chars takes no sign or blanks, and the end check refuses trailing text. "3x", "0", ""
    // and a number too big for int all give nullopt.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
    return value;
}

// "1,3-5" as 1, 3, 4, 5 (sorted, each once); nullopt for anything else.
std::optional<std::vector<int>> track_list(std::string_view text) {
    // The set sorts and drops duplicates: "5,3-4,4" gives 3, 4, 5.
    std::set<int> numbers;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        const size_t dash = part.find('-');
        const std::optional<int> first = positive_number(part.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : positive_number(part.substr(dash + 1));
        // A reversed range ("5-3"), a number above 99, an empty part ("1,,2", a trailing comma,
        // "3-") or a second dash ("1-2-3") refuses the whole list.
        if (!first || !last || *last < *first || *last > 99) return std::nullopt;
        for (int n = *first; n <= *last; ++n) numbers.insert(n);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return std::vector<int>(numbers.begin(), numbers.end());
}

// The arguments of a command line that names a command; `first` is the
// position of the command. --drive may stand before or after it.
CommandLine parse_command(const std::vector<std::string>& args, size_t first) {
    CommandLine line;
    line.action = CommandLine::Action::command;
    line.command = args[first];
    // Copies the command into the refusal, so finish_command_line prints the command synopsis
    // after the error.
    auto refuse = [&line](std::string reason) {
        CommandLine refused = line;
        refused.action = CommandLine::Action::error;
        refused.error = std::move(reason);
        return refused;
    };
    const std::string& cmd = line.command;
    // Which options each command takes, and whether they take a value.
    auto allowed = [&cmd](std::string_view name) {
        // --drive is taken by every command, before or after its word. drives, toc and image take
        // nothing else.
        if (name == "drive") return true;
        if (cmd == "rip")
            return name == "format" || name == "tracks" || name == "output" || name == "secure" || name == "release";
        if (cmd == "lookup") return name == "release";
        if (cmd == "burn") return name == "test" || name == "speed" || name == "gap";
        if (cmd == "erase") return name == "full";
        return false;
    };
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i == first) continue;
        const std::string& arg = args[i];
        // A word without a leading dash, a lone "-" or anything after "--" is a positional
        // argument.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            // For image and burn the first positional after the command is the file; it also opens
            // the list burn uses. A second word given to image is refused below.
            if ((cmd == "image" || cmd == "burn") && line.file.empty() && i > first) {
                line.file = arg;
                line.files.push_back(arg);
                continue;
            }
            if (cmd == "burn" && i > first) {
                line.files.push_back(arg);
                continue;
            }
            return refuse("unexpected argument '" + arg + "'");
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Single-dash options are refused once a command is named, so Qt's options do not pass
        // through in command mode.
        if (!arg.starts_with("--")) return refuse("unknown option '" + arg + "'");
        std::string_view name(arg);
        name.remove_prefix(2);
        std::optional<std::string> value;
        if (const size_t equals = name.find('='); equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        if (!allowed(name)) {
            // Before the command word the option reads as unknown; after it, as one the command
            // lacks.
            return refuse(name == "drive" || i < first ? "unknown option '" + arg + "'"
                                                       : "'" + cmd + "' has no option '--" + std::string(name) + "'");
        }
        // The three flags refuse a value: "--secure=1" fails.
        const bool flag = name == "secure" || name == "test" || name == "full";
        if (flag) {
            if (value) return refuse("option '--" + std::string(name) + "' takes no value");
            if (name == "secure") line.secure = true;
            if (name == "test") line.test_write = true;
            if (name == "full") line.full = true;
            continue;
        }
        if (!value) {
            // The value is the next argument even when it starts with a dash, so "--output -x"
            // sets the folder "-x". The check against `first` keeps the command word from being
            // taken as a value.
            if (i + 1 >= args.size() || i + 1 == first) return refuse("option '--" + std::string(name) + "' needs a value");
            value = args[++i];
        }
        if (name == "gap") {
            int seconds = -1;
            const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
            // Accepts 0 to 60 seconds with no sign or trailing text; the help text reads --gap 0
            // as gapless.
            if (ec != std::errc() || end != value->data() + value->size() || seconds < 0 || seconds > 60)
                return refuse("option '--gap' needs a number of seconds from 0 to 60, not '" + *value + "'");
            line.gap = seconds;
        } else if (name == "drive" || name == "speed" || name == "release") {
            // --drive, --speed and --release all need 1 or more. The conditional below picks which
            // of the three members gets the number.
            const std::optional<int> n = positive_number(*value);
            if (!n) return refuse("option '--" + std::string(name) + "' needs a number from 1, not '" + *value + "'");
            (name == "drive" ? line.drive : name == "speed" ? line.speed : line.release) = n;
        } else if (name == "format") {
            std::string format = *value;
            // Lower-cased before the check, so "FLAC" is stored as "flac".
            for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (format != "wav" && format != "mp3" && format != "ogg" && format != "flac" && format != "opus")
                return refuse("unknown format '" + *value + "' (wav, mp3, ogg, flac or opus)");
            line.format = format;
        } else if (name == "tracks") {
            const std::optional<std::vector<int>> tracks = track_list(*value);
            if (!tracks) return refuse("bad track list '" + *value + "' (for example 1,3-5)");
            // Already sorted and without duplicates, each from 1 to 99.
            line.tracks = *tracks;
        } else if (name == "output") {
            // Refuses only an empty value such as "--output="; the folder itself is not checked
            // here.
            if (value->empty()) return refuse("option '--output' needs a folder");
            line.output = *value;
        }
    }
    // Catches image or burn given only options.
    if ((cmd == "image" || cmd == "burn") && line.file.empty())
        return refuse("'" + cmd + "' needs a file (" + (cmd == "image" ? "FILE.bin" : "FILE.cue or audio files") + ")");
    if (cmd == "image") {
        // The image is written under the name given, never under another:
        // a Bin/Cue image needs a name ending in ".bin", a FLAC image one
        // ending in ".flac" (the cue file is written beside either).
        const size_t slash = line.file.rfind('/');
        // Only the file's last path part is checked, lower-cased. The size tests demand a name
        // before the suffix, so ".bin" alone is refused, while "Disc.BIN" passes and line.file
        // keeps its case.
        std::string name = line.file.substr(slash == std::string::npos ? 0 : slash + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool bin = name.size() > 4 && name.ends_with(".bin");
        const bool flac = name.size() > 5 && name.ends_with(".flac");
        if (!bin && !flac)
            return refuse("'image' writes a Bin/Cue image (.bin) or a FLAC image (.flac): the file name must end in "
                          ".bin or .flac (not '" + line.file + "')");
    }
    if (cmd == "burn") {
        // One name ending in ".cue" makes this a cue burn. It must then be the only file, and a
        // gap option is refused because the cue sheet gives its own gaps.
        const bool cue = burn_names_cue_file(line);
        if (cue && line.files.size() > 1)
            return refuse("'burn' takes one cue file, or audio files: not a cue file among others");
        if (cue && line.gap) return refuse("option '--gap' is for audio files; a cue file gives its own gaps");
    }
    return line;
}

}  // namespace

// Printed by finish_command_line after an error that names a command or asks for the synopsis.
const char* const kCommandUsage =
    "Usage: quillon [--drive N] drives|toc\n"
    "       quillon [--drive N] lookup [--release N]\n"
    "       quillon [--drive N] rip [--format wav|mp3|ogg|flac|opus] [--tracks 1,3-5] [--output DIR] [--secure]\n"
    "                               [--release N]\n"
    "       quillon [--drive N] image FILE.bin|FILE.flac\n"
    "       quillon [--drive N] burn FILE.cue [--test] [--speed N]\n"
    "       quillon [--drive N] erase [--full]\n";

CommandLine parse_command_line(const std::vector<std::string>& args) {
    // A command is the first argument that is not an option (or the value of
    // a --drive before it). --help and --version win over a command.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version stop the search, so no command is parsed and the second loop handles
        // them.
        if (arg == "-h" || arg == "--help" || arg == "-V" || arg == "--version") break;
        if (arg == "--drive" || arg.starts_with("--drive=")) {
            // The drive's number, not the command that was meant to follow it.
            const bool inline_value = arg != "--drive";
            if (!inline_value && i + 1 >= args.size()) return fail_with_usage("option '--drive' needs a value");
            // "--drive=3" keeps the text after the eight characters of "--drive=". "--drive 3"
            // uses the next argument and skips it, so "3" is not read as a word.
            const std::string value = inline_value ? arg.substr(8) : args[i + 1];
            if (!positive_number(value))
                return fail_with_usage("option '--drive' needs a number from 1, not '" + value + "'");
            if (!inline_value) ++i;
            continue;
        }
        // Any other option before a command ends the search. In "-style fusion rip", "rip" is then
        // checked as a disc and becomes the bad word unless a file of that name exists.
        if (arg.starts_with("-")) break;
        if (is_command(arg)) return parse_command(args, i);
        break;
    }
    CommandLine line;
    std::optional<CommandLine> bad_word;  // the first word that is neither a command nor a disc
    bool options_ended = false;
    // No command was found here, so a --drive is not a Qt option and fails below as unknown.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            // Neither a command nor an option: only a disc the desktop passes
            // is let through to the window.
            // --help and --version still win over it.
            if (is_disc_argument(arg) || bad_word) continue;
            // A word with a slash or colon reads as a missing disc or file; any other word reads
            // as an unknown command.
            if (arg.find('/') != std::string::npos || arg.find(':') != std::string::npos)
                bad_word = fail_with_usage("'" + arg + "' is neither a command nor a disc or file that exists");
            else
                bad_word = fail_with_usage("unknown command '" + arg + "'");
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // The first of --help and --version wins, as with most programs.
        if (arg == "-h" || arg == "--help") {
            // Only the first of help and version takes effect, because the action leaves run once
            // set.
            if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::help;
            continue;
        }
        if (arg == "-V" || arg == "--version") {
            if (line.action == CommandLine::Action::run) line.action = CommandLine::Action::version;
            continue;
        }
        std::string_view name(arg);
        // Qt options take one dash or two, so "-platform" and "--platform" are the same.
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const size_t equals = name.find('=');
        const bool inline_value = equals != std::string_view::npos;
        if (inline_value) name = name.substr(0, equals);
        const auto qt = std::find_if(kQtOptions.begin(), kQtOptions.end(),
                                     [name](const QtOption& o) { return o.name == name; });
        // An unknown option fails at once, even after --help, and without the synopsis.
        if (qt == kQtOptions.end()) return fail("unknown option '" + arg + "'");
        if (qt->takes_value && !inline_value) {
            // Skips the option's value so it is neither taken as a disc nor kept as a bad word.
            if (i + 1 >= args.size()) return fail("option '" + arg + "' needs a value");
            ++i;
        } else if (!qt->takes_value && inline_value) {
            return fail("option '" + std::string(name) + "' takes no value");
        }
    }
    // --help or --version anywhere wins over a bad word, though not over an unknown or malformed
    // option, which returned earlier.
    if (bad_word && line.action == CommandLine::Action::run) return *bad_word;
    return line;
}

CommandLine parse_command_line(int argc, char** argv) {
    std::vector<std::string> args;
    // Skips argv[0], the program's own name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_command_line(args);
}

bool burn_names_cue_file(const CommandLine& line) {
    for (const std::string& f : line.files) {
        // The ".cue" test ignores case, so "DISC.CUE" counts as a cue file.
        if (f.size() >= 4) {
            std::string end = f.substr(f.size() - 4);
            for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (end == ".cue") return true;
        }
    }
    return false;
}

int finish_command_line(const CommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.action) {
        case CommandLine::Action::help: out << kHelpText; return 0;
        case CommandLine::Action::version: out << "Quillon " << kProgramVersion << "\n"; return 0;
        case CommandLine::Action::error:
            err << "quillon: " << line.error << "\n";
            // Errors built by fail without show_usage carry no command, so they get no synopsis,
            // only the hint below.
            if (!line.command.empty() || line.show_usage) err << kCommandUsage;
            err << "Try 'quillon --help' for more information.\n";
            return kUsageExitStatus;
        case CommandLine::Action::run:
        case CommandLine::Action::command: break;
    }
    // run and command print nothing here; the caller goes on to open the window or run the
    // command.
    return 0;
}

}  // namespace quillon
