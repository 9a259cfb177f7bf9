/*
 * Runs one terminal command (drives, toc, lookup, rip, image, burn or erase) on a CD drive. It
 * starts the drive layer with the paths, settings and language, checks the input files and output
 * folders, then picks and locks a drive that holds the disc the command needs. After that it hands
 * the work to the rip, image, burn or erase code, with terminal objects (TerminalDisc,
 * TerminalImageWindow, TerminalBurner) in the window's place. A SIGINT/SIGTERM handler shares two
 * global atomic pointers with StopTarget and CancelTarget, which publish the running job's flag
 * only while that job runs. A failed command that was interrupted exits with 128 plus the signal
 * number.
 */
#include "app/cli.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_terminal.h"
#include "app/cli_titles.h"
#include "drive/drive_lock.h"
#include "burn/burner.h"
#include "burn/erase.h"
#include "burn/image_job.h"
#include "burn/medium.h"
#include "cddb/disc_id.h"
#include "cddb/lookup.h"
#include "core/app_paths.h"
#include "core/language.h"
#include "core/settings.h"
#include "core/stale_temporaries.h"
#include "drive/aspi_manager.h"
#include "drive/disc_commands.h"
#include "drive/disc_description.h"
#include "drive/disc_description.h"
#include "drive/discovery.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "drive/track_reader.h"
#include "musicbrainz/disc_id.h"
#include "rip/compression_settings.h"
#include "rip/encoded_output.h"
#include "rip/read_options.h"
#include "rip/rip_job.h"
#include "verify/accuraterip.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

// The exit statuses of the commands. An unknown command gives kUsageExitStatus instead.
constexpr int kOk = 0;
constexpr int kFailed = kFailureExitStatus;

// --- Ctrl+C ------------------------------------------------------------------

// The stop flag of the running job: the rip job's stop flag, the image's
// cancel flag or the burner's cancel flag. The first Ctrl+C sets it, as the
// window's Stop or Cancel does, and the job ends at its next check, removing
// what it had not finished; a second one ends the program at once.
std::atomic<std::atomic<uint8_t>*> g_stop_target{nullptr};
// The cancel flag of a running lookup or download.
std::atomic<std::atomic<bool>*> g_cancel_target{nullptr};
// The signal that asked the job to stop (SIGINT or SIGTERM), 0 before one.
std::atomic<int> g_interrupted{0};

