/*
 * Drives the MusicBrainz side of naming a loaded disc: it finds the disc's releases in the cache
 * or from the web service, chooses one, shows it in the window, fetches its front cover and merges
 * everything into the tags for the rip. One process-wide Session, guarded by its mutex, holds the
 * loaded disc's id, the disc's own data, the chosen release and its cover. musicbrainz_disc_loaded
 * and musicbrainz_clear_disc raise its generation; each DiscWork carries the generation it started
 * under, and its results are dropped once that generation is no longer current. Window changes go
 * through on_window_thread, while lookups, drive reads and downloads run on the caller's thread or
 * a detached worker.
 */
#include "musicbrainz/disc_lookup.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "core/media_codes.h"
#include "musicbrainz/cover_art.h"
#include "musicbrainz/disc_id.h"
#include "musicbrainz/release_cache.h"

namespace quillon {
namespace {

// The loaded disc and what was found for it. Never destroyed: a worker may
// still end while the program exits.
struct Session {
    // Guards every field below except workers, which is atomic on its own.
    std::mutex mutex;
    // Raised on every load or clear; a DiscWork whose generation differs from this one belongs to
    // a disc that is no longer loaded.
    uint64_t generation = 0;
    std::string disc_id;
    // Set once the disc's own data has been read for this generation, so later workers skip the
    // slow drive read.
    bool identity_read = false;
    DiscIdentity identity;
    std::optional<MusicBrainzRelease> release;  // the chosen one
    std::shared_ptr<const CoverPicture> cover;
    // Set when a cover fetch is claimed for the chosen release; only a cancelled fetch or a newly
    // chosen release clears it.
    bool cover_tried = false;
    MusicBrainzFlowOptions options;
    // Detached disc workers still running, polled by musicbrainz_wait_for_disc_workers.
    std::atomic<int> workers{0};
};

Session& session() {
    static auto* s = new Session;
    return *s;
}

bool current(uint64_t generation) {
    std::lock_guard lock(session().mutex);
    return session().generation == generation;
}

// The cast through unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "1997-05" gives "1997"; "97" or "c. 1997" give an empty year.
std::string year_of(const std::string& date) {
    if (date.size() < 4) return {};
    for (size_t i = 0; i < 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(date[i]))) return {};
    return date.substr(0, 4);
}

// Skipped when the worker's disc is no longer loaded, so an old lookup does not write over the new
// disc's status line.
void status(const DiscWork& work, const std::string& text) {
    if (current(work.generation)) work.window->set_status_text(text);
}

// Reads the disc's own data unless this generation has it already.
void read_identity_once(const DiscWork& work) {
    // With no reader, the identity stays empty, and the tags get no catalogue number or ISRCs from
    // the disc.
    if (!work.read_identity) return;
    {
        std::lock_guard lock(session().mutex);
        // The first check avoids a needless drive read; the second, after the read, drops the
        // result if the disc changed or another worker stored its identity meanwhile, so the first
        // stored read wins.
        if (session().generation != work.generation || session().identity_read) return;
    }
    DiscIdentity identity = work.read_identity();
    std::lock_guard lock(session().mutex);
    if (session().generation != work.generation || session().identity_read) return;
    session().identity = std::move(identity);
    session().identity_read = true;
}

// Shows the release while its disc is the loaded one and keeps it as the
// chosen release. False when the disc changed meanwhile.
bool show_release(const DiscWork& work, const MusicBrainzRelease& release) {
    bool shown = false;
    work.window->on_window_thread([&] {
        {
            std::lock_guard lock(session().mutex);
            if (session().generation != work.generation) return;
            // A newly chosen release drops the previous cover and allows a fresh fetch for itself.
            session().release = release;
            session().cover.reset();
            session().cover_tried = false;
        }
        musicbrainz_apply_release(release, *work.window);
        shown = true;
    });
    return shown;
}

void fetch_cover_if_wanted(const DiscWork& work) {
    const MusicBrainzSettings settings = read_musicbrainz_settings();
    std::string release_id;
    {
        std::lock_guard lock(session().mutex);
        // The fetch is claimed under the lock before downloading, so two workers of the same disc
        // never both fetch the same release.
        if (session().generation != work.generation || !session().release || session().cover_tried) return;
        release_id = session().release->id;
        session().cover_tried = true;
    }
    // When covers are off, the claim above still stands, so this release is not checked again
    // until another one is chosen.
    if (!settings.cover_art || !is_musicbrainz_id(release_id)) return;
    CoverArtRequest request;
    request.server = settings.cover_server;
    request.release_id = release_id;
    request.user_agent = musicbrainz_user_agent(settings.contact);
    request.work_folder = work.work_folder;
    request.cancel = work.cancel;
    // Runs without the lock, so the chosen release may change during the download.
    const CoverArtResult result = fetch_front_cover(request);
    switch (result.status) {
        case CoverArtStatus::found: {
            std::lock_guard lock(session().mutex);
            // Kept only when the same disc is loaded and its chosen release is still the one
            // fetched for; show_release or keep_cached may have replaced it during the download.
            if (session().generation == work.generation && session().release && session().release->id == release_id)
                session().cover = result.picture;
            return;
        }
        case CoverArtStatus::cancelled: {
            // Tried again by the next worker of this disc.
            std::lock_guard lock(session().mutex);
            if (session().generation == work.generation) session().cover_tried = false;
            return;
        }
        // cover_tried stays set on these outcomes, so this release's cover is not fetched again;
        // only the status line reports it.
        case CoverArtStatus::not_found: status(work, kCoverNotFoundText); return;
        case CoverArtStatus::refused:
        case CoverArtStatus::failed: status(work, kCoverFailedText); return;
    }
}

// Of several releases, the one chosen last (from the cache) or asked for.
std::optional<size_t> choose(const DiscWork& work, const std::vector<MusicBrainzRelease>& releases,
                             const std::string& chosen_before) {
    // A single release is taken without a question, whatever was chosen before.
    if (releases.size() == 1) return 0;
    // A release chosen before is reused without asking, as long as it is still among the answers.
    for (size_t i = 0; i < releases.size(); ++i)
        if (!chosen_before.empty() && releases[i].id == chosen_before) return i;
    if (!work.choose_release) return std::nullopt;
    const std::optional<int> chosen = work.choose_release(releases);
    // No answer or an index out of range counts as no choice.
    if (!chosen || *chosen < 0 || static_cast<size_t>(*chosen) >= releases.size()) return std::nullopt;
    return static_cast<size_t>(*chosen);
}

}  // namespace

