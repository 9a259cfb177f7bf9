#include "cddb/lookup.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "cddb/disc_id.h"
#include "cddb/urls.h"
#include "core/app_paths.h"
#include "core/settings.h"
#include "drive/drive_state.h"

namespace quillon {
namespace {

// The loaded disc and the one running lookup. Never destroyed: a lookup
// thread may still end while the program exits.
struct Session {
    std::mutex mutex;
    std::string disc_id;
    std::string query_text;
    DiscFields placeholders;    // what the window showed right after the disc load
    bool record_shown = false;  // a source's titles were put into the window for this disc
    DiscFields shown;           // what the window showed right after they were
    net::DownloadLimits limits;
    std::chrono::milliseconds request_gap = kCddbRequestGap;
    std::atomic<bool> lookup_running{false};
    // The disc whose load started the last automatic lookup, until a load of
    // another disc; kept when the view is cleared, since reading a disc
    // clears it first.
    std::string auto_lookup_query;
    // Discs whose lookup found no match or failed: no automatic lookup again.
    std::set<std::string> not_again;
    std::atomic<bool> email_asked{false};
};

Session& session() {
    static auto* s = new Session;
    return *s;
}

// Status bar texts are short and plain: the server's own words at most this long.
constexpr size_t kMaxStatusWords = 120;

std::string server_words(const std::string& line) {
    std::string words = cut_utf8(line, kMaxStatusWords);
    for (char& c : words) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return "CDDB: " + words;
}

std::string download_failure_text(const net::DownloadResult& r) {
    switch (r.status) {
    case net::DownloadStatus::no_answer: return kCddbNoAnswerText;
    case net::DownloadStatus::http_error:
        return "CDDB: the server answered HTTP " + std::to_string(r.http_status);
    case net::DownloadStatus::too_large: return "CDDB: the server's answer is too large";
    case net::DownloadStatus::bad_url: return "CDDB: the server address is not a web address";
    case net::DownloadStatus::file_error: return "CDDB: the answer file cannot be written";
    case net::DownloadStatus::ok:
    case net::DownloadStatus::cancelled:
    case net::DownloadStatus::failed: break;
    }
    return "CDDB: the download failed";
}

std::string store_failure_text(StoreStatus status, const std::string& answer) {
    switch (status) {
    case StoreStatus::bad_category: return "CDDB: the server named an unknown category";
    case StoreStatus::bad_disc_id: return "CDDB: the server named an invalid disc identifier";
    case StoreStatus::not_a_record: {
        const QueryAnswer a = cddb_read_query_answer(answer);
        if (a.status == kCddbRecordStatus) return "CDDB: the server's record names no disc title";
        return a.status_line.empty() ? "CDDB: empty answer from the server" : server_words(a.status_line);
    }
    case StoreStatus::write_failed: return "CDDB: the CDDB folder cannot be written";
    case StoreStatus::stored: break;
    }
    return {};
}

bool cancelled(const LookupJob& job) { return job.cancel && job.cancel->load(); }

struct Answer {
    net::DownloadResult result;
    std::string text;  // the answer, when the download succeeded
};

// Downloads into a file of this download's own beside the answer path
// ("Request.txt.XXXXXX"), reads it back and removes it: two instances that
// share the per-user folder each read their own answer, never the other's.
// With `cancellable` the cancel flag stops the download.
Answer download(const LookupJob& job, const std::string& url, bool cancellable) {
    Answer a;
    std::string path = job.paths.answer_path + ".XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        a.result.status = net::DownloadStatus::file_error;
        a.result.error = std::strerror(errno);
        return a;
    }
    ::close(fd);
    const std::atomic<bool>* cancel = cancellable ? job.cancel.get() : nullptr;
    const std::string server = job.request_gap.count() > 0 ? net::server_of_url(url) : std::string();
    if (!server.empty() && !cddb_request_pacer().wait_turn(server, job.request_gap, cancel)) {
        ::unlink(path.c_str());
        a.result.status = net::DownloadStatus::cancelled;
        return a;
    }
    a.result = net::download_to_file(url, path, cancel, job.limits);
    if (!server.empty()) cddb_request_pacer().request_ended(server, job.request_gap);
    if (a.result.ok()) a.text = cddb_read_file(path).value_or(std::string());
    ::unlink(path.c_str());
    return a;
}

// Reads a record file and shows it while its disc is the loaded one.
bool show_record_if_current(CddbWindow& window, const std::string& path, const std::string& query_text) {
    const std::optional<std::string> bytes = cddb_read_file(path);
    if (!bytes) return false;
    const std::optional<DiscRecord> record = cddb_parse_record(*bytes);
    if (!record) return false;
    bool shown = false;
    window.on_window_thread([&] {
        Session& s = session();
        {
            std::lock_guard lock(s.mutex);
            if (query_text.empty() || s.query_text != query_text) return;
        }
        cddb_apply_record(*record, window);
        cddb_note_titles_shown(window);
        shown = true;
    });
    return shown;
}

// The read answer, stored as the record of category/disc id and shown.
LookupOutcome store_and_show(const LookupJob& job, const std::string& answer, const std::string& category,
                             const std::string& disc_id) {
    const StoreResult stored = cddb_store_answer(job.paths.cddb_folder, job.query_text, category, disc_id, answer);
    if (stored.status != StoreStatus::stored) {
        job.window->set_status_text(store_failure_text(stored.status, answer));
        return LookupOutcome::failed;
    }
    show_record_if_current(*job.window, stored.path, job.query_text);
    // An error an earlier attempt left in the status bar is over.
    job.window->set_status_text("");
    return LookupOutcome::shown;
}

LookupOutcome fail(const LookupJob& job, const std::string& text) {
    job.window->set_status_text(text);
    return LookupOutcome::failed;
}

// While the CDDB user is no e-mail address, the first lookup of the session
// asks for one; an address given is stored and greets from now on. Cancel
// leaves the greeting as the settings have it.
void ask_email_once(const LookupJob& job, CddbServer& server) {
    if (cddb_is_email_address(server.user) || session().email_asked.exchange(true)) return;
    const std::optional<std::string> address = job.window->ask_email_address(server.user);
    if (!address || !cddb_is_email_address(*address)) return;
    write_setting(kCddbSection, kCddbKeyUser, *address);
    server.user = *address;
}

// A category and disc identifier the read URL may carry.
bool usable_match(const CddbMatch& m) {
    return cddb_checked_category(m.category) && cddb_checked_disc_id(m.disc_id);
}

std::string unusable_match_text(const CddbMatch& m) {
    return cddb_checked_category(m.category) ? store_failure_text(StoreStatus::bad_disc_id, {})
                                             : store_failure_text(StoreStatus::bad_category, {});
}

}  // namespace

