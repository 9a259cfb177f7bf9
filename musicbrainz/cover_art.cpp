/*
 * Builds the Cover Art Archive address of a release's front cover, downloads it into a temporary
 * file and keeps the bytes only when they begin with a JPEG or PNG signature. fetch_front_cover is
 * the one path through the file: cover_art_front_url checks the id and the server, mkostemp
 * reserves a unique file name, net::download_to_file fills that file, status_of turns the download
 * outcome into a CoverArtStatus, and the file is read back, sniffed by picture_mime_of and
 * unlinked. The helpers keep no state between calls.
 */
#include "musicbrainz/cover_art.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace quillon {
namespace {

// Needs both an http or https prefix and a server part that net::server_of_url can find;
// rfind(prefix, 0) matches only at the start of the text.
bool is_web_address(const std::string& url) {
    return (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) && !net::server_of_url(url).empty();
}

// Upper-case hex fails here, so an id written in capitals is not taken as an MBID.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A refused redirect is checked first, so a redirect away from http/https reads as refused
// whatever status the download reported.
CoverArtStatus status_of(const net::DownloadResult& d) {
    if (d.redirect_refused) return CoverArtStatus::refused;
    switch (d.status) {
        case net::DownloadStatus::ok: return CoverArtStatus::found;
        case net::DownloadStatus::cancelled: return CoverArtStatus::cancelled;
        case net::DownloadStatus::too_large: return CoverArtStatus::refused;
        case net::DownloadStatus::http_error:
            // Only 404 means the release has no front cover; any other HTTP error, a 503 for
            // example, reads as failed.
            return d.http_status == 404 ? CoverArtStatus::not_found : CoverArtStatus::failed;
        case net::DownloadStatus::bad_url:
        case net::DownloadStatus::no_answer:
        case net::DownloadStatus::file_error:
        case net::DownloadStatus::failed: break;
    }
    return CoverArtStatus::failed;
}

}  // namespace

// Checks the length of 36, then a dash at 8, 13, 18 and 23 and lower-case hex everywhere else;
// kVariousArtistsId, for example, passes.
bool is_musicbrainz_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !is_lower_hex(id[i])) return false;
    }
    return true;
}

std::string picture_mime_of(std::string_view bytes) {
    static constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
    static constexpr std::string_view kPng("\x89PNG\r\n\x1A\n", 8);
    // substr stops at the end of the text, so input shorter than a signature compares unequal and
    // yields an empty type.
    if (bytes.substr(0, kJpeg.size()) == kJpeg) return "image/jpeg";
    if (bytes.substr(0, kPng.size()) == kPng) return "image/png";
    return {};
}

std::string cover_art_front_url(const std::string& server, const std::string& release_id) {
    if (!is_musicbrainz_id(release_id) || !is_web_address(server)) return {};
    std::string base = server;
    // is_web_address has already made sure base is not empty, so back() is safe to call; the slash
    // joins the path even when the server is given without one.
    if (base.back() != '/') base += '/';
    return base + "release/" + release_id + "/front";
}

CoverArtResult fetch_front_cover(const CoverArtRequest& request) {
    CoverArtResult r;
    const std::string url = cover_art_front_url(request.server, request.release_id);
    if (url.empty()) {
        r.download.status = net::DownloadStatus::bad_url;
        return r;
    }
    std::error_code ec;
    std::string folder = request.work_folder;
    // The error_code overload keeps this from throwing; when it fails, the folder is empty and the
    // path starts at '/'.
    if (folder.empty()) folder = std::filesystem::temp_directory_path(ec).string();
    std::string path = folder + "/CoverArt.XXXXXX";
    // mkostemp replaces the six X with a unique suffix and creates the file, so no other run
    // writes to the same name; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        r.download.status = net::DownloadStatus::file_error;
        r.download.error = std::strerror(errno);
        return r;
    }
    ::close(fd);
    // The descriptor was only needed to create the file; the download opens the file again by its
    // path.
    r.download = net::download_to_file(url, path, request.cancel, request.limits, request.user_agent);
    r.status = status_of(r.download);
    if (r.status == CoverArtStatus::found) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened or read fails the whole result, even though the download
        // itself reported ok.
        if (!in.is_open() || in.bad()) {
            r.status = CoverArtStatus::failed;
        } else if (const std::string mime = picture_mime_of(bytes); mime.empty()) {
            // An error page, a GIF or anything else a server may send as a picture.
            r.status = CoverArtStatus::refused;
        } else {
            // Held as shared and const, so every holder of the result sees the same picture.
            auto picture = std::make_shared<CoverPicture>();
            picture->bytes.assign(bytes.begin(), bytes.end());
            picture->mime = mime;
            r.picture = std::move(picture);
        }
    }
    ::unlink(path.c_str());
    return r;
}

}  // namespace quillon