MusicBrainzFlowOptions musicbrainz_flow_options() {
    std::lock_guard lock(session().mutex);
    return session().options;
}

void set_musicbrainz_flow_options(const MusicBrainzFlowOptions& options) {
    std::lock_guard lock(session().mutex);
    session().options = options;
}

// Resetting is the same as clearing the disc: a new generation with nothing found.
void musicbrainz_reset_session() { musicbrainz_clear_disc(); }

// The id is computed before the lock is taken; it is empty when the table has no audio track. The
// new generation returned here is the one the disc's workers carry.
uint64_t musicbrainz_disc_loaded(const TrackTable& table) {
    const std::string id = musicbrainz_disc_id(table);
    std::lock_guard lock(session().mutex);
    Session& s = session();
    s.generation++;
    s.disc_id = id;
    s.identity_read = false;
    s.identity = {};
    s.release.reset();
    s.cover.reset();
    s.cover_tried = false;
    return s.generation;
}

// Resets the session as a load does but leaves no disc id, so ask_musicbrainz refuses and any
// older worker finds its generation stale.
void musicbrainz_clear_disc() {
    std::lock_guard lock(session().mutex);
    Session& s = session();
    s.generation++;
    s.disc_id.clear();
    s.identity_read = false;
    s.identity = {};
    s.release.reset();
    s.cover.reset();
    s.cover_tried = false;
}

