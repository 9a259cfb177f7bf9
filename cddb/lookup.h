// The CDDB lookup flow: the disc identity of the loaded disc, what happens
// after a disc load (cache first, then the automatic network lookup), the
// custom record, and the lookup that runs on its own thread.
//
// Threads: the disc identity is set and cleared on the window's thread; a
// lookup thread reads it only inside CddbWindow::on_window_thread. At most
// one lookup thread runs at a time. A lookup remembers the query text of the
// disc it was started for: its record is stored under that text, and shown
// only while that disc is still the loaded one.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cddb/cache.h"
#include "cddb/cddb_window.h"
#include "cddb/pacing.h"
#include "platform/net/download.h"

namespace quillon {

struct CddbPaths {
    // <folder>/Request.txt: each download of a lookup goes to a file of its
    // own named after it ("Request.txt.XXXXXX"), removed once read.
    std::string answer_path;
    std::string cddb_folder;  // holds CDDB.ini and the record folders
};

// The paths of the running program (from AppPaths); empty before they exist.
CddbPaths cddb_paths();

// The time-outs and size cap of every CDDB download. Tests shorten them.
net::DownloadLimits cddb_download_limits();
void set_cddb_download_limits(const net::DownloadLimits& limits);

// The least time between two requests to one server, for the lookups the
// window starts (kCddbRequestGap unless a test shortens it).
std::chrono::milliseconds cddb_request_gap();
void set_cddb_request_gap(std::chrono::milliseconds gap);

// Forgets what this session remembers beyond the loaded disc (the discs not
// looked up again automatically, the disc of the last automatic lookup, that
// the e-mail address was asked for): the state of a program just started.
void cddb_reset_session();

// The loaded disc's identifier and query text ("" while no disc is loaded).
std::string cddb_disc_id();
std::string cddb_query_text();
// Forgets the loaded disc (its track table was emptied). Window thread.
void cddb_clear_disc_id();

// Copies what the window shows of the loaded disc.
DiscFields cddb_read_fields(CddbWindow& window);
// Puts a record into the window: artist, album, year, the genre when the
// record has one, and the titles of the tracks the disc has.
void cddb_apply_record(const DiscRecord& record, CddbWindow& window);

// After a successful table of contents (window thread): computes the disc
// identity from the track table, notes what the window shows now (the
// placeholders), then shows the disc's cached record if the index has one;
// otherwise calls start_lookup when auto_lookup is on, once per disc put in
// the drive: not again while the loads since the last automatic lookup are
// all of that disc (its table of contents read again), and never again in
// this session for a disc whose lookup ended in "no match" or an error. The
// CDDB command always looks up.
void cddb_after_disc_load(CddbWindow& window, const CddbPaths& paths, bool auto_lookup,
                          const std::function<void()>& start_lookup);

// The steps of cddb_after_disc_load one by one, for a caller that decides
// itself what a disc load shows: note the disc and the placeholders the
// window shows (window thread), show the cached record (false when the index
// has none or its file cannot be read), start the automatic lookup under the
// same conditions.
void cddb_note_disc_loaded(CddbWindow& window);
bool cddb_show_cached_record(CddbWindow& window, const CddbPaths& paths);
void cddb_auto_lookup(bool auto_lookup, const std::function<void()>& start_lookup);

// Notes what the window shows right after a source's titles were put into
// it (a record, a release, the disc's CD-Text), so that a later difference is
// the user's own edit (window thread).
void cddb_note_titles_shown(CddbWindow& window);
// Whether titles of a source were shown for the loaded disc.
bool cddb_titles_shown();

// Stores the window's fields as the loaded disc's custom record (window
// thread). Nothing without a loaded disc, and nothing while the window still
// shows only the placeholders of the disc load (no record shown, nothing
// edited), so a later automatic lookup still runs for that disc. A track's
// own artist goes in as "Artist / Title" only on a compilation (the artist
// field "Various" or "Various Artists"), the form CDDB readers split again;
// other discs' records hold the plain titles. Returns whether the fields
// differ from what the last source showed (the user's own edits), and
// false when nothing was stored.
bool cddb_save_custom_record(CddbWindow& window, const CddbPaths& paths);

enum class LookupOutcome {
    shown,      // a record was stored and (for the loaded disc) shown
    no_match,   // status 202, the message was shown
    not_chosen, // the match dialog was cancelled
    cancelled,  // the wait window's button
    failed,     // download failure, unhandled status, refused answer: status text shown
};

// One network lookup.
struct LookupJob {
    std::shared_ptr<CddbWindow> window;
    CddbPaths paths;
    std::string query_text;  // of the disc the lookup was started for
    // Set by the wait window's button.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // Ends this lookup's wait window; called last, after the lookup counts
    // as ended.
    std::function<void()> end_wait;
    net::DownloadLimits limits;
    // The least time between two requests to one server ("host:port"),
    // counted over every lookup of the process; zero: no pacing.
    std::chrono::milliseconds request_gap = kCddbRequestGap;
    // Other sources of the disc's titles, asked on the lookup's thread:
    // `ask_first` before the CDDB server (true: it settled the lookup, by
    // showing the disc or being cancelled, and the server is not asked);
    // `after_cddb` with the outcome of the CDDB lookup that followed.
    std::function<bool(const LookupJob&)> ask_first;
    std::function<void(const LookupJob&, LookupOutcome)> after_cddb;
};


// The lookup itself, on the calling thread: the e-mail question (once per
// session, while the CDDB user is no e-mail address), query download, answer,
// match choice, read download, store, show. Each download first waits its
// turn with the server (request_gap; the cancel flag ends the wait as it ends
// the download). A "no match" or failed outcome keeps the disc from
// automatic lookups for the rest of the session.
LookupOutcome cddb_lookup(const LookupJob& job);

// Whether a lookup thread is running.
bool cddb_lookup_running();

// Starts a thread of its own that nobody waits for: ask_first, then (unless
// it settled the lookup) cddb_lookup and after_cddb, then end_wait. False, with nothing started, while an earlier lookup still runs.
bool cddb_start_lookup_thread(LookupJob job);

// Status texts of a lookup that ended without a result.
inline constexpr const char* kCddbBusyText = "CDDB: a lookup is still running";
inline constexpr const char* kCddbNoAnswerText = "CDDB: no answer from the server";

}  // namespace quillon
