// The window's lookup of a disc's titles, around the CDDB lookup flow: the
// MusicBrainz web service is asked first (its cache, then the server; a
// release chosen where several hold the disc), the CDDB server when it has
// no answer, and the disc's own CD-Text when neither has. Beside the titles
// it gathers what a rip tags beyond the window's fields (DiscTags): the
// chosen release's ids, the disc's catalogue number and ISRCs, the front
// cover.
//
// Threads: the disc is set and cleared on the window's thread; the lookup
// and the disc's own reading run on a worker and reach the window only
// through CddbWindow::on_window_thread. Each disc load starts a new
// generation; what a worker finds for an older one is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_window.h"
#include "cddb/lookup.h"
#include "drive/disc_description.h"
#include "drive/disc_model.h"
#include "musicbrainz/answer.h"
#include "musicbrainz/lookup.h"
#include "rip/disc_tags.h"

namespace quillon {

// Status texts.
inline constexpr const char* kMusicBrainzNoAnswerText = "MusicBrainz: no answer from the server";
inline constexpr const char* kMusicBrainzRefusedText = "MusicBrainz: the server's answer cannot be read";
inline constexpr const char* kCoverNotFoundText = "Cover Art Archive: this release has no front cover";
inline constexpr const char* kCoverFailedText = "Cover Art Archive: the front cover could not be fetched";

// The download settings of the window's requests (tests shorten them).
struct MusicBrainzFlowOptions {
    std::chrono::milliseconds request_gap = kMusicBrainzRequestGap;
    std::chrono::milliseconds retry_pause = kMusicBrainzRetryPause;
    net::DownloadLimits limits{std::chrono::milliseconds(10'000), std::chrono::milliseconds(30'000),
                               kMusicBrainzMaxAnswerBytes};
};
MusicBrainzFlowOptions musicbrainz_flow_options();
void set_musicbrainz_flow_options(const MusicBrainzFlowOptions& options);

// Forgets the loaded disc and everything found for it.
void musicbrainz_reset_session();

// After a table of contents (window thread): the disc's MusicBrainz id,
// computed from the table whatever a server says later; what was found for
// the previous disc is forgotten. Returns the new generation.
uint64_t musicbrainz_disc_loaded(const TrackTable& table);
// The track table was emptied (window thread).
void musicbrainz_clear_disc();
std::string musicbrainz_loaded_disc_id();
uint64_t musicbrainz_generation();

// What a rip tags of the loaded disc: the MusicBrainz disc id always; the
// chosen release's ids, disc number and date once chosen; catalogue number
// and ISRCs once the disc was read (an ISRC of the disc wins over the
// release's); the cover once fetched.
DiscTags musicbrainz_disc_tags();

// The release's titles into the window (window thread): album artist,
// album, year, each track's title, and each track's artist where any
// differs from the album artist (a compilation), none otherwise.
void musicbrainz_apply_release(const MusicBrainzRelease& release, CddbWindow& window);
// The disc's CD-Text into the window (window thread): album title and
// performer, each track's title, and each track's performer where any
// differs from the album's.
void musicbrainz_apply_cd_text(const CdText& text, CddbWindow& window);

// At a disc load (window thread): shows the release the cache holds for the
// disc (the one chosen last, or the only one) and keeps it as the chosen
// release. False when MusicBrainz is off or the cache has no such release.
bool musicbrainz_show_cached(CddbWindow& window, const std::string& cache_folder);
// The same release kept as the chosen one without showing it: the window
// shows titles of its own (the CDDB cache, the user's own record), and a rip
// still gets the release's ids.
bool musicbrainz_take_cached(const std::string& cache_folder);

// Where the titles a disc load shows come from.
enum class TitleOrigin { none, user, musicbrainz, cddb };

// The one rule of what a disc's titles are, asked at every disc load (the
// window's and the command line's) after musicbrainz_disc_loaded, asking no
// server: the user's own edits (the custom CDDB record, with the release
// they were made over still tagging the rip), then the release or record
// chosen last, then what is stored in the window's order (the MusicBrainz
// release chosen or the only one, the CDDB cache's record). Notes the disc
// for the CDDB layer first (cddb_note_disc_loaded). none: nothing stored;
// the disc's CD-Text is then shown once read (DiscWork::show_cd_text).
TitleOrigin musicbrainz_show_stored_titles(CddbWindow& window, const CddbPaths& paths);

// A lookup showed a source's titles, or the user chose a release: stored as
// the loaded disc's choice (kTitleSourceMusicBrainz or kTitleSourceCddb),
// which ends the rule's preference for earlier edits.
void musicbrainz_note_titles_chosen(const std::string& cache_folder, const std::string& source);
// The user edited the loaded disc's titles (its custom record holds them).
void musicbrainz_note_user_edits(const std::string& cache_folder);

// The release chooser: the index of the release chosen, nullopt after
// Cancel. Called on the worker; it brings the question to the window.
using ReleaseChooser = std::function<std::optional<int>(const std::vector<MusicBrainzRelease>&)>;

// What one worker works on: the disc of one generation.
struct DiscWork {
    std::shared_ptr<CddbWindow> window;
    uint64_t generation = 0;
    std::string cache_folder;
    std::string work_folder;  // of temporary answer files; "" for the system's
    // Reads what the disc says of itself (on the worker; it talks to the
    // drive). Empty: nothing is read.
    std::function<DiscIdentity()> read_identity;
    ReleaseChooser choose_release;
    const std::atomic<bool>* cancel = nullptr;
    // Nothing stored named the disc: once its own data is read, its
    // CD-Text is shown unless a source's titles were shown meanwhile.
    bool show_cd_text = false;
};

// On a worker: reads the disc's own data once per generation, then fetches
// the chosen release's front cover when wanted and not there yet.
void musicbrainz_complete_disc(const DiscWork& work);

// Runs musicbrainz_complete_disc on a thread of its own that nobody joins
// (a disc load that starts no lookup). Such threads are counted, so that
// the program (and a test) can let them end before the drive manager goes.
void musicbrainz_start_disc_worker(DiscWork work);
// Waits up to `limit` for the threads started that way; true when none runs.
bool musicbrainz_wait_for_disc_workers(std::chrono::milliseconds limit);

// On the lookup's worker, before the CDDB server: MusicBrainz (cache, then
// server). True when that settled the lookup (a release shown, the lookup
// cancelled), and the disc's own data is read then; false to go on to the
// CDDB server (MusicBrainz off, no disc id, no release, no answer, no release
// chosen).
bool musicbrainz_ask_first(const DiscWork& work);

// After the CDDB lookup: the disc's own data is read (once per disc), and
// where the lookup found nothing (no match, failure) the disc's CD-Text,
// when it has one, is shown.
void musicbrainz_after_cddb(const DiscWork& work, LookupOutcome outcome);

}  // namespace quillon