extern "C" void on_interrupt(int signal_number) {
    // exchange() both records the signal and returns the one before it. A nonzero result means
    // this is the second signal, so the default action is restored and the signal raised again,
    // ending the process as that signal would.
    if (g_interrupted.exchange(signal_number) != 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    // Both pointers are read, because at most one job or lookup flag is usually published and a
    // null pointer is simply skipped.
    if (std::atomic<uint8_t>* target = g_stop_target.load()) target->store(1);
    if (std::atomic<bool>* target = g_cancel_target.load()) target->store(true);
    constexpr char kText[] = "\nquillon: stopping (Ctrl+C again ends at once)\n";
    // The message goes out with ::write rather than a stream, because only async-signal-safe calls
    // belong in a handler. sizeof kText - 1 leaves out the terminating nul.
    [[maybe_unused]] const ssize_t n = ::write(2, kText, sizeof kText - 1);
}

void install_interrupt_handler() {
    // sa_flags stays zero (no SA_RESTART), so a blocking call the signal interrupts fails with
    // EINTR rather than resuming.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The job's stop flag for the time of the job.
class StopTarget {
public:
    // If a signal already arrived (say during the title lookup before a rip), the new flag is set
    // at once, so the job stops at its first check.
    explicit StopTarget(std::atomic<uint8_t>& flag) {
        g_stop_target.store(&flag);
        if (g_interrupted.load()) flag.store(1);
    }
    // Clearing the pointer on scope exit keeps the handler from storing into a flag that no longer
    // exists. Copying is deleted so that only one object clears it.
    ~StopTarget() { g_stop_target.store(nullptr); }
    StopTarget(const StopTarget&) = delete;
    StopTarget& operator=(const StopTarget&) = delete;
};

// A lookup's cancel flag for the time of the lookup.
class CancelTarget {
public:
    explicit CancelTarget(std::atomic<bool>& flag) {
        g_cancel_target.store(&flag);
        // This follows the same rule as StopTarget. A lookup that starts after Ctrl+C is cancelled
        // from its start.
        if (g_interrupted.load()) flag.store(true);
    }
    ~CancelTarget() { g_cancel_target.store(nullptr); }
    CancelTarget(const CancelTarget&) = delete;
    CancelTarget& operator=(const CancelTarget&) = delete;
};

// A path the user typed, taken from the folder the user was in: the
// launcher starts the program in its own folder and says where it was.
std::string user_path(const std::string& path) {
    // Empty and absolute paths are returned unchanged. With QUILLON_CALLER_DIR set to /home/u,
    // "out/../rips" becomes "/home/u/rips".
    if (path.empty() || fs::path(path).is_absolute()) return path;
    if (const char* caller = std::getenv("QUILLON_CALLER_DIR"); caller && *caller)
        return (fs::path(caller) / path).lexically_normal().string();
    std::error_code ec;
    // If current_path fails it yields an empty path, so the result is just the normalised relative
    // path.
    return (fs::current_path(ec) / path).lexically_normal().string();
}

// Why no file can be made in `folder`, or "" when files can: a folder on a
// read-only file system or without write permission is said to be so.
std::string unwritable_reason(const std::string& folder) {
    // X_OK is asked for too, because making entries in a directory needs search permission as well
    // as write permission. errno is read straight after access() fails, before any other call can
    // change it.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
    switch (errno) {
        case EROFS: return "it is on a read-only file system";
        case EACCES: return "it is read-only for you (no write permission)";
        default: return std::strerror(errno);
    }
}

// Makes the folder a command writes into (with the folders above it) and
// checks that files can be made in it; false after a message.
bool prepare_output_folder(const std::string& folder, const std::string& what) {
    std::error_code ec;
    // The error from create_directories does not decide the result. An existing folder passes the
    // is_directory test, and ec's message is added to the failure only when it is set.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        fail_message("cannot make the " + what + " '" + folder + "'" + (ec ? ": " + ec.message() : ""));
        return false;
    }
    if (const std::string why = unwritable_reason(folder); !why.empty()) {
        fail_message("cannot write into the " + what + " '" + folder + "': " + why);
        return false;
    }
    return true;
}

// --- the drives -------------------------------------------------------------------

std::string drive_name(int index) {
    // Drives are numbered from 1 for the user, so index 2 prints "drive 3", followed by the vendor
    // and product in parentheses when the drive identifies itself.
    const DriveEntry& entry = drive_table().drives[static_cast<size_t>(index)];
    std::string name = "drive " + std::to_string(index + 1);
    if (const std::optional<DriveIdentity> id = identify_drive(entry.address)) {
        name += " (" + id->vendor;
        if (!id->product.empty()) name += " " + id->product;
        name += ")";
    }
    return name;
}

// What a command needs in the drive it works on.
enum class Need { audio_disc, blank_disc, rewritable_disc };

const char* need_text(Need need) {
    switch (need) {
        case Need::audio_disc: return "an audio CD";
        case Need::blank_disc: return "a blank CD-R or CD-RW";
        case Need::rewritable_disc: return "a CD-RW";
    }
    return "";
}

// Control bit 4 marks a data track, as the toc listing prints it. A disc with only data tracks
// therefore has no audio track.
bool has_audio_track(const TrackTable& table) {
    for (int i = 0; i < table.count(); ++i)
        if ((table.track(i).control & 4) == 0) return true;
    return false;
}

// Reads the table of contents of `address` into the track table.
bool load_disc(TerminalDisc& disc, const DriveAddress& address) {
    // Clearing the table, the disc id and the fields first means a failed read never leaves an
    // earlier disc's tracks behind. Every caller (suits, disc_kind) gets this side effect.
    track_table().clear();
    cddb_clear_disc_id();
    disc.reset_fields();
    return read_toc(disc, address) && has_audio_track(track_table());
}

// `written_only`: a rewritable disc must hold something, so that a drive
// whose CD-RW has data is chosen before one whose CD-RW is already blank.
bool suits(TerminalDisc& disc, const DriveAddress& address, Need need, bool written_only = false) {
    switch (need) {
        // For an audio need, the check itself loads the TOC. When choose_drive returns straight
        // after it, the track table holds the chosen drive's disc, which toc, lookup, rip and
        // image rely on.
        case Need::audio_disc: return load_disc(disc, address);
        case Need::blank_disc: {
            const burn::DiscClass c = burn::read_disc_status(address);
            return c == burn::DiscClass::blank_cdr || c == burn::DiscClass::blank_cdrw;
        }
        case Need::rewritable_disc: {
            const burn::DiscClass c = burn::read_disc_status(address);
            // written_only drops a blank CD-RW, which is what pass 0 of choose_drive needs.
            return c == burn::DiscClass::written_cdrw || (!written_only && c == burn::DiscClass::blank_cdrw);
        }
    }
    return false;
}

// The drive of the command: --drive N, or the first drive that holds what
// the command needs and that no other program uses. Locks it. -1 after a
// message.
int choose_drive(const CommandLine& line, TerminalDisc& disc, Need need, DriveLock& lock) {
    const int count = drive_table().count();
    if (count == 0) {
        fail_message("no CD drive found");
        return -1;
    }
    // An explicit --drive is used or refused and is never replaced by another drive. The lock is
    // taken before the disc is read, so a drive another program uses is not touched.
    if (line.drive) {
        const int index = *line.drive - 1;
        if (index >= count) {
            fail_message("there is no drive " + std::to_string(*line.drive) + ": " + std::to_string(count) +
                         (count == 1 ? " drive was" : " drives were") + " found (see 'quillon drives')");
            return -1;
        }
        std::string owner;
        if (!lock.take(drive_table().drives[static_cast<size_t>(index)].address, owner)) {
            fail_message(drive_name(index) + " is in use by another program" +
                         (owner.empty() ? std::string() : " (process " + owner + ")") +
                         "; try again once it has finished");
            return -1;
        }
        const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;
        if (!suits(disc, address, need)) {
            // The drive is called empty only when the disc status is unknown and the unit is not
            // ready. Otherwise the message says what the drive does not hold.
            const bool empty = burn::read_disc_status(address) == burn::DiscClass::unknown && !test_unit_ready(address);
            fail_message(drive_name(index) + (empty ? ": there is no disc in the drive"
                                                    : std::string(" does not hold ") + need_text(need)));
            return -1;
        }
        return index;
    }
    std::string busy;
    // Only erase runs pass 0, which accepts written CD-RWs alone; pass 1 accepts blank ones too.
    // With a blank CD-RW in drive 1 and a written one in drive 2, erase picks drive 2. Other needs
    // start at pass 1.
    for (int pass = need == Need::rewritable_disc ? 0 : 1; pass < 2; ++pass) {
        for (int index = 0; index < count; ++index) {
            std::string owner;
            const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;
            if (!lock.take(address, owner)) {
                // Only the last busy drive is kept for the message.
                busy = drive_name(index);
                continue;
            }
            if (suits(disc, address, need, pass == 0)) return index;
            // The lock is released before the next drive is tried, so at most the returned drive
            // stays locked.
            lock.release();
        }
    }
    fail_message(std::string("no drive holds ") + need_text(need) +
                 (busy.empty() ? std::string() : " (" + busy + " is in use by another program)"));
    return -1;
}

// The paths, settings and language the window starts with, then the drives.
bool start_drive_layer(TerminalDisc& disc) {
    set_app_folder(get_app_folder());
    make_app_paths();
    remove_stale_temporary_files();
    create_app_folders();
    load_language_table();
    load_output_settings();
    load_auto_lookup();
    // Only aspi_initialise decides the result; the earlier steps report nothing here.
    return aspi_initialise(disc);
}

const char* disc_kind(const DriveAddress& address, TerminalDisc& disc) {
    // The audio check comes first, so a written CD-RW holding audio is called "audio CD-RW" rather
    // than "written CD-RW". The last fallback uses unit readiness to tell an unknown disc from no
    // disc.
    if (load_disc(disc, address))
        return burn::read_disc_status(address) == burn::DiscClass::written_cdrw ? "audio CD-RW" : "audio CD";
    if (burn::is_dvd_medium(address)) return "DVD";
    switch (burn::read_disc_status(address)) {
        case burn::DiscClass::blank_cdr: return "blank CD-R";
        case burn::DiscClass::blank_cdrw: return "blank CD-RW";
        case burn::DiscClass::written_cdr: return "written CD-R";
        case burn::DiscClass::written_cdrw: return "written CD-RW";
        case burn::DiscClass::unknown: break;
    }
    return test_unit_ready(address) ? "disc" : "no disc";
}

// --- the commands ---------------------------------------------------------------

int command_drives(TerminalDisc& disc) {
    for (int i = 0; i < drive_table().count(); ++i) {
        const DriveAddress address = drive_table().drives[static_cast<size_t>(i)].address;
        const std::optional<DriveIdentity> id = identify_drive(address);
        // A drive counts as a writer when it reports a maximum write speed above zero.
        const bool writer = burn::read_max_write_speed(address) > 0;
        // Each row is tab-separated: number, host adapter:target:lun, vendor, product, writer or
        // reader, and disc kind. "?" is printed when the drive gives no identity.
        std::cout << i + 1 << "\t" << int(address.host_adapter) << ":" << int(address.target) << ":"
                  << int(address.lun) << "\t" << (id ? id->vendor : std::string("?")) << "\t"
                  << (id ? id->product : std::string("?")) << "\t" << (writer ? "writer" : "reader") << "\t"
                  << disc_kind(address, disc) << "\n";
    }
    // disc_kind loaded each drive's TOC into the shared table, so the table is emptied afterwards.
    track_table().clear();
    // With no drives the loop prints nothing and the command fails.
    if (drive_table().count() == 0) {
        fail_message("no CD drive found");
        return kFailed;
    }
    return kOk;
}

std::string start_text(const TrackEntry& t) {
    char buf[16];
    // Minute 2, second 5, frame 7 print as "02:05.07".
    std::snprintf(buf, sizeof buf, "%02d:%02d.%02d", t.start_minute, t.start_second, t.start_frame);
    return buf;
}

// What the disc says about itself besides its tracks: the catalogue number,
// the CD-Text of the disc, and per track its pre-gap (INDEX 00 before INDEX
// 01), further index points, ISRC and CD-Text. Only what the disc has.
void print_disc_description(const DriveAddress& address, const TrackTable& table) {
    const int count = table.count();
    std::vector<int> starts;
    // The track starts lose kLeadInFrames before going to find_index_points, and the pre-gaps and
    // index offsets below are measured on that same scale.
    for (int i = 0; i < count; ++i) starts.push_back(table.track(i).start - kLeadInFrames);
    const IndexSearch indexes = find_index_points(address, starts, table.leadout - kLeadInFrames);
    const DiscIdentity id = read_disc_identity(address, count);
    if (!id.catalog.empty()) std::cout << "Catalogue number: " << id.catalog << "\n";
    auto text_of = [&id](size_t n) {
        std::string text;
        // Entry 0 of each CD-Text list is the disc itself, so track n uses entry n + 1. Title,
        // performer and songwriter are joined with " / ".
        if (n < id.text.title.size() && !id.text.title[n].empty()) text = id.text.title[n];
        if (n < id.text.performer.size() && !id.text.performer[n].empty())
            text += (text.empty() ? "" : " / ") + id.text.performer[n];
        if (n < id.text.songwriter.size() && !id.text.songwriter[n].empty())
            text += (text.empty() ? "" : " / ") + id.text.songwriter[n];
        // Control characters become spaces, so a CD-Text value cannot break the printed line.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        return text;
    };
    if (const std::string album = text_of(0); !album.empty()) std::cout << "CD-Text: " << album << "\n";
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const size_t n = static_cast<size_t>(i);
        std::string pregap, more;
        if (n < indexes.tracks.size()) {
            const TrackIndexes& found = indexes.tracks[n];
            // A pre-gap is shown only when an INDEX 00 was found (non-negative) before the track
            // start. Its length is the difference between the two.
            if (found.index0 >= 0 && found.index0 < starts[n])
                pregap = frames_to_length_text(starts[n] - found.index0);
            // Further index points are numbered from 2 and given relative to the track start. A
            // point 750 frames in prints as "index 2 at " followed by frames_to_length_text(750).
            for (size_t k = 0; k < found.more.size(); ++k)
                more += (more.empty() ? "" : ", ") + std::string("index ") + std::to_string(k + 2) + " at " +
                        frames_to_length_text(found.more[k] - starts[n]);
        }
        const std::string isrc = n < id.isrc.size() ? id.isrc[n] : std::string();
        const std::string text = text_of(n + 1);
        // Tracks with nothing to add get no row, and the header is printed only when at least one
        // row exists.
        if (pregap.empty() && more.empty() && isrc.empty() && text.empty()) continue;
        char line[64];
        // The fixed widths line the columns up under the header. Trailing spaces left by an empty
        // CD-Text are trimmed below.
        std::snprintf(line, sizeof line, "%5d  %-8s  %-12s  ", table.track(i).number, pregap.c_str(), isrc.c_str());
        std::string row = line + text;
        if (!more.empty()) row += (text.empty() ? "" : "  ") + std::string("(") + more + ")";
        while (!row.empty() && row.back() == ' ') row.pop_back();
        lines.push_back(row);
    }
    if (!lines.empty()) {
        std::cout << "Track  Pre-gap   ISRC          CD-Text\n";
        for (const std::string& row : lines) std::cout << row << "\n";
    }
}

