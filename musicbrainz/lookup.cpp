/*
 * Reads the MusicBrainz settings, builds the disc id request URL and runs one lookup on the
 * calling thread. Each attempt downloads into a temporary file of its own after waiting its turn
 * with the process-wide pacer, then reads the file back and removes it. A 503 gets exactly one
 * more attempt after a pause that the cancel flag can cut short. The last attempt's download
 * status is mapped onto MusicBrainzStatus, and an ok answer is parsed, with the raw text kept only
 * when releases were found.
 */
#include "musicbrainz/lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "core/settings.h"
#include "musicbrainz/disc_id.h"

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "1.9"
#endif

namespace quillon {
namespace {

bool is_web_address(const std::string& url) {
    return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) && !net::server_of_url(url).empty();
}

std::string setting_or(const char* key, const char* fallback) {
    const std::string value = read_setting_raw(kMusicBrainzSection, key);
    // Only an absent key gives the fallback; a key present with an empty value comes back as "",
    // which callers such as Contact handle themselves.
    return value == kMissingValue ? std::string(fallback) : value;
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal here; only a stream error (bad) drops the text.
    if (in.bad()) return std::nullopt;
    return text;
}

// Waits `pause`, polling the cancel flag; false when it was set.
bool pause_unless_cancelled(std::chrono::milliseconds pause, const std::atomic<bool>* cancel) {
    // The steady clock keeps changes of the wall clock from stretching or cutting the wait;
    // sleeping in slices of at most 20 ms means a cancel is noticed within about that, e.g. a 2000
    // ms pause is about 100 slices.
    const auto end = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < end) {
        if (cancel && cancel->load()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
    }
    // The flag is checked once more after the last slice, so a cancel set during it still counts;
    // a zero pause skips the loop and only this check runs.
    return !(cancel && cancel->load());
}

// The download's outcome, plus the answer text, which is filled only when the download succeeded
// and the file was read back.
struct Attempt {
    net::DownloadResult result;
    std::string text;
};

// One paced download into a temporary file of its own, read back and removed.
Attempt download_once(const MusicBrainzRequest& request, const std::string& url) {
    Attempt a;
    std::error_code ec;
    std::string folder = request.work_folder;
    if (folder.empty()) folder = std::filesystem::temp_directory_path(ec).string();
    std::string path = folder + "/MusicBrainz.json.XXXXXX";
    // mkostemp creates the file exclusively and writes the chosen name into the buffer in place;
    // O_CLOEXEC keeps the descriptor out of child processes. Only the name is used later, so the
    // descriptor is closed at once.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        a.result.status = net::DownloadStatus::file_error;
        a.result.error = std::strerror(errno);
        return a;
    }
    ::close(fd);
    // A zero gap, or a URL without a server, skips both the wait and the request_ended call.
    const std::string server = request.request_gap.count() > 0 ? net::server_of_url(url) : std::string();
    if (!server.empty() && !musicbrainz_request_pacer().wait_turn(server, request.request_gap, request.cancel)) {
        ::unlink(path.c_str());
        a.result.status = net::DownloadStatus::cancelled;
        return a;
    }
    a.result = net::download_to_file(url, path, request.cancel, request.limits, request.user_agent);
    // The pacer hears of the request's end whatever the download's outcome.
    if (!server.empty()) musicbrainz_request_pacer().request_ended(server, request.request_gap);
    if (a.result.ok()) {
        std::optional<std::string> text = read_whole_file(path);
        if (text) {
            a.text = std::move(*text);
        } else {
            // A download that succeeded but cannot be read back is reported as a file error, not
            // as ok.
            a.result.status = net::DownloadStatus::file_error;
        }
    }
    ::unlink(path.c_str());
    return a;
}

}  // namespace

