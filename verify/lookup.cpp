/*
 * Looks up one disc's AccurateRip dBAR file, preferring a copy in a cache folder beside the CDDB
 * folder. lookup_accuraterip returns a cached answer only when read_dbar_answer finds records for
 * the disc in it. Otherwise it downloads into the cache, or into a temporary folder when there is
 * no cache, and parses the file. The file stays in the cache only when the disc was found.
 * Settings come from the program's settings section and its application paths.
 */
#include "verify/lookup.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "core/app_paths.h"
#include "core/settings.h"
#include "platform/files/files.h"

namespace quillon {
namespace {

constexpr long kHttpNotFound = 404;

// The whole file when it is a regular file within the cap (a FIFO in the
// cache never blocks the caller).
std::optional<std::vector<uint8_t>> read_capped(const std::string& path) {
    const std::optional<std::string> text = files::read_regular(path, kMaxDbarBytes);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

ArLookup with_status(ArLookupStatus status) {
    ArLookup lookup;
    lookup.status = status;
    return lookup;
}

}  // namespace

std::string accuraterip_user_agent() {
    return std::string("Quillon/1.9 ( ") + kDefaultMakerSite + " )";
}

// Example: "/a/b/cddb/" has no file name, so it becomes "/a/b/cddb" and the result is
// "/a/b/AccurateRip". An empty folder gives an empty string, which leaves answers uncached.
std::string accuraterip_cache_folder(const std::string& cddb_folder) {
    if (cddb_folder.empty()) return {};
    std::filesystem::path folder(cddb_folder);
    if (!folder.has_filename()) folder = folder.parent_path();  // a closing "/"
    return (folder.parent_path() / "AccurateRip").string();
}

ArLookupSettings accuraterip_settings() {
    ArLookupSettings settings;
    settings.enabled = read_flag_setting(kAccurateRipSection, "Enabled");
    settings.server = read_setting(kAccurateRipSection, "Server");
    // Without application paths the cache folder stays empty, and every answer goes through a
    // temporary folder.
    if (const AppPaths* paths = app_paths()) settings.cache_folder = accuraterip_cache_folder(paths->cddb_folder);
    return settings;
}

// Why a lookup whose download ended this way failed.
static std::string lookup_failure_text(const net::DownloadResult& download) {
    switch (download.status) {
        // Reached when the download succeeded but the body could not be read or held no record for
        // the disc.
        case net::DownloadStatus::ok: return "the server's answer is no AccurateRip record";
        case net::DownloadStatus::bad_url: return "the server address is not usable";
        case net::DownloadStatus::no_answer: return "no connection to the server";
        case net::DownloadStatus::http_error:
            return "server error (HTTP " + std::to_string(download.http_status) + ")";
        case net::DownloadStatus::too_large: return "the server's answer is too large";
        case net::DownloadStatus::file_error: return "the answer could not be stored";
        case net::DownloadStatus::cancelled: return "cancelled";
        case net::DownloadStatus::failed: break;
    }
    return "the transfer failed";
}

ArLookup lookup_accuraterip(const DiscIds& ids, const ArLookupSettings& settings, const std::atomic<bool>* cancel) {
    if (!settings.enabled) return with_status(ArLookupStatus::disabled);
    if (ids.audio_tracks <= 0) return with_status(ArLookupStatus::not_in_database);

    // The file name comes from the disc's own identifiers only.
    std::error_code ec;
    std::string path;
    // A cached file whose answer is anything but found is not returned. It is downloaded again
    // into the same path, which replaces it.
    if (!settings.cache_folder.empty()) {
        std::filesystem::create_directories(settings.cache_folder, ec);
        path = settings.cache_folder + "/" + dbar_name(ids);
        if (const auto cached = read_capped(path)) {
            ArLookup lookup = read_dbar_answer(*cached, ids);
            if (lookup.status == ArLookupStatus::found) return lookup;
        }
    }
    // Without a cache folder the answer lands in a private temporary folder.
    std::string temp_dir;
    // ec still holds the result of create_directories here, so a cache folder that could not be
    // made also falls back to a temporary folder.
    if (path.empty() || ec) {
        temp_dir = (std::filesystem::temp_directory_path(ec) / "quillon-ar-XXXXXX").string();
        if (ec || !::mkdtemp(temp_dir.data())) {
            ArLookup failed = with_status(ArLookupStatus::failed);
            failed.failure = "no folder for the answer";
            return failed;
        }
        path = temp_dir + "/" + dbar_name(ids);
    }

    const net::DownloadResult download =
        net::download_to_file(dbar_url(settings.server, ids), path, cancel, settings.limits, accuraterip_user_agent());
    ArLookup lookup;
    if (download.ok()) {
        if (const auto body = read_capped(path)) lookup = read_dbar_answer(*body, ids);
    } else if (download.status == net::DownloadStatus::http_error && download.http_status == kHttpNotFound) {
        lookup.status = ArLookupStatus::not_in_database;
    }
    // A lookup left failed, whether by the download or by the parse, takes its reason from the
    // download status.
    if (lookup.status == ArLookupStatus::failed) lookup.failure = lookup_failure_text(download);
    // A cached answer stays only when it was found. Any other answer, and every answer in a
    // temporary folder, is deleted, so a later lookup asks the server again.
    if (lookup.status != ArLookupStatus::found || !temp_dir.empty()) std::filesystem::remove(path, ec);
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir, ec);
    return lookup;
}

}  // namespace quillon
