/*
 * Downloads one http or https address into a file through libcurl's multi interface, so the loop
 * can check a cancel flag between short polls. The body goes through write_body into a mkstemp
 * temporary beside the target; Transfer's destructor removes the handles and deletes that
 * temporary on every early return. Only a complete answer with status 200 that flushes and syncs
 * is renamed onto the target path. The result checks cancellation, size, write failures and
 * refused redirects before libcurl's code and the HTTP status. server_of_url and escape_blanks
 * serve both the request and naming a server.
 */
#include "platform/net/download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace quillon::net {
namespace {

// The poll timeout bounds how long a set cancel flag can go unnoticed while the transfer waits.
constexpr int kPollMs = 20;

void global_init() {
    // curl_global_init must not run on several threads at once; call_once runs it exactly once for
    // the process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes while it arrives.
struct Sink {
    std::FILE* file = nullptr;
    std::size_t written = 0;
    std::size_t max_bytes = 0;
    bool too_large = false;
    bool write_failed = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // With a limit of 1000, 900 written and a 200-byte chunk, the chunk is refused and nothing of
    // it is written.
    if (sink->written + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // makes libcurl stop with a write error
    }
    // A zero-length chunk writes nothing and is accepted.
    if (n > 0 && std::fwrite(data, 1, n, sink->file) != n) {
        sink->write_failed = true;
        return 0;
    }
    sink->written += n;
    return n;
}

// Owns the easy and multi handles and the temporary file of one download.
struct Transfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string temp_path;
    Sink sink;

    ~Transfer() {
        // The easy handle is taken out of the multi handle before either is cleaned up; the
        // temporary is unlinked unless temp_path was cleared after the rename.
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (sink.file) std::fclose(sink.file);
        if (!temp_path.empty()) ::unlink(temp_path.c_str());
    }
};

DownloadResult result(DownloadStatus status, std::string error = {}, long http = 0) {
    DownloadResult r;
    r.status = status;
    r.error = std::move(error);
    r.http_status = http;
    return r;
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

}  // namespace

// Only spaces are escaped: "a b" becomes "a%20b"; every other character is copied as is.
std::string escape_blanks(std::string_view url) {
    std::string out;
    out.reserve(url.size() + 16);
    for (char c : url) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

// Gives the lowered host, a colon and the port for http or https, else empty; an https address
// with an upper-case host and no port gives the host lowered followed by ":443", since
// CURLU_DEFAULT_PORT fills in the scheme's default.
std::string server_of_url(std::string_view url) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string server;
    const std::string escaped = escape_blanks(url);
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(u, CURLUPART_URL, escaped.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        const std::string s = scheme;
        if (s == "http" || s == "https") {
            server = host;
            for (char& c : server) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            server += ':';
            server += port;
        }
    }
    // curl_free does nothing with null, so all three are freed whichever step failed.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return server;
}

DownloadResult download_to_file(const std::string& url, const std::string& path,
                                const std::atomic<bool>* cancel, const DownloadLimits& limits,
                                const std::string& user_agent) {
    if (url.empty() || path.empty()) return result(DownloadStatus::bad_url, "empty URL or path");
    global_init();

    Transfer t;
    // The temporary lies beside the target, so the final rename stays within one file system.
    t.temp_path = path + ".part-XXXXXX";
    const int fd = ::mkstemp(t.temp_path.data());
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        // Cleared so the destructor does not unlink the template name, which names no file.
        t.temp_path.clear();
        return result(DownloadStatus::file_error, why);
    }
    t.sink.file = ::fdopen(fd, "wb");
    if (!t.sink.file) {
        ::close(fd);
        return result(DownloadStatus::file_error, std::strerror(errno));
    }
    t.sink.max_bytes = limits.max_bytes;

    t.easy = curl_easy_init();
    t.multi = curl_multi_init();
    // Returning lets Transfer's destructor release whichever handle was made and remove the
    // temporary.
    if (!t.easy || !t.multi) return result(DownloadStatus::failed, "libcurl could not start");

    const std::string escaped = escape_blanks(url);
    curl_easy_setopt(t.easy, CURLOPT_URL, escaped.c_str());
    // Only web addresses: a setting holding file: or another scheme must not
    // make the program read local files or speak other protocols.
    curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals, which would reach whatever thread is running.
    curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    // libcurl refuses early when the server announces a larger size; write_body enforces the same
    // limit when no size is announced.
    curl_easy_setopt(t.easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t.sink);
    // An empty user agent falls back to kDefaultUserAgent.
    curl_easy_setopt(t.easy, CURLOPT_USERAGENT, user_agent.empty() ? kDefaultUserAgent : user_agent.c_str());
    curl_multi_add_handle(t.multi, t.easy);

    int running = 1;
    while (running) {
        // A multi-level error leaves the loop; with no done message read, code stays
        // CURLE_FAILED_INIT and the result is failed.
        if (curl_multi_perform(t.multi, &running) != CURLM_OK) break;
        // Cancellation is checked after every step; returning here removes the partial temporary.
        if (cancelled(cancel)) return result(DownloadStatus::cancelled);
        if (running) curl_multi_poll(t.multi, nullptr, 0, kPollMs, nullptr);
    }

    CURLcode code = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) code = msg->data.result;
    }
    long http = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &http);

    // Checked again after the transfer so a cancel arriving at the end still wins over any other
    // outcome.
    if (cancelled(cancel)) return result(DownloadStatus::cancelled);
    // Covers both size checks: this sink's flag and libcurl's own refusal.
    if (t.sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return result(DownloadStatus::too_large, "answer over the size limit", http);
    if (t.sink.write_failed) return result(DownloadStatus::file_error, "cannot write the answer", http);
    // The address asked for is http or https, so a refused protocol is one a
    // redirect led to.
    const bool redirect_refused = code == CURLE_TOO_MANY_REDIRECTS ||
                                  (code == CURLE_UNSUPPORTED_PROTOCOL && !server_of_url(url).empty());
    if (redirect_refused) {
        DownloadResult r = result(code == CURLE_TOO_MANY_REDIRECTS ? DownloadStatus::failed : DownloadStatus::bad_url,
                                  curl_easy_strerror(code), http);
        r.redirect_refused = true;
        return r;
    }
    switch (code) {
    case CURLE_OK: break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return result(DownloadStatus::bad_url, curl_easy_strerror(code));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING: return result(DownloadStatus::no_answer, curl_easy_strerror(code), http);
    default: return result(DownloadStatus::failed, curl_easy_strerror(code), http);
    }
    // Only 200 counts as success; 304, 206 or an error page give http_error and the body is
    // discarded.
    if (http != 200) return result(DownloadStatus::http_error, "HTTP status " + std::to_string(http), http);

    std::FILE* f = t.sink.file;
    // Taken out of the sink so the destructor does not close it a second time.
    t.sink.file = nullptr;
    // fflush then fsync puts the data on disk before the rename makes it visible under the final
    // name.
    const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) return result(DownloadStatus::file_error, "cannot write the answer", http);
    if (std::rename(t.temp_path.c_str(), path.c_str()) != 0)
        return result(DownloadStatus::file_error, std::strerror(errno), http);
    // Cleared so the destructor keeps the renamed file.
    t.temp_path.clear();
    return result(DownloadStatus::ok, {}, http);
}

}  // namespace quillon::net