int command_toc(TerminalDisc& disc, int drive) {
    const TrackTable& table = track_table();
    std::cout << "Drive " << drive + 1 << ": " << drive_table().drives[static_cast<size_t>(drive)].text << "\n";
    std::cout << "Track  Start     Length    Type\n";
    for (int i = 0; i < table.count(); ++i) {
        const TrackEntry& t = table.track(i);
        char line[96];
        std::snprintf(line, sizeof line, "%5d  %s  %s  %s%s\n", t.number, start_text(t).c_str(), t.length_text.c_str(),
                      (t.control & 4) ? "data" : "audio", (t.control & 1) ? ", pre-emphasis" : "");
        std::cout << line;
    }
    // track(0) exists because choose_drive accepted the drive only after load_disc found an audio
    // track.
    std::cout << "Total time: " << frames_to_length_text(table.leadout - table.track(0).start) << "\n";
    const DiscIds ids = accuraterip_ids(table);
    char text[96];
    std::snprintf(text, sizeof text, "CDDB disc id: %s\n", cddb_disc_query(table).disc_id.c_str());
    std::cout << text;
    // The AccurateRip id prints the audio track count in three digits and the other three values
    // as eight hex digits each.
    std::snprintf(text, sizeof text, "AccurateRip disc id: %03d-%08x-%08x-%08x\n", ids.audio_tracks, ids.id1, ids.id2,
                  ids.cddb);
    std::cout << text;
    if (const std::string mb = musicbrainz_disc_id(table); !mb.empty()) std::cout << "MusicBrainz disc id: " << mb << "\n";
    (void)disc;
    print_disc_description(drive_table().drives[static_cast<size_t>(drive)].address, table);
    return kOk;
}

