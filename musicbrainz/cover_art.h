// The front cover of a release from the Cover Art Archive: one GET of
// "<server>release/<mbid>/front", its redirects followed within http and
// https, the answer capped in size and kept only when its own first bytes
// say it is a JPEG or PNG picture. The archive asks for no pacing; the
// User-Agent is sent all the same.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/download.h"
#include "rip/disc_tags.h"

namespace quillon {

inline constexpr const char* kDefaultCoverArtServer = "https://coverartarchive.org/";
// A bigger answer is refused unread.
inline constexpr std::size_t kCoverArtMaxBytes = 10 * 1024 * 1024;

// True for a MusicBrainz id (MBID): a UUID of 36 characters, lower-case
// hexadecimal digits in groups of 8-4-4-4-12 joined by '-'.
bool is_musicbrainz_id(std::string_view id);

// "image/jpeg" for bytes that start FF D8 FF, "image/png" for the PNG
// signature 89 50 4E 47 0D 0A 1A 0A, "" for anything else.
std::string picture_mime_of(std::string_view bytes);

// "<server>release/<mbid>/front"; "" when the id is no MBID or the server no
// http or https address.
std::string cover_art_front_url(const std::string& server, const std::string& release_id);

struct CoverArtRequest {
    std::string server = kDefaultCoverArtServer;  // ends in '/'
    std::string release_id;   // a checked MBID (36-char UUID)
    std::string user_agent;
    std::string work_folder;  // "" for the system's temp folder
    const std::atomic<bool>* cancel = nullptr;
    net::DownloadLimits limits{std::chrono::milliseconds(10'000), std::chrono::milliseconds(60'000),
                               kCoverArtMaxBytes};
};

enum class CoverArtStatus {
    found,      // a JPEG or PNG picture
    not_found,  // 404: the release has no front cover
    refused,    // too large, not a JPEG or PNG, or a redirect away from http/https
    cancelled,
    failed,     // no MBID, bad server, no answer, another HTTP status, file error
};

struct CoverArtResult {
    CoverArtStatus status = CoverArtStatus::failed;
    std::shared_ptr<const CoverPicture> picture;  // set when found
    net::DownloadResult download;                 // for logs
};

// The whole download on the calling thread (never the window's).
CoverArtResult fetch_front_cover(const CoverArtRequest& request);

}  // namespace quillon