MusicBrainzSettings read_musicbrainz_settings() {
    MusicBrainzSettings s;
    s.enabled = setting_or("Enabled", "true") != "false";
    std::string server = setting_or("Server", kDefaultMusicBrainzServer);
    if (!is_web_address(server)) server = kDefaultMusicBrainzServer;
    // is_web_address guarantees a non-empty string, so back() is safe here.
    if (server.back() != '/') server += '/';
    s.server = server;
    const std::string contact = setting_or("Contact", kDefaultMusicBrainzContact);
    // An empty Contact gives the default contact rather than an empty one in the User-Agent.
    s.contact = contact.empty() ? std::string(kDefaultMusicBrainzContact) : contact;
    s.cover_art = setting_or("CoverArt", "true") != "false";
    std::string cover = setting_or("CoverServer", s.cover_server.c_str());
    if (!is_web_address(cover)) cover = s.cover_server;
    if (cover.back() != '/') cover += '/';
    s.cover_server = cover;
    return s;
}

std::string musicbrainz_user_agent(const std::string& contact) {
    // Control characters would end the header line: they are left out.
    std::string clean;
    for (const char c : contact)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    return std::string("Quillon/") + QUILLON_VERSION + " ( " +
           (clean.empty() ? std::string(kDefaultMusicBrainzContact) : clean) + " )";
}

std::string musicbrainz_discid_url(const std::string& server, const std::string& disc_id) {
    // The empty string is what musicbrainz_lookup turns into bad_url.
    if (!is_musicbrainz_disc_id(disc_id) || !is_web_address(server)) return {};
    std::string base = server;
    if (base.back() != '/') base += '/';
    return base + "ws/2/discid/" + disc_id + "?inc=artist-credits+labels+recordings+release-groups+isrcs+genres&fmt=json";
}

RequestPacer& musicbrainz_request_pacer() {
    // A function-local static: built on first use, its initialisation is thread-safe, and every
    // caller gets the same pacer.
    static RequestPacer pacer;
    return pacer;
}

MusicBrainzResult musicbrainz_lookup(const MusicBrainzRequest& request) {
    MusicBrainzResult r;
    const std::string url = musicbrainz_discid_url(request.server, request.disc_id);
    if (url.empty()) {
        // No download is tried: attempts stays 0 and status keeps its default, failed.
        r.download.status = net::DownloadStatus::bad_url;
        return r;
    }
    Attempt a = download_once(request, url);
    r.attempts = 1;
    // Only a 503 is tried again, and only once; every other HTTP error is final.
    if (a.result.status == net::DownloadStatus::http_error && a.result.http_status == 503) {
        // The service is busy or the rate was exceeded: one more try later.
        if (!pause_unless_cancelled(request.retry_pause, request.cancel)) {
            r.status = MusicBrainzStatus::cancelled;
            r.download = a.result;
            return r;
        }
        a = download_once(request, url);
        // The second attempt replaces the first, so r.download always reports the last one.
        r.attempts = 2;
    }
    r.download = a.result;
    switch (a.result.status) {
        case net::DownloadStatus::ok: break;
        case net::DownloadStatus::cancelled: r.status = MusicBrainzStatus::cancelled; return r;
        // An answer over the size limit counts as refused, like one that does not parse.
        case net::DownloadStatus::too_large: r.status = MusicBrainzStatus::refused; return r;
        case net::DownloadStatus::http_error:
            r.status = a.result.http_status == 404 ? MusicBrainzStatus::not_found : MusicBrainzStatus::failed;
            return r;
        default: r.status = MusicBrainzStatus::failed; return r;
    }
    // nullopt means unreadable JSON (refused); an empty list means the service answered but no
    // release holds the disc (not_found).
    std::optional<std::vector<MusicBrainzRelease>> releases = parse_musicbrainz_answer(a.text, request.disc_id);
    if (!releases) {
        r.status = MusicBrainzStatus::refused;
        return r;
    }
    r.releases = std::move(*releases);
    r.status = r.releases.empty() ? MusicBrainzStatus::not_found : MusicBrainzStatus::found;
    // The text is kept only for found, so a caller storing it in the cache never stores an answer
    // without releases.
    if (r.status == MusicBrainzStatus::found) r.answer = std::move(a.text);
    return r;
}

}  // namespace quillon