// The titles (cli_titles.cpp), with Ctrl+C cancelling the lookup.
int command_lookup(const CommandLine& line, TerminalDisc& disc, int drive) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the lookup, and CancelTarget publishes it for the call, so the first
    // Ctrl+C cancels the network request.
    CancelTarget cancel_target(*cancel);
    return lookup_titles(line, disc, drive, cancel) ? kOk : kFailed;
}

int command_rip(const CommandLine& line, TerminalDisc& disc, int drive) {
    TrackTable& tracks = track_table();
    // Track numbers count from 1 and are checked against the disc before any title lookup starts.
    for (int n : line.tracks) {
        if (n > tracks.count()) {
            fail_message("the disc has no track " + std::to_string(n) + " (it has " + std::to_string(tracks.count()) +
                         ")");
            return kFailed;
        }
    }
    {
        // The block ends the CancelTarget before the rip, so the rip's StopTarget is the only flag
        // published while it reads.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        CancelTarget cancel_target(*cancel);
        if (!prepare_rip_titles(line, disc, drive, cancel)) return kFailed;
    }
    for (int i = 0; i < tracks.count(); ++i) {
        // With no tracks given, every track is wanted. Data tracks are never selected, so asking
        // for tracks 2 and 5 when 5 is data selects only 2.
        bool wanted = line.tracks.empty();
        for (int n : line.tracks) wanted = wanted || n == i + 1;
        tracks.track(i).selected = (wanted && (tracks.track(i).control & 4) == 0) ? 1 : 0;
    }
    if (!any_track_marked(tracks)) {
        fail_message("no audio track to rip");
        return kFailed;
    }
    const std::string choice = load_compression_settings();
    // The saved compression choice gives the format. --format overrides it only for the five names
    // tested below, and any other value leaves the saved format.
    RipFormat format = rip_format_for_choice(choice);
    if (line.format == "wav") format = RipFormat::wav;
    if (line.format == "mp3") format = RipFormat::mp3;
    if (line.format == "ogg") format = RipFormat::ogg;
    if (line.format == "flac") format = RipFormat::flac;
    if (line.format == "opus") format = RipFormat::opus;

    std::atomic<uint8_t> stop{0};
    RipJobContext ctx;
    ctx.tracks = &tracks;
    ctx.drives = &drive_table();
    ctx.stop_flag = &stop;
    ctx.window = &disc;
    ctx.naming_pattern = naming_pattern();
    ctx.subfolders = subfolder_option();
    ctx.services = default_rip_services();
    // The output folder is checked before any track is read. An explicit folder gets a trailing
    // slash and is captured by value in the lambda.
    if (!line.output.empty()) {
        const std::string folder = user_path(line.output);
        if (!prepare_output_folder(folder, "output folder")) return kFailed;
        std::string with_slash = folder;
        if (!with_slash.ends_with('/')) with_slash += '/';
        ctx.services.output_folder = [with_slash] { return with_slash; };
    } else if (ctx.services.output_folder) {
        // The configured folder: said before any track is read, rather than
        // as a file that cannot be made in a subfolder that could not be.
        const std::string folder = ctx.services.output_folder();
        if (!folder.empty() && !prepare_output_folder(folder, "output folder")) return kFailed;
    }
    if (line.secure) {
        // --secure keeps the drive's own read options and adds secure reading, with C2 pointers
        // only when the drive reports them.
        ctx.services.read_options = [](const DriveAddress& address) {
            AudioReadOptions options = drive_audio_read_options(address);
            options.secure = true;
            options.use_c2 = reports_c2_pointers(address);
            return options;
        };
    }
    disc.set_current_drive(drive);
    disc.begin_rip();
    {
        StopTarget target(stop);
        switch (format) {
            case RipFormat::wav: ctx.mp3_output = false; rip_wav_mp3_thread(ctx); break;
            case RipFormat::mp3: ctx.mp3_output = true; rip_wav_mp3_thread(ctx); break;
            case RipFormat::ogg: rip_ogg_thread(ctx); break;
            case RipFormat::flac: rip_flac_thread(ctx); break;
            case RipFormat::opus: rip_opus_thread(ctx); break;
        }
    }
    disc.end_progress();
    int left = 0;
    // Tracks still marked 1 after the job are the ones it did not finish.
    for (int i = 0; i < tracks.count(); ++i) left += tracks.track(i).selected.load() == 1 ? 1 : 0;
    // A stop is reported before other failures, then unripped tracks or an error, and damaged
    // tracks last. A run can therefore end with only one of these messages.
    if (stop.load()) {
        fail_message("stopped: " + std::to_string(left) + " track" + (left == 1 ? "" : "s") +
                     " not ripped (their files were removed)");
        return kFailed;
    }
    if (left > 0 || disc.had_error()) {
        const std::string why = disc.last_error();
        fail_message(std::to_string(left) + " track" + (left == 1 ? "" : "s") + " not ripped" +
                     (why.empty() ? std::string() : ": " + why));
        return kFailed;
    }
    // Damaged tracks are written whole; the rip log places their bad sectors.
    if (const std::vector<int> damaged = disc.damaged_tracks(); !damaged.empty()) {
        std::string numbers;
        for (const int n : damaged) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
        fail_message(std::string(damaged.size() == 1 ? "track " : "tracks ") + numbers +
                     (damaged.size() == 1 ? " has" : " have") +
                     " unrecoverable sectors (written whole; the rip log lists them)");
        return kFailed;
    }
    return kOk;
}

