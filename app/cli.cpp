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
#include "app/drive_lock.h"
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
#include "drive/discovery.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "drive/track_reader.h"
#include "musicbrainz/disc_id.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"
#include "rip/compression_settings.h"
#include "rip/read_options.h"
#include "rip/rip_job.h"
#include "verify/accuraterip.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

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
std::atomic<uint8_t> g_interrupted{0};

extern "C" void on_interrupt(int) {
    if (g_interrupted.exchange(1) != 0) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    if (std::atomic<uint8_t>* target = g_stop_target.load()) target->store(1);
    if (std::atomic<bool>* target = g_cancel_target.load()) target->store(true);
    constexpr char kText[] = "\nquillon: stopping (Ctrl+C again ends at once)\n";
    [[maybe_unused]] const ssize_t n = ::write(2, kText, sizeof kText - 1);
}

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The job's stop flag for the time of the job.
class StopTarget {
public:
    explicit StopTarget(std::atomic<uint8_t>& flag) {
        g_stop_target.store(&flag);
        if (g_interrupted.load()) flag.store(1);
    }
    ~StopTarget() { g_stop_target.store(nullptr); }
    StopTarget(const StopTarget&) = delete;
    StopTarget& operator=(const StopTarget&) = delete;
};

// A lookup's cancel flag for the time of the lookup.
class CancelTarget {
public:
    explicit CancelTarget(std::atomic<bool>& flag) {
        g_cancel_target.store(&flag);
        if (g_interrupted.load()) flag.store(true);
    }
    ~CancelTarget() { g_cancel_target.store(nullptr); }
    CancelTarget(const CancelTarget&) = delete;
    CancelTarget& operator=(const CancelTarget&) = delete;
};

void fail_message(const std::string& text) { std::cerr << "quillon: " << text << "\n"; }

// A path the user typed, taken from the folder the user was in: the
// launcher starts the program in its own folder and says where it was.
std::string user_path(const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute()) return path;
    if (const char* caller = std::getenv("QUILLON_CALLER_DIR"); caller && *caller)
        return (fs::path(caller) / path).lexically_normal().string();
    std::error_code ec;
    return (fs::current_path(ec) / path).lexically_normal().string();
}

// --- the drives -------------------------------------------------------------------