std::string musicbrainz_loaded_disc_id() {
    std::lock_guard lock(session().mutex);
    return session().disc_id;
}

uint64_t musicbrainz_generation() {
    std::lock_guard lock(session().mutex);
    return session().generation;
}

// Merges the chosen release with the disc's own data; for each track, an ISRC read from the disc
// replaces the release's.
DiscTags musicbrainz_disc_tags() {
    std::lock_guard lock(session().mutex);
    const Session& s = session();
    DiscTags tags;
    tags.musicbrainz_disc_id = s.disc_id;
    tags.catalog = s.identity.catalog;
    // The track list starts at the length of the disc's ISRC list, so every one of those ISRCs has
    // a slot even with no release.
    size_t tracks = s.identity.isrc.size();
    if (s.release) {
        const MusicBrainzRelease& r = *s.release;
        tags.disc_number = r.disc_number;
        tags.disc_count = r.disc_count;
        tags.musicbrainz_album_id = r.id;
        tags.musicbrainz_album_artist_ids = r.artist_ids;
        tags.date = r.date;
        tags.album_artist = r.artist;
        tags.album_artist_sort = r.artist_sort;
        tags.release_country = r.country;
        tags.barcode = r.barcode;
        // Label names and catalogue numbers are each kept once, in the order first seen; catalogue
        // numbers that is_placeholder_code flags are dropped.
        for (const MusicBrainzLabel& label : r.labels) {
            if (!label.name.empty() && std::find(tags.labels.begin(), tags.labels.end(), label.name) == tags.labels.end())
                tags.labels.push_back(label.name);
            if (!label.catalog_number.empty() && !is_placeholder_code(label.catalog_number) &&
                std::find(tags.catalog_numbers.begin(), tags.catalog_numbers.end(), label.catalog_number) ==
                    tags.catalog_numbers.end())
                tags.catalog_numbers.push_back(label.catalog_number);
        }
        tags.musicbrainz_release_group_id = r.release_group_id;
        // The common taggers write the types and the status in lower case.
        if (!r.primary_type.empty()) tags.release_types.push_back(lower(r.primary_type));
        for (const std::string& type : r.secondary_types) tags.release_types.push_back(lower(type));
        tags.release_status = lower(r.status);
        tags.original_date = r.original_date;
        tags.disc_subtitle = r.disc_title;
        tags.media = r.format;
        tags.script = r.script;
        tags.genres = r.genres;
        const auto track_tags = [](const MusicBrainzTrack& t) {
            TrackTags tt;
            tt.musicbrainz_recording_id = t.recording;
            tt.musicbrainz_track_id = t.id;
            tt.musicbrainz_artist_ids = t.artist_ids;
            tt.artist = t.artist;
            tt.artist_sort = t.artist_sort;
            // Of several ISRCs, only the first is written.
            if (!t.isrcs.empty()) tt.isrc = t.isrcs.front();
            return tt;
        };
        if (r.hidden_track) {
            tags.has_hidden_track = true;
            tags.hidden_track_title = r.hidden_track->title;
            tags.hidden_track_artist = r.hidden_track->artist;
            tags.hidden_track = track_tags(*r.hidden_track);
        }
        // The list grows to the highest track position: positions 1 to 10 with 12 ISRCs from the
        // disc keep 12 entries.
        for (const MusicBrainzTrack& t : r.tracks)
            if (t.position > 0) tracks = std::max(tracks, static_cast<size_t>(t.position));
        tags.tracks.resize(tracks);
        for (const MusicBrainzTrack& t : r.tracks) {
            // Position 0 is the hidden track, which was handled above.
            if (t.position <= 0) continue;
            tags.tracks[static_cast<size_t>(t.position - 1)] = track_tags(t);
        }
    }
    // Repeated outside the release branch so that, with no release, the tags still get one entry
    // for each ISRC read from the disc.
    tags.tracks.resize(tracks);
    for (size_t i = 0; i < s.identity.isrc.size(); ++i)
        if (!s.identity.isrc[i].empty()) tags.tracks[i].isrc = s.identity.isrc[i];
    tags.cover = s.cover;
    return tags;
}