// The tags of a FLAC image: the album's fields as a track rip takes them
// (the titles the last lookup found, else CD-Text; the release's ids and
// cover), the compression level of the FLAC settings.
bool prepare_flac_image(const CommandLine& line, TerminalDisc& disc, int drive, burn::ImageJob& job) {
    {
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        CancelTarget cancel_target(*cancel);
        if (!prepare_rip_titles(line, disc, drive, cancel)) return false;
    }
    load_compression_settings();
    job.flac_level = effective_compression_settings(compression_settings()).flac.compression;
    const TrackTable& table = track_table();
    RipTrack first;
    first.index = 0;
    first.number = 1;
    for (int i = 0; i < table.count(); ++i) {
        // track_total becomes the number of the last audio track. For audio tracks 1–10 followed
        // by data track 11 it is 10.
        if ((table.track(i).control & 4) == 0) first.track_total = i + 1;
    }
    // The record for track 1 serves only to read the album-level fields that album_tags keeps.
    first.disc = std::make_shared<const DiscTags>(disc.disc_tags());
    job.flac_tags = burn::album_tags(read_track_fields(disc, first));
    return true;
}

int command_image(const CommandLine& line, TerminalDisc& disc, int drive) {
    const TrackTable& table = track_table();
    burn::ImageJob job;
    job.address = drive_table().drives[static_cast<size_t>(drive)].address;
    job.chosen_path = user_path(line.file);
    // The path alone decides between a FLAC image and the other kind, and with it the image and
    // cue names.
    const bool flac = burn::is_flac_image_path(job.chosen_path);
    const burn::ImageNames names =
        flac ? burn::flac_image_names(job.chosen_path) : burn::image_names(job.chosen_path);
    // A path with no folder part is written into ".", which is checked like any other folder.
    if (!prepare_output_folder(names.folder.empty() ? std::string(".") : names.folder, "image folder"))
        return kFailed;
    if (flac && !prepare_flac_image(line, disc, drive, job)) return kFailed;
    job.tracks = burn::image_tracks(table);
    const TrackEntry& last = table.track(table.count() - 1);
    // The image covers up to the end of the last track, less the lead-in. The table has at least
    // one track, as choose_drive made sure.
    job.sector_total = last.start + last.length - kLeadInFrames;
    job.read_options = [](const DriveAddress& address) { return drive_audio_read_options(address); };
    auto cancel = std::make_shared<std::atomic<uint8_t>>(0);
    job.cancel = cancel;
    auto window = std::make_shared<TerminalImageWindow>();
    job.window = window;
    burn::ImageOutcome outcome;
    {
        StopTarget target(*cancel);
        outcome = burn::run_image_job(job);
    }
    window->end_progress();
    switch (outcome) {
        case burn::ImageOutcome::done:
            std::cerr << "Image written: " << names.image_path << " (cue file " << names.cue_path << ")\n";
            return kOk;
        case burn::ImageOutcome::cancelled: fail_message("stopped: no image was written"); return kFailed;
        case burn::ImageOutcome::failed: break;
    }
    fail_message("the image '" + job.chosen_path + "' was not written: " + window->error());
    return kFailed;
}