CddbPaths cddb_paths() {
    CddbPaths p;
    if (const AppPaths* a = app_paths()) {
        p.answer_path = a->answer_path;
        p.cddb_folder = a->cddb_folder;
    }
    return p;
}

net::DownloadLimits cddb_download_limits() {
    std::lock_guard lock(session().mutex);
    return session().limits;
}

void set_cddb_download_limits(const net::DownloadLimits& limits) {
    std::lock_guard lock(session().mutex);
    session().limits = limits;
}

std::chrono::milliseconds cddb_request_gap() {
    std::lock_guard lock(session().mutex);
    return session().request_gap;
}

void set_cddb_request_gap(std::chrono::milliseconds gap) {
    std::lock_guard lock(session().mutex);
    session().request_gap = gap;
}

void cddb_reset_session() {
    std::lock_guard lock(session().mutex);
    session().auto_lookup_query.clear();
    session().not_again.clear();
    session().email_asked = false;
}

std::string cddb_disc_id() {
    std::lock_guard lock(session().mutex);
    return session().disc_id;
}

std::string cddb_query_text() {
    std::lock_guard lock(session().mutex);
    return session().query_text;
}

void cddb_clear_disc_id() {
    std::lock_guard lock(session().mutex);
    session().query_text.clear();
    session().record_shown = false;
    session().placeholders = {};
    session().shown = {};
}

void cddb_note_titles_shown(CddbWindow& window) {
    const DiscFields fields = cddb_read_fields(window);
    std::lock_guard lock(session().mutex);
    session().record_shown = true;
    session().shown = fields;
}