// Writes artist, album, year and first genre, then the track titles by position.
void musicbrainz_apply_release(const MusicBrainzRelease& release, CddbWindow& window) {
    window.set_artist(release.artist);
    window.set_album(release.title);
    window.set_year(year_of(release.date));
    // The release's genre, the most voted first; none when it names none.
    if (release.genres.empty()) window.clear_genre();
    else window.select_genre_text(release.genres.front());
    const int n = window.track_count();
    // Every track credited otherwise than the release (a compilation's, a
    // guest's) keeps its own artist; the others have none of their own.
    for (int i = 0; i < n; ++i) window.set_track_artist(i, std::string());
    for (const MusicBrainzTrack& t : release.tracks) {
        const int i = t.position - 1;
        // Tracks past the window's count are skipped, and so is the hidden track at position 0.
        if (i < 0 || i >= n) continue;
        window.set_track_title(i, t.title);
        if (!t.artist.empty() && t.artist != release.artist) window.set_track_artist(i, t.artist);
    }
    cddb_note_titles_shown(window);
}

// In CD-Text, index 0 holds the album's entries and index k those of track k; missing entries read
// as empty.
void musicbrainz_apply_cd_text(const CdText& text, CddbWindow& window) {
    auto at = [](const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : std::string(); };
    const std::string album_artist = at(text.performer, 0);
    window.set_artist(album_artist);
    window.set_album(at(text.title, 0));
    window.clear_genre();
    const int n = window.track_count();
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i + 1);
        const std::string title = at(text.title, k);
        if (!title.empty()) window.set_track_title(i, title);
        const std::string p = at(text.performer, k);
        // A track performer equal to the album performer is cleared, as musicbrainz_apply_release
        // does for releases.
        window.set_track_artist(i, !p.empty() && p != album_artist ? p : std::string());
    }
    cddb_note_titles_shown(window);
}

namespace {

// The cached release of the loaded disc (the one chosen last, or the only
// one), kept as the chosen release.
std::optional<MusicBrainzRelease> keep_cached(const std::string& cache_folder) {
    // With MusicBrainz turned off, cached releases are ignored as well.
    if (!read_musicbrainz_settings().enabled) return std::nullopt;
    const std::string disc_id = musicbrainz_loaded_disc_id();
    const std::optional<CachedReleases> cached = musicbrainz_cache_read(cache_folder, disc_id);
    if (!cached) return std::nullopt;
    // The only release is the fallback; a release matching the stored choice overrides it.
    const MusicBrainzRelease* release = cached->releases.size() == 1 ? &cached->releases.front() : nullptr;
    for (const MusicBrainzRelease& r : cached->releases)
        if (!cached->chosen.empty() && r.id == cached->chosen) release = &r;
    if (!release) return std::nullopt;
    std::lock_guard lock(session().mutex);
    // The disc id is checked again under the lock, because another disc may have been loaded while
    // the cache was read.
    if (session().disc_id != disc_id) return std::nullopt;
    session().release = *release;
    session().cover.reset();
    session().cover_tried = false;
    return *release;
}

}  // namespace

bool musicbrainz_show_cached(CddbWindow& window, const std::string& cache_folder) {
    const std::optional<MusicBrainzRelease> release = keep_cached(cache_folder);
    if (!release) return false;
    musicbrainz_apply_release(*release, window);
    return true;
}

bool musicbrainz_take_cached(const std::string& cache_folder) { return keep_cached(cache_folder).has_value(); }

namespace {

// The disc's CD-Text into the window while its disc is loaded and no
// source's titles were shown for it.
void show_cd_text_unless_titled(const DiscWork& work) {
    // The text is copied under the lock and applied outside it, so the window calls never run with
    // the session mutex held.
    work.window->on_window_thread([&] {
        CdText text;
        {
            std::lock_guard lock(session().mutex);
            if (session().generation != work.generation || session().identity.text.empty()) return;
            text = session().identity.text;
        }
        // Titles already shown from a server or a cache take precedence over CD-Text.
        if (cddb_titles_shown()) return;
        musicbrainz_apply_cd_text(text, *work.window);
    });
}

TitleChoice loaded_choice(const std::string& cache_folder) {
    return musicbrainz_cache_read_titles_choice(cache_folder, musicbrainz_loaded_disc_id());
}

}  // namespace