int command_burn(const CommandLine& line, int drive) {
    // Without --speed the speed text is "Maximum".
    TerminalBurner window(user_path(line.file), drive, line.test_write,
                          line.speed ? std::to_string(*line.speed) : std::string("Maximum"));
    // Audio files get a gap of --gap seconds times kFramesPerSecond, else the default pause. A cue
    // file carries its own layout and skips this step.
    if (!burn_names_cue_file(line)) {
        std::vector<std::string> files;
        for (const std::string& f : line.files) files.push_back(user_path(f));
        window.set_audio_files(files, line.gap ? *line.gap * kFramesPerSecond : burn::kDefaultPauseFrames);
    }
    burn::BurnerState state;
    burn::analyse_burn_source(window, state);
    if (!state.valid || !window.burn_enabled()) {
        // The reason is the first error the analysis gave (the cue file's,
        // else the disc's), not the last line it wrote.
        const std::string why = window.first_error();
        // A single file or a cue file is named by its path. Several audio files are named by their
        // count.
        const std::string what = window.audio_files().empty() || line.files.size() == 1
                                     ? "'" + user_path(line.file) + "'"
                                     : std::to_string(line.files.size()) + " audio files";
        fail_message("cannot burn " + what + " on " + drive_name(drive) + (why.empty() ? std::string() : ": " + why));
        return kFailed;
    }
    // A requested speed the drive does not offer for this disc fails before any writing starts,
    // and the message lists the choices.
    if (line.speed && !window.speed_offered()) {
        fail_message(drive_name(drive) + " offers no speed " + std::to_string(*line.speed) + " for this disc (" +
                     window.speed_choices() + ")");
        return kFailed;
    }
    burn::BurnOutcome outcome;
    {
        StopTarget target(state.cancel);
        outcome = burn::burn_thread(window, state, drive_table().drives[static_cast<size_t>(drive)].address);
    }
    window.end_progress();
    switch (outcome) {
        case burn::BurnOutcome::completed: return kOk;
        case burn::BurnOutcome::cancelled: fail_message("the burn was stopped"); return kFailed;
        case burn::BurnOutcome::early_end:
        case burn::BurnOutcome::failed: break;
    }
    fail_message("the burn failed" + (window.last_message().empty() ? std::string() : ": " + window.last_message()));
    return kFailed;
}