std::string drive_name(int index) {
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

bool has_audio_track(const TrackTable& table) {
    for (int i = 0; i < table.count(); ++i)
        if ((table.track(i).control & 4) == 0) return true;
    return false;
}

// Reads the table of contents of `address` into the track table.
bool load_disc(TerminalDisc& disc, const DriveAddress& address) {
    track_table().clear();
    cddb_clear_disc_id();
    disc.reset_fields();
    return read_toc(disc, address) && has_audio_track(track_table());
}

// `written_only`: a rewritable disc must hold something, so that a drive
// whose CD-RW has data is chosen before one whose CD-RW is already blank.
bool suits(TerminalDisc& disc, const DriveAddress& address, Need need, bool written_only = false) {
    switch (need) {
        case Need::audio_disc: return load_disc(disc, address);
        case Need::blank_disc: {
            const burn::DiscClass c = burn::read_disc_status(address);
            return c == burn::DiscClass::blank_cdr || c == burn::DiscClass::blank_cdrw;
        }
        case Need::rewritable_disc: {
            const burn::DiscClass c = burn::read_disc_status(address);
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
            const bool empty = burn::read_disc_status(address) == burn::DiscClass::unknown && !test_unit_ready(address);
            fail_message(drive_name(index) + (empty ? ": there is no disc in the drive"
                                                    : std::string(" does not hold ") + need_text(need)));
            return -1;
        }
        return index;
    }
    std::string busy;
    for (int pass = need == Need::rewritable_disc ? 0 : 1; pass < 2; ++pass) {
        for (int index = 0; index < count; ++index) {
            std::string owner;
            const DriveAddress address = drive_table().drives[static_cast<size_t>(index)].address;
            if (!lock.take(address, owner)) {
                busy = drive_name(index);
                continue;
            }
            if (suits(disc, address, need, pass == 0)) return index;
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
    return aspi_initialise(disc);
}

const char* disc_kind(const DriveAddress& address, TerminalDisc& disc) {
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
        const bool writer = burn::read_max_write_speed(address) > 0;
        std::cout << i + 1 << "\t" << int(address.host_adapter) << ":" << int(address.target) << ":"
                  << int(address.lun) << "\t" << (id ? id->vendor : std::string("?")) << "\t"
                  << (id ? id->product : std::string("?")) << "\t" << (writer ? "writer" : "reader") << "\t"
                  << disc_kind(address, disc) << "\n";
    }
    track_table().clear();
    if (drive_table().count() == 0) {
        fail_message("no CD drive found");
        return kFailed;
    }
    return kOk;
}

std::string start_text(const TrackEntry& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d.%02d", t.start_minute, t.start_second, t.start_frame);
    return buf;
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
    std::cout << "Total time: " << frames_to_length_text(table.leadout - table.track(0).start) << "\n";
    const DiscIds ids = accuraterip_ids(table);
    char text[96];
    std::snprintf(text, sizeof text, "CDDB disc id: %s\n", cddb_disc_query(table).disc_id.c_str());
    std::cout << text;
    std::snprintf(text, sizeof text, "AccurateRip disc id: %03d-%08x-%08x-%08x\n", ids.audio_tracks, ids.id1, ids.id2,
                  ids.cddb);
    std::cout << text;
    if (const std::string mb = musicbrainz_disc_id(table); !mb.empty()) std::cout << "MusicBrainz disc id: " << mb << "\n";
    (void)disc;
    return kOk;
}

void print_fields(const TerminalDisc& disc) {
    const DiscFieldsCopy fields = disc.fields();
    std::cout << "Artist: " << fields.artist << "\nAlbum: " << fields.album << "\nYear: " << fields.year
              << "\nGenre: " << fields.genre.value_or("") << "\n";
    for (int i = 0; i < track_table().count(); ++i) {
        const TrackEntry& t = track_table().track(i);
        std::cout << t.number << "\t" << t.title;
        if (!t.artist.empty()) std::cout << "\t" << t.artist;
        std::cout << "\n";
    }
}

// --- titles: MusicBrainz, CDDB, CD-Text ---------------------------------------------

// A server's text as one line of a terminal: control characters (an escape
// sequence, a line break, a tab of the tab-separated output) become blanks.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// "Artist / Title (date, country, format, disc n of m)".
std::string release_text(const MusicBrainzRelease& r) {
    std::vector<std::string> about;
    if (!r.date.empty()) about.push_back(r.date);
    if (!r.country.empty()) about.push_back(r.country);
    if (!r.format.empty()) about.push_back(r.format);
    if (r.disc_count > 1) about.push_back("disc " + std::to_string(r.disc_number) + " of " + std::to_string(r.disc_count));
    std::string text = r.artist + " / " + r.title;
    for (size_t i = 0; i < about.size(); ++i) text += (i == 0 ? " (" : ", ") + about[i];
    if (!about.empty()) text += ")";
    return printable(text);
}

// What a worker of the window gets for the loaded disc: the terminal as its
// window, the caches, the drive to read the disc's own data from.
DiscWork disc_work(TerminalDisc& disc, int drive, const std::atomic<bool>* cancel) {
    DiscWork work;
    work.window = disc.cddb_window();
    work.generation = musicbrainz_generation();
    const CddbPaths paths = cddb_paths();
    work.cache_folder = musicbrainz_cache_folder(paths.cddb_folder);
    if (const size_t slash = paths.answer_path.rfind('/'); slash != std::string::npos)
        work.work_folder = paths.answer_path.substr(0, slash);
    const DriveAddress address = drive_table().drives[static_cast<size_t>(drive)].address;
    const int tracks = track_table().count();
    work.read_identity = [address, tracks] { return read_disc_identity(address, tracks); };
    work.cancel = cancel;
    return work;
}

// The releases MusicBrainz gave for the loaded disc, as stored.
std::vector<MusicBrainzRelease> stored_releases(const DiscWork& work) {
    std::optional<CachedReleases> cached = musicbrainz_cache_read(work.cache_folder, musicbrainz_loaded_disc_id());
    return cached ? std::move(cached->releases) : std::vector<MusicBrainzRelease>{};
}

std::string release_count_text(size_t count) {
    return std::to_string(count) + (count == 1 ? " release" : " releases");
}

// --release N: there is no such release among `count`.
void no_such_release(int wanted, size_t count) {
    if (count == 0) {
        fail_message("there is no release " + std::to_string(wanted) + ": MusicBrainz has no release of this disc");
        return;
    }
    fail_message("there is no release " + std::to_string(wanted) + ": MusicBrainz lists " +
                 release_count_text(count) + " for this disc (see 'quillon lookup')");
}

// --release N among the stored releases: remembered as the choice (as the
// window's release dialog does) and shown. False after a message.
bool choose_stored_release(const DiscWork& work, int wanted, std::vector<MusicBrainzRelease>& releases,
                           TerminalDisc& disc) {
    if (static_cast<size_t>(wanted) > releases.size()) {
        no_such_release(wanted, releases.size());
        return false;
    }
    const std::string& id = releases[static_cast<size_t>(wanted - 1)].id;
    if (!musicbrainz_cache_store_choice(work.cache_folder, musicbrainz_loaded_disc_id(), id) ||
        !musicbrainz_show_cached(*disc.cddb_window(), work.cache_folder) || musicbrainz_disc_tags().musicbrainz_album_id != id) {
        fail_message("the choice of release " + std::to_string(wanted) + " cannot be stored in '" + work.cache_folder + "'");
        return false;
    }
    return true;
}

// Says on standard error which release the titles come from.
void say_release(const std::vector<MusicBrainzRelease>& releases) {
    const std::string chosen = musicbrainz_disc_tags().musicbrainz_album_id;
    for (size_t i = 0; i < releases.size(); ++i) {
        if (releases[i].id != chosen) continue;
        if (releases.size() == 1) {
            std::cerr << "Titles from MusicBrainz: " << release_text(releases[i]) << "\n";
        } else {
            std::cerr << "Titles from MusicBrainz release " << i + 1 << " of " << releases.size() << ": "
                      << release_text(releases[i]) << " (--release N takes another)\n";
        }
    }
}

// The releases on standard output, the chosen one marked with '*', with the
// numbers --release takes.
void print_releases(const std::vector<MusicBrainzRelease>& releases) {
    const std::string chosen = musicbrainz_disc_tags().musicbrainz_album_id;
    std::cout << "MusicBrainz " << release_count_text(releases.size()) << ":\n";
    for (size_t i = 0; i < releases.size(); ++i) {
        std::cout << (releases[i].id == chosen ? "* " : "  ") << i + 1 << "\t" << printable(releases[i].id) << "\t"
                  << release_text(releases[i]) << "\n";
    }
}

// The chosen release's front cover, when the Cover Art Archive had one.
void say_cover() {
    if (const DiscTags tags = musicbrainz_disc_tags(); tags.cover)
        std::cerr << "Front cover: " << tags.cover->mime << ", " << tags.cover->bytes.size() << " bytes\n";
}

void say_source(TitleSource source) {
    switch (source) {
        case TitleSource::cddb: std::cerr << "Titles from CDDB\n"; break;
        case TitleSource::cd_text: std::cerr << "Titles from the disc's CD-Text\n"; break;
        case TitleSource::musicbrainz:
        case TitleSource::none: break;
    }
}

// A status a source left while the next one was asked (a server without an
// answer), said once.
void say_status(TerminalDisc& disc) {
    const std::string status = disc.last_status();
    if (!status.empty()) std::cerr << "quillon: " << status << "\n";
    disc.cddb_window()->set_status_text("");
}

// The CDDB server, then the disc's CD-Text, after MusicBrainz had no
// answer. nullopt after a message.
std::optional<TitleSource> ask_cddb_then_cd_text(TerminalDisc& disc, const DiscWork& work, bool musicbrainz,
                                                 const std::shared_ptr<std::atomic<bool>>& cancel) {
    say_status(disc);  // why MusicBrainz had no answer
    LookupJob job;
    job.window = disc.cddb_window();
    job.paths = cddb_paths();
    job.query_text = cddb_query_text();
    job.cancel = cancel;
    job.limits = cddb_download_limits();
    job.request_gap = cddb_request_gap();
    const LookupOutcome outcome = cddb_lookup(job);
    musicbrainz_after_cddb(work, outcome);
    switch (outcome) {
        case LookupOutcome::shown: return TitleSource::cddb;
        case LookupOutcome::not_chosen:
        case LookupOutcome::cancelled: fail_message("the lookup was cancelled"); return std::nullopt;
        case LookupOutcome::no_match:
        case LookupOutcome::failed: break;
    }
    if (disc.record_shown()) {
        // The disc's own titles stand; the CDDB server's trouble is said.
        if (outcome == LookupOutcome::failed) say_status(disc);
        else std::cerr << "quillon: the CDDB server knows no disc " << cddb_disc_id() << "\n";
        return TitleSource::cd_text;
    }
    if (outcome == LookupOutcome::no_match) {
        fail_message(std::string(musicbrainz ? "neither MusicBrainz nor the CDDB server" : "the CDDB server") +
                     " knows this disc (CDDB " + cddb_disc_id() + "), and it has no CD-Text");
        return std::nullopt;
    }
    const std::string why = disc.last_status();
    fail_message("the lookup failed" + (why.empty() ? std::string() : ": " + why));
    return std::nullopt;
}

// The lookup over the network, as the window's: MusicBrainz (its cache,
// then the server), the CDDB server when it has no answer, the disc's
// CD-Text when neither has. `releases` gets what MusicBrainz listed.
// nullopt after a message.
std::optional<TitleSource> ask_the_sources(const CommandLine& line, TerminalDisc& disc, DiscWork& work,
                                           bool musicbrainz, std::vector<MusicBrainzRelease>& releases,
                                           const std::shared_ptr<std::atomic<bool>>& cancel) {
    // Several releases and none chosen before: the one --release names,
    // else the first (the release dialog's default).
    std::vector<MusicBrainzRelease> offered;
    work.choose_release = [&](const std::vector<MusicBrainzRelease>& list) -> std::optional<int> {
        offered = list;
        const size_t index = line.release ? static_cast<size_t>(*line.release - 1) : 0;
        if (index >= list.size()) return std::nullopt;
        return static_cast<int>(index);
    };
    std::cerr << "Looking up " << musicbrainz_loaded_disc_id() << " (CDDB " << cddb_disc_id() << ")...\n";
    const bool settled = musicbrainz_ask_first(work);
    if (cancel->load()) {
        fail_message("the lookup was cancelled");
        return std::nullopt;
    }
    releases = musicbrainz ? stored_releases(work) : std::vector<MusicBrainzRelease>{};
    if (releases.empty()) releases = offered;
    // The titles of no other source stand for the release asked for.
    if (line.release && static_cast<size_t>(*line.release) > releases.size()) {
        if (releases.empty()) say_status(disc);
        no_such_release(*line.release, releases.size());
        return std::nullopt;
    }
    if (!settled) return ask_cddb_then_cd_text(disc, work, musicbrainz, cancel);
    if (!disc.record_shown()) {
        fail_message("the lookup was cancelled");
        return std::nullopt;
    }
    say_status(disc);  // a cover that could not be fetched
    return TitleSource::musicbrainz;
}

// What the disc load showed (a stored CDDB record or MusicBrainz release),
// else the sources in the window's order; --release N chooses among the
// MusicBrainz releases. The titles on standard output, then the releases.
int command_lookup(const CommandLine& line, TerminalDisc& disc, int drive) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    CancelTarget cancel_target(*cancel);
    DiscWork work = disc_work(disc, drive, cancel.get());
    const bool musicbrainz = read_musicbrainz_settings().enabled;
    if (line.release && !musicbrainz) {
        fail_message("--release chooses a MusicBrainz release, and MusicBrainz is off (settings section MusicBrainz, "
                     "Enabled)");
        return kFailed;
    }
    TitleSource source = disc.loaded_source();
    std::vector<MusicBrainzRelease> releases = musicbrainz ? stored_releases(work) : std::vector<MusicBrainzRelease>{};
    if (line.release && !releases.empty()) {
        if (!choose_stored_release(work, *line.release, releases, disc)) return kFailed;
        source = TitleSource::musicbrainz;
    }
    if (source == TitleSource::none || (line.release && source != TitleSource::musicbrainz)) {
        const std::optional<TitleSource> asked = ask_the_sources(line, disc, work, musicbrainz, releases, cancel);
        if (!asked) return kFailed;
        source = *asked;
    }
    say_source(source);
    if (source == TitleSource::musicbrainz) say_release(releases);
    say_cover();
    print_fields(disc);
    if (!releases.empty()) print_releases(releases);
    return kOk;
}

// The titles of a rip: what the disc load showed (a stored CDDB record or
// MusicBrainz release, as the window shows them), --release N among the
// stored MusicBrainz releases, else the disc's CD-Text; no server is asked
// for titles. The disc's catalogue number and ISRCs are read, and the
// chosen release's front cover fetched when MusicBrainz/CoverArt is on, for
// the tags (RipWindow::disc_tags).
bool prepare_rip_titles(const CommandLine& line, TerminalDisc& disc, int drive) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    CancelTarget cancel_target(*cancel);
    DiscWork work = disc_work(disc, drive, cancel.get());
    TitleSource source = disc.loaded_source();
    std::vector<MusicBrainzRelease> releases;
    if (read_musicbrainz_settings().enabled) releases = stored_releases(work);
    if (line.release) {
        if (!read_musicbrainz_settings().enabled) {
            fail_message("--release chooses a MusicBrainz release, and MusicBrainz is off (settings section "
                         "MusicBrainz, Enabled)");
            return false;
        }
        if (releases.empty()) {
            fail_message("no MusicBrainz release of this disc is stored: 'quillon lookup' asks the server");
            return false;
        }
        if (!choose_stored_release(work, *line.release, releases, disc)) return false;
        source = TitleSource::musicbrainz;
    }
    musicbrainz_complete_disc(work);
    if (cancel->load()) return true;  // the rip itself stops at once
    if (!disc.record_shown()) {
        musicbrainz_after_cddb(work, LookupOutcome::no_match);
        if (disc.record_shown()) source = TitleSource::cd_text;
    }
    say_source(source);
    if (source == TitleSource::musicbrainz) say_release(releases);
    if (source == TitleSource::none) std::cerr << "No titles for this disc ('quillon lookup' asks the servers)\n";
    say_status(disc);  // a cover that could not be fetched
    say_cover();
    return true;
}