// Tries in order: the user's edited record, then the source chosen before, then the MusicBrainz
// cache, then the CDDB cache; each step falls through when it finds nothing to show.
TitleOrigin musicbrainz_show_stored_titles(CddbWindow& window, const CddbPaths& paths) {
    cddb_note_disc_loaded(window);
    const std::string folder = musicbrainz_cache_folder(paths.cddb_folder);
    const TitleChoice choice = loaded_choice(folder);
    if (choice.edited && cddb_show_cached_record(window, paths)) {
        // The release the edits were made over still tags the rip.
        if (choice.source == kTitleSourceMusicBrainz) musicbrainz_take_cached(folder);
        return TitleOrigin::user;
    }
    if (choice.source == kTitleSourceMusicBrainz && musicbrainz_show_cached(window, folder))
        return TitleOrigin::musicbrainz;
    if (choice.source == kTitleSourceCddb && cddb_show_cached_record(window, paths)) return TitleOrigin::cddb;
    if (musicbrainz_show_cached(window, folder)) return TitleOrigin::musicbrainz;
    if (cddb_show_cached_record(window, paths)) return TitleOrigin::cddb;
    return TitleOrigin::none;
}

// Replaces the stored choice with one that has only its source set.
void musicbrainz_note_titles_chosen(const std::string& cache_folder, const std::string& source) {
    TitleChoice choice;
    choice.source = source;
    musicbrainz_cache_store_titles_choice(cache_folder, musicbrainz_loaded_disc_id(), choice);
}

// Only the first edit writes anything, and the stored source is kept.
void musicbrainz_note_user_edits(const std::string& cache_folder) {
    TitleChoice choice = loaded_choice(cache_folder);
    if (choice.edited) return;
    choice.edited = true;
    musicbrainz_cache_store_titles_choice(cache_folder, musicbrainz_loaded_disc_id(), choice);
}

// Reads the disc's own data first, then shows CD-Text when asked to, then fetches the cover unless
// the work was cancelled.
void musicbrainz_complete_disc(const DiscWork& work) {
    read_identity_once(work);
    if (work.show_cd_text) show_cd_text_unless_titled(work);
    if (work.cancel && work.cancel->load()) return;
    fetch_cover_if_wanted(work);
}

void musicbrainz_start_disc_worker(DiscWork work) {
    // Counted before the thread starts, so a wait that begins right afterwards cannot miss the
    // worker.
    session().workers++;
    try {
        // The detached thread owns its own copy of work; only the counter tracks it.
        std::thread([work = std::move(work)] {
            musicbrainz_complete_disc(work);
            session().workers--;
        }).detach();
    } catch (...) {
        // No thread: the disc's own data stays unread until a lookup reads it.
        session().workers--;
    }
}