int command_erase(const CommandLine& line, int drive) {
    const DriveAddress address = drive_table().drives[static_cast<size_t>(drive)].address;
    // --full erases the whole disc; otherwise the minimal blanking is used.
    const ScsiResult result =
        blank_disc(address, line.full ? mmc::BlankingType::whole_disc : mmc::BlankingType::minimal);
    if (!result.ok()) {
        erase_pending() = 0;
        fail_message(drive_name(drive) + " did not erase: " + burn::blank_refusal_text(result));
        return kFailed;
    }
    // BLANK returns at once; the drive says it is ready once the disc is
    // erased. Erasing cannot be stopped half-way, so Ctrl+C only ends waiting.
    const bool tty = ::isatty(2) != 0;
    const auto started = std::chrono::steady_clock::now();
    int shown = -1;
    // The drive is polled every 250 ms. On a terminal the line is redrawn each second with a
    // carriage return and clear-line; elsewhere a line is printed every 10 s (0, 10, 20 s…).
    while (!test_unit_ready(address)) {
        const int seconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
        if (seconds != shown && (tty || seconds % 10 == 0)) {
            std::cerr << (tty ? "\r\033[K" : "") << "Erasing (" << (line.full ? "full" : "quick") << "): " << seconds
                      << " s" << (tty ? "" : "\n") << std::flush;
            shown = seconds;
        }
        // No flag is published here, so g_interrupted is the only sign of Ctrl+C. The loop stops
        // only its own waiting.
        if (g_interrupted.load()) {
            fail_message("stopped waiting; the drive goes on erasing the disc");
            return kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    erase_pending() = 0;
    if (tty && shown >= 0) std::cerr << "\r\033[K";
    std::cerr << "Disc erased in " << drive_name(drive) << "\n";
    return kOk;
}

int run_command_on_drive(const CommandLine& line) {
    TerminalDisc disc;
    if (!start_drive_layer(disc)) {
        fail_message("the drive access cannot start: " + aspi_status_text());
        return kFailed;
    }
    // drives needs no disc, lock or drive choice.
    if (line.command == "drives") return command_drives(disc);

    DriveLock lock;
    Need need = Need::audio_disc;
    if (line.command == "burn") need = Need::blank_disc;
    if (line.command == "erase") need = Need::rewritable_disc;
    // Unreadable input files fail before any drive is locked or read.
    if (line.command == "burn") {
        // A missing cue or audio file is said before any drive is looked at.
        const bool cue = burn_names_cue_file(line);
        for (const std::string& f : line.files) {
            const std::string path = user_path(f);
            if (::access(path.c_str(), R_OK) != 0) {
                fail_message(std::string("cannot open the ") + (cue ? "cue file" : "file") + " '" + path +
                             "': " + std::strerror(errno));
                return kFailed;
            }
        }
    }
    const int drive = choose_drive(line, disc, need, lock);
    if (drive < 0) return kFailed;
    disc.set_current_drive(drive);
    // The drive stays locked until the command returns, because `lock` lives for the whole
    // function.
    if (line.command == "toc") return command_toc(disc, drive);
    if (line.command == "lookup") return command_lookup(line, disc, drive);
    if (line.command == "rip") return command_rip(line, disc, drive);
    if (line.command == "image") return command_image(line, disc, drive);
    if (line.command == "burn") return command_burn(line, drive);
    if (line.command == "erase") return command_erase(line, drive);
    fail_message("unknown command '" + line.command + "'");
    return kUsageExitStatus;
}

}  // namespace

int run_command(const CommandLine& line) {
    // The handler is installed before any work, so Ctrl+C during drive discovery is already
    // recorded.
    install_interrupt_handler();
    const int status = run_command_on_drive(line);
    // Stopped by Ctrl+C (or a termination request): the status a shell gives
    // a program that signal ended, as terminal programs do.
    if (const int signal_number = g_interrupted.load(); signal_number != 0 && status != kOk)
        return 128 + signal_number;
    return status;
}

}  // namespace quillon
