// HTTP downloads into a file: the stand-in for the classic "download a URL to
// a file" call, over libcurl.
//
// The answer goes to a temporary file beside the target, which replaces the
// target only when the whole download succeeded, so a failed, refused or
// cancelled download never leaves half an answer behind (the old file, if
// any, stays as it was).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::net {

struct DownloadLimits {
    // Giving up on a server that does not accept the connection.
    std::chrono::milliseconds connect_timeout{10'000};
    // Giving up on the whole transfer, connection included.
    std::chrono::milliseconds total_timeout{30'000};
    // A bigger answer is a failed download.
    std::size_t max_bytes = 1024 * 1024;
};

enum class DownloadStatus {
    ok,
    bad_url,       // nothing sent: an empty URL or one libcurl refuses
    no_answer,     // no connection, or the time-out ran out
    http_error,    // an HTTP status other than 200
    too_large,     // more than max_bytes
    file_error,    // the temporary file could not be written or renamed
    cancelled,     // the cancel flag was set
    failed,        // any other transfer error
};

struct DownloadResult {
    DownloadStatus status = DownloadStatus::failed;
    long http_status = 0;  // the server's status when it sent one
    std::string error;     // libcurl's or the file system's words, for logs
    // A redirect led away from http and https, or past the hop limit
    // (kMaxRedirects): the status is bad_url or failed, and this says why.
    bool redirect_refused = false;

    bool ok() const { return status == DownloadStatus::ok; }
};

// Redirects followed at most, each only to an http or https address.
inline constexpr long kMaxRedirects = 5;

// The URL as it goes out: every blank becomes %20; nothing else changes.
std::string escape_blanks(std::string_view url);

// The server a web address reaches, as "host:port" (the host in lower case,
// the scheme's port when the address names none), read the way the download
// reads it; "" for a text that is no http or https address.
std::string server_of_url(std::string_view url);

// The User-Agent sent when the caller names none.
inline constexpr const char* kDefaultUserAgent = "Quillon/1.9";

// GET `url` (blanks sent as %20) into the file at `path`. Proxies come from
// the usual environment variables (http_proxy, HTTPS_PROXY, no_proxy).
// `cancel`, when given, is polled about every 20 ms: once it is true the
// transfer is dropped at once and the result is `cancelled`. `user_agent`
// empty sends kDefaultUserAgent.
DownloadResult download_to_file(const std::string& url, const std::string& path,
                                const std::atomic<bool>* cancel = nullptr,
                                const DownloadLimits& limits = {},
                                const std::string& user_agent = {});

}  // namespace quillon::net
