/*
 * Asks the CUETools database server about one disc and turns the outcome into a CtdbLookup.
 * lookup_ctdb answers at once when the lookup is switched off or the disc has no audio. Otherwise
 * it downloads the answer into a fresh temporary folder, reads it back under the size cap and
 * hands it to read_ctdb_answer. A 404 becomes not_in_database, and every other download failure
 * becomes a failed lookup whose reason failure_text words.
 */
#include "verify/ctdb_lookup.h"

#include <filesystem>
#include <system_error>

#include <stdlib.h>

#include "core/settings.h"
#include "platform/files/files.h"

namespace quillon {
namespace {

constexpr long kHttpNotFound = 404;

// Builds a lookup that holds only a status and, for failed ones, the reason; its entries stay
// empty.
CtdbLookup with_status(CtdbLookupStatus status, std::string failure = {}) {
    CtdbLookup lookup;
    lookup.status = status;
    lookup.failure = std::move(failure);
    return lookup;
}

// Called only for downloads that did not succeed. The ok case, and a failed transfer without a
// refused redirect, both fall through to the generic text at the end.
std::string failure_text(const net::DownloadResult& download) {
    switch (download.status) {
        case net::DownloadStatus::ok: break;
        case net::DownloadStatus::bad_url:
            return download.redirect_refused ? "the server redirected to an address that is not a web address"
                                             : "the server address is not usable";
        case net::DownloadStatus::no_answer: return "no connection to the server";
        case net::DownloadStatus::http_error:
            return "server error (HTTP " + std::to_string(download.http_status) + ")";
        case net::DownloadStatus::too_large: return "the server's answer is too large";
        case net::DownloadStatus::file_error: return "the answer could not be stored";
        case net::DownloadStatus::cancelled: return "cancelled";
        case net::DownloadStatus::failed:
            if (download.redirect_refused) return "too many redirects";
            break;
    }
    return "the transfer failed";
}

}  // namespace

std::string ctdb_user_agent() { return "Quillon 1.9 (Linux)"; }

CtdbLookupSettings ctdb_settings() {
    CtdbLookupSettings settings;
    settings.enabled = read_flag_setting(kCtdbSection, "Enabled");
    settings.server = read_setting(kCtdbSection, "Server");
    return settings;
}

CtdbLookup lookup_ctdb(const DiscLayout& disc, const CtdbLookupSettings& settings, const std::atomic<bool>* cancel) {
    if (!settings.enabled) return with_status(CtdbLookupStatus::disabled);
    // A TOC without track starts has no audio to look up, so it is answered as not in the database
    // without any request.
    if (ctdb_toc(disc).starts.empty()) return with_status(CtdbLookupStatus::not_in_database);

    // The answer lands in a private temporary folder and is read from there.
    std::error_code ec;
    // mkdtemp replaces the trailing six X's in place, so the string's own buffer is passed.
    // Failing to find the temporary directory or to create the folder ends the lookup as failed.
    std::string folder = (std::filesystem::temp_directory_path(ec) / "quillon-ctdb-XXXXXX").string();
    if (ec || !::mkdtemp(folder.data())) return with_status(CtdbLookupStatus::failed, "no folder for the answer");
    const std::string path = folder + "/answer.xml";
    const net::DownloadResult download = net::download_to_file(ctdb_lookup_url(settings.server, disc), path, cancel,
                                                               settings.limits, ctdb_user_agent());
    CtdbLookup lookup;
    if (download.ok()) {
        if (const auto body = files::read_regular(path, kMaxCtdbAnswerBytes)) {
            lookup = read_ctdb_answer(*body);
        } else {
            lookup = with_status(CtdbLookupStatus::failed, "the answer could not be read");
        }
    } else if (download.status == net::DownloadStatus::http_error && download.http_status == kHttpNotFound) {
        lookup = with_status(CtdbLookupStatus::not_in_database);
    } else {
        lookup = with_status(CtdbLookupStatus::failed, failure_text(download));
    }
    // Removes the folder and the answer in it on every path after the download. Errors go into ec
    // and are ignored, so cleanup never changes the result.
    std::filesystem::remove_all(folder, ec);
    return lookup;
}

}  // namespace quillon