bool cddb_titles_shown() {
    std::lock_guard lock(session().mutex);
    return session().record_shown;
}

std::string CddbWindow::track_artist(int index) {
    return index >= 0 && index < track_table().count() ? track_table().track(index).artist : std::string();
}

void CddbWindow::set_track_artist(int index, const std::string& artist) {
    if (index >= 0 && index < track_table().count()) track_table().track(index).artist = artist;
}

DiscFields cddb_read_fields(CddbWindow& window) {
    DiscFields f;
    f.artist = window.artist();
    f.album = window.album();
    f.year = window.year();
    f.genre = window.selected_genre();
    const int n = window.track_count();
    // A compilation's track goes into its record as "Artist / Title"; on
    // another disc a track's own artist (a guest) has no place in a record
    // that readers would not take for part of its title.
    const bool compilation = is_various_artists(f.artist);
    for (int i = 0; i < n; ++i) {
        const std::string artist = compilation ? window.track_artist(i) : std::string();
        f.titles.push_back(artist.empty() ? window.track_title(i) : artist + " / " + window.track_title(i));
    }
    return f;
}

void cddb_apply_record(const DiscRecord& record, CddbWindow& window) {
    window.set_artist(record.artist);
    window.set_album(record.album);
    window.set_year(record.year);
    if (record.has_genre) {
        if (!record.genre_index && !record.genre_text.empty()) window.select_genre_text(record.genre_text);
        else window.select_genre(record.genre_index);
    }
    const int n = window.track_count();
    for (int i = 0; i < n && static_cast<size_t>(i) < record.titles.size(); ++i) {
        if (record.titles[static_cast<size_t>(i)]) window.set_track_title(i, *record.titles[static_cast<size_t>(i)]);
    }
    // Every track's own artist: a compilation's, or none (an earlier
    // record's are cleared).
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        window.set_track_artist(i, k < record.track_artists.size() ? record.track_artists[k] : std::string());
    }
}

void cddb_note_disc_loaded(CddbWindow& window) {
    const DiscQuery q = cddb_disc_query(track_table());
    window.on_window_thread([&] {
        const DiscFields shown = cddb_read_fields(window);
        std::lock_guard lock(session().mutex);
        session().disc_id = q.disc_id;
        session().query_text = q.query_text;
        session().placeholders = shown;
        session().shown = shown;
        session().record_shown = false;
        if (session().auto_lookup_query != q.query_text) session().auto_lookup_query.clear();
    });
}

bool cddb_show_cached_record(CddbWindow& window, const CddbPaths& paths) {
    const std::string query = cddb_query_text();
    const std::optional<std::string> path = cddb_cache_lookup(paths.cddb_folder, query);
    return path && show_record_if_current(window, *path, query);
}

void cddb_auto_lookup(bool auto_lookup, const std::function<void()>& start_lookup) {
    std::string query;
    bool same_disc = false, not_again = false;
    {
        std::lock_guard lock(session().mutex);
        query = session().query_text;
        same_disc = !query.empty() && session().auto_lookup_query == query;
        not_again = session().not_again.count(query) > 0;
    }
    // Reading the same disc again (a held key repeats the command) is no new
    // disc in the drive, and a disc the server had nothing for is not asked
    // about again: only the CDDB command does that.
    if (!auto_lookup || !start_lookup || query.empty() || same_disc || not_again) return;
    {
        std::lock_guard lock(session().mutex);
        session().auto_lookup_query = query;
    }
    start_lookup();
}

void cddb_after_disc_load(CddbWindow& window, const CddbPaths& paths, bool auto_lookup,
                          const std::function<void()>& start_lookup) {
    cddb_note_disc_loaded(window);
    if (cddb_cache_lookup(paths.cddb_folder, cddb_query_text())) {
        // A missing or unreadable file changes nothing, and no lookup runs.
        cddb_show_cached_record(window, paths);
        return;
    }
    cddb_auto_lookup(auto_lookup, start_lookup);
}