// Polls every 10 ms; returns false when workers are still running once the limit has passed.
bool musicbrainz_wait_for_disc_workers(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (session().workers.load() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// True when the lookup is settled (a release shown, a cancel, or a disc change during the choice)
// and false when the next source should be tried.
bool ask_musicbrainz(const DiscWork& work) {
    const MusicBrainzSettings settings = read_musicbrainz_settings();
    if (!settings.enabled) return false;
    std::string disc_id;
    {
        std::lock_guard lock(session().mutex);
        if (session().generation != work.generation) return false;
        disc_id = session().disc_id;
    }
    // An empty or malformed id never reaches a request or the cache.
    if (!is_musicbrainz_disc_id(disc_id)) return false;

    std::vector<MusicBrainzRelease> releases;
    std::string chosen_before;
    // A cached answer skips the server entirely and brings back the release chosen before.
    if (std::optional<CachedReleases> cached = musicbrainz_cache_read(work.cache_folder, disc_id)) {
        releases = std::move(cached->releases);
        chosen_before = cached->chosen;
    } else {
        const MusicBrainzFlowOptions options = musicbrainz_flow_options();
        MusicBrainzRequest request;
        request.server = settings.server;
        request.disc_id = disc_id;
        request.user_agent = musicbrainz_user_agent(settings.contact);
        request.work_folder = work.work_folder;
        request.cancel = work.cancel;
        request.limits = options.limits;
        request.request_gap = options.request_gap;
        request.retry_pause = options.retry_pause;
        MusicBrainzResult result = musicbrainz_lookup(request);
        switch (result.status) {
            case MusicBrainzStatus::found: break;
            // A cancel counts as settled, so no further source is asked.
            case MusicBrainzStatus::cancelled: return true;
            case MusicBrainzStatus::not_found: return false;
            case MusicBrainzStatus::refused: status(work, kMusicBrainzRefusedText); return false;
            case MusicBrainzStatus::failed:
                status(work, result.download.status == net::DownloadStatus::http_error
                                 ? "MusicBrainz: the server answered HTTP " + std::to_string(result.download.http_status)
                                 : std::string(kMusicBrainzNoAnswerText));
                return false;
        }
        // A cancel that arrives during the download stops here, before anything is written to the
        // cache.
        if (work.cancel && work.cancel->load()) return true;
        // Stored before the choice: a second lookup of the disc asks no server.
        musicbrainz_cache_store(work.cache_folder, disc_id, result.answer);
        releases = std::move(result.releases);
    }

    const std::optional<size_t> chosen = choose(work, releases, chosen_before);
    // Cancel in the choice: no release, as when MusicBrainz knows none; the
    // CDDB server and the disc's CD-Text come next (unless the wait window's
    // Cancel ended the whole lookup).
    if (!chosen) return work.cancel && work.cancel->load();
    const MusicBrainzRelease& release = releases[*chosen];
    // The choice is stored before the release is shown, so a later lookup of this disc takes it
    // without asking.
    musicbrainz_cache_store_choice(work.cache_folder, disc_id, release.id);
    // If the disc changed during the choice, this lookup still reports settled, so no other source
    // fills in titles for a disc that is gone.
    if (!show_release(work, release)) return true;
    musicbrainz_note_titles_chosen(work.cache_folder, kTitleSourceMusicBrainz);
    // An error an earlier attempt left in the status bar is over.
    status(work, "");
    if (!(work.cancel && work.cancel->load())) fetch_cover_if_wanted(work);
    return true;
}

}  // namespace

bool musicbrainz_ask_first(const DiscWork& work) {
    // The disc's own data is read after the servers were asked: on a real
    // drive the ISRCs take a while, and the titles come first.
    const bool settled = ask_musicbrainz(work);
    // When nothing was settled, the identity is left unread here; musicbrainz_after_cddb reads it
    // after the CDDB attempt.
    if (settled) read_identity_once(work);
    return settled;
}

void musicbrainz_after_cddb(const DiscWork& work, LookupOutcome outcome) {
    // Only CDDB titles shown for the disc that is still loaded are stored as the chosen source.
    if (outcome == LookupOutcome::shown && current(work.generation))
        musicbrainz_note_titles_chosen(work.cache_folder, kTitleSourceCddb);
    read_identity_once(work);
    // CD-Text is shown only when CDDB found no match or failed; unlike show_cd_text_unless_titled,
    // it does not check whether titles were already shown.
    if (outcome != LookupOutcome::no_match && outcome != LookupOutcome::failed) return;
    work.window->on_window_thread([&] {
        CdText text;
        {
            std::lock_guard lock(session().mutex);
            if (session().generation != work.generation || session().identity.text.empty()) return;
            text = session().identity.text;
        }
        musicbrainz_apply_cd_text(text, *work.window);
    });
}

}  // namespace quillon
