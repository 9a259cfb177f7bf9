// The titles of the command line: what the disc load showed, the lookup
// over MusicBrainz, the CDDB server and the disc's CD-Text in the window's
// order, --release N among the MusicBrainz releases, and the titles a rip
// takes.
#include "app/cli_titles.h"

#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cddb/disc_id.h"
#include "cddb/lookup.h"
#include "drive/drive_state.h"
#include "drive/toc.h"
#include "musicbrainz/disc_id.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"

namespace quillon {

namespace {

void print_fields(const TerminalDisc& disc) {
    const DiscFieldsCopy fields = disc.fields();
    std::cout << "Artist: " << fields.artist << "\nAlbum: " << fields.album << "\nYear: " << fields.year
              << "\nGenre: " << fields.genre.value_or("") << "\n";
    for (int i = 0; i < track_table().count(); ++i) {
        const TrackEntry& t = track_table().track(i);
        if (t.control & 4) continue;  // a data track has no title
        std::cout << t.number << "\t" << t.title;
        if (!t.artist.empty()) std::cout << "\t" << t.artist;
        std::cout << "\n";
    }
}

// A server's text as one line of a terminal: control characters (an escape
// sequence, a line break, a tab of the tab-separated output) become blanks.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// "Artist / Title (date, country, format, disc n of m, label catalogue number)".
std::string release_text(const MusicBrainzRelease& r) {
    std::vector<std::string> about;
    if (!r.date.empty()) about.push_back(r.date);
    if (!r.country.empty()) about.push_back(r.country);
    if (!r.format.empty()) about.push_back(r.format);
    if (r.disc_count > 1) about.push_back("disc " + std::to_string(r.disc_number) + " of " + std::to_string(r.disc_count));
    for (const MusicBrainzLabel& label : r.labels)
        about.push_back(label.catalog_number.empty() ? label.name
                        : label.name.empty()         ? label.catalog_number
                                                     : label.name + " " + label.catalog_number);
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
    // The release chosen last wins over what was stored before, in the
    // window too.
    musicbrainz_note_titles_chosen(work.cache_folder, kTitleSourceMusicBrainz);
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
        case TitleSource::user: std::cerr << "Titles as edited in the window (the disc's own CDDB record)\n"; break;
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

}  // namespace

// What the disc load showed (a stored CDDB record or MusicBrainz release),
// else the sources in the window's order; --release N chooses among the
// MusicBrainz releases. The titles on standard output, then the releases.
bool lookup_titles(const CommandLine& line, TerminalDisc& disc, int drive,
                   const std::shared_ptr<std::atomic<bool>>& cancel) {
    DiscWork work = disc_work(disc, drive, cancel.get());
    const bool musicbrainz = read_musicbrainz_settings().enabled;
    if (line.release && !musicbrainz) {
        fail_message("--release chooses a MusicBrainz release, and MusicBrainz is off (settings section MusicBrainz, "
                     "Enabled)");
        return false;
    }
    TitleSource source = disc.loaded_source();
    std::vector<MusicBrainzRelease> releases = musicbrainz ? stored_releases(work) : std::vector<MusicBrainzRelease>{};
    if (line.release && !releases.empty()) {
        if (!choose_stored_release(work, *line.release, releases, disc)) return false;
        source = TitleSource::musicbrainz;
    }
    if (source == TitleSource::none || (line.release && source != TitleSource::musicbrainz)) {
        const std::optional<TitleSource> asked = ask_the_sources(line, disc, work, musicbrainz, releases, cancel);
        if (!asked) return false;
        source = *asked;
    }
    say_source(source);
    if (source == TitleSource::musicbrainz) say_release(releases);
    say_cover();
    print_fields(disc);
    if (!releases.empty()) print_releases(releases);
    return true;
}

// The titles of a rip: what the disc load showed (a stored CDDB record or
// MusicBrainz release, as the window shows them), --release N among the
// stored MusicBrainz releases, else the disc's CD-Text; no server is asked
// for titles. The disc's catalogue number and ISRCs are read, and the
// chosen release's front cover fetched when MusicBrainz/CoverArt is on, for
// the tags (RipWindow::disc_tags).
bool prepare_rip_titles(const CommandLine& line, TerminalDisc& disc, int drive,
                        const std::shared_ptr<std::atomic<bool>>& cancel) {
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

}  // namespace quillon