bool cddb_save_custom_record(CddbWindow& window, const CddbPaths& paths) {
    bool edited = false;
    window.on_window_thread([&] {
        std::string query, id;
        DiscFields before;
        bool shown = false;
        {
            std::lock_guard lock(session().mutex);
            query = session().query_text;
            id = session().disc_id;
            shown = session().record_shown;
            before = shown ? session().shown : session().placeholders;
        }
        if (query.empty()) return;
        const DiscFields fields = cddb_read_fields(window);
        const bool changed = fields != before;
        if (!shown && !changed) return;
        if (!cddb_write_custom_record(paths.cddb_folder, query, id, fields)) return;
        // What is stored now is what a later difference is measured against.
        std::lock_guard lock(session().mutex);
        if (session().query_text != query) return;
        session().record_shown = true;
        session().shown = fields;
        edited = changed;
    });
    return edited;
}

namespace {

LookupOutcome run_lookup(const LookupJob& job) {
    CddbServer server = read_cddb_server();
    ask_email_once(job, server);
    if (cancelled(job)) return LookupOutcome::cancelled;
    const Answer query = download(job, cddb_query_url(server, job.query_text), true);
    if (cancelled(job)) return LookupOutcome::cancelled;
    if (!query.result.ok()) return fail(job, download_failure_text(query.result));

    const QueryAnswer answer = cddb_read_query_answer(query.text);
    if (answer.status == kCddbNoMatch) {
        job.window->show_no_match_message();
        return LookupOutcome::no_match;
    }
    if (answer.status == kCddbExactMatch) {
        const CddbMatch& m = answer.matches.front();
        if (!usable_match(m)) return fail(job, unusable_match_text(m));
        // The wait window's button does not stop this second download: what
        // the server found is stored.
        const Answer read = download(job, cddb_read_url(server, m.category, m.disc_id), false);
        if (!read.result.ok()) return fail(job, download_failure_text(read.result));
        return store_and_show(job, read.text, m.category, m.disc_id);
    }
    if (answer.status == kCddbExactMatches || answer.status == kCddbInexactMatches) {
        if (cancelled(job)) return LookupOutcome::cancelled;
        if (answer.matches.empty()) return fail(job, server_words(answer.status_line));
        const std::optional<int> chosen = job.window->run_match_dialog(answer.matches);
        if (!chosen || *chosen < 0 || static_cast<size_t>(*chosen) >= answer.matches.size())
            return LookupOutcome::not_chosen;
        const CddbMatch& m = answer.matches[static_cast<size_t>(*chosen)];
        if (!usable_match(m)) return fail(job, unusable_match_text(m));
        const Answer read = download(job, cddb_read_url(server, m.category, m.disc_id), true);
        if (cancelled(job)) return LookupOutcome::cancelled;
        if (!read.result.ok()) return fail(job, download_failure_text(read.result));
        // The record is filed under what the read answer's own status line
        // names.
        const std::optional<CddbMatch> named = cddb_read_answer_match(read.text);
        if (!named) return fail(job, "CDDB: empty answer from the server");
        return store_and_show(job, read.text, named->category, named->disc_id);
    }
    if (answer.status_line.empty()) return fail(job, "CDDB: empty answer from the server");
    return fail(job, server_words(answer.status_line));
}

}  // namespace

LookupOutcome cddb_lookup(const LookupJob& job) {
    const LookupOutcome outcome = run_lookup(job);
    if ((outcome == LookupOutcome::no_match || outcome == LookupOutcome::failed) && !job.query_text.empty()) {
        std::lock_guard lock(session().mutex);
        session().not_again.insert(job.query_text);
    }
    return outcome;
}

bool cddb_lookup_running() { return session().lookup_running.load(); }

bool cddb_start_lookup_thread(LookupJob job) {
    bool expected = false;
    if (!session().lookup_running.compare_exchange_strong(expected, true)) return false;
    try {
        std::thread([job = std::move(job)] {
            if (!(job.ask_first && job.ask_first(job))) {
                const LookupOutcome outcome = cddb_lookup(job);
                if (job.after_cddb) job.after_cddb(job, outcome);
            }
            session().lookup_running = false;
            if (job.end_wait) job.end_wait();
        }).detach();
    } catch (...) {
        session().lookup_running = false;
        return false;
    }
    return true;
}

}  // namespace quillon