int command_rip(const CommandLine& line, TerminalDisc& disc, int drive) {
    TrackTable& tracks = track_table();
    for (int n : line.tracks) {
        if (n > tracks.count()) {
            fail_message("the disc has no track " + std::to_string(n) + " (it has " + std::to_string(tracks.count()) +
                         ")");
            return kFailed;
        }
    }
    if (!prepare_rip_titles(line, disc, drive)) return kFailed;
    for (int i = 0; i < tracks.count(); ++i) {
        bool wanted = line.tracks.empty();
        for (int n : line.tracks) wanted = wanted || n == i + 1;
        tracks.track(i).selected = (wanted && (tracks.track(i).control & 4) == 0) ? 1 : 0;
    }
    if (!any_track_marked(tracks)) {
        fail_message("no audio track to rip");
        return kFailed;
    }
    const std::string choice = load_compression_settings();
    RipFormat format = rip_format_for_choice(choice);
    if (line.format == "wav") format = RipFormat::wav;
    if (line.format == "mp3") format = RipFormat::mp3;
    if (line.format == "ogg") format = RipFormat::ogg;
    if (line.format == "flac") format = RipFormat::flac;

    std::atomic<uint8_t> stop{0};
    RipJobContext ctx;
    ctx.tracks = &tracks;
    ctx.drives = &drive_table();
    ctx.stop_flag = &stop;
    ctx.window = &disc;
    ctx.naming_pattern = naming_pattern();
    ctx.subfolders = subfolder_option();
    ctx.services = default_rip_services();
    if (!line.output.empty()) {
        const std::string folder = user_path(line.output);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder)) {
            fail_message("cannot make the output folder '" + folder + "'" + (ec ? ": " + ec.message() : ""));
            return kFailed;
        }
        std::string with_slash = folder;
        if (!with_slash.ends_with('/')) with_slash += '/';
        ctx.services.output_folder = [with_slash] { return with_slash; };
    }
    if (line.secure) {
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
        }
    }
    disc.end_progress();
    int left = 0;
    for (int i = 0; i < tracks.count(); ++i) left += tracks.track(i).selected.load() == 1 ? 1 : 0;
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
    return kOk;
}

int command_image(const CommandLine& line, int drive) {
    const TrackTable& table = track_table();
    burn::ImageJob job;
    job.address = drive_table().drives[static_cast<size_t>(drive)].address;
    job.chosen_path = user_path(line.file);
    job.tracks = burn::image_tracks(table);
    const TrackEntry& last = table.track(table.count() - 1);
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
        case burn::ImageOutcome::done: std::cerr << "Image written: " << job.chosen_path << "\n"; return kOk;
        case burn::ImageOutcome::cancelled: fail_message("stopped: no image was written"); return kFailed;
        case burn::ImageOutcome::failed: break;
    }
    fail_message("the image '" + job.chosen_path + "' was not written: " + window->error());
    return kFailed;
}

int command_burn(const CommandLine& line, int drive) {
    TerminalBurner window(user_path(line.file), drive, line.test_write,
                          line.speed ? std::to_string(*line.speed) : std::string("Maximum"));
    burn::BurnerState state;
    burn::analyse_burn_source(window, state);
    if (!state.valid || !window.burn_enabled()) {
        fail_message("cannot burn '" + window.cue_path() + "' on " + drive_name(drive) +
                     (window.last_message().empty() ? std::string() : ": " + window.last_message()));
        return kFailed;
    }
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
    while (!test_unit_ready(address)) {
        const int seconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
        if (seconds != shown && (tty || seconds % 10 == 0)) {
            std::cerr << (tty ? "\r\033[K" : "") << "Erasing (" << (line.full ? "full" : "quick") << "): " << seconds
                      << " s" << (tty ? "" : "\n") << std::flush;
            shown = seconds;
        }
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

}  // namespace

int run_command(const CommandLine& line) {
    install_interrupt_handler();
    TerminalDisc disc;
    if (!start_drive_layer(disc)) {
        fail_message("the drive access cannot start: " + aspi_status_text());
        return kFailed;
    }
    if (line.command == "drives") return command_drives(disc);

    DriveLock lock;
    Need need = Need::audio_disc;
    if (line.command == "burn") need = Need::blank_disc;
    if (line.command == "erase") need = Need::rewritable_disc;
    if (line.command == "burn") {
        // A missing cue file is said before any drive is looked at.
        const std::string cue = user_path(line.file);
        if (::access(cue.c_str(), R_OK) != 0) {
            fail_message("cannot open the cue file '" + cue + "': " + std::strerror(errno));
            return kFailed;
        }
    }
    const int drive = choose_drive(line, disc, need, lock);
    if (drive < 0) return kFailed;
    disc.set_current_drive(drive);
    if (line.command == "toc") return command_toc(disc, drive);
    if (line.command == "lookup") return command_lookup(line, disc, drive);
    if (line.command == "rip") return command_rip(line, disc, drive);
    if (line.command == "image") return command_image(line, drive);
    if (line.command == "burn") return command_burn(line, drive);
    if (line.command == "erase") return command_erase(line, drive);
    fail_message("unknown command '" + line.command + "'");
    return kUsageExitStatus;
}

}  // namespace quillon
