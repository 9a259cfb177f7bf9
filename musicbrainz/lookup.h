// The MusicBrainz disc id lookup: its settings, the request URL, and the
// download of the answer, paced and retried as the web service asks of its
// clients (a User-Agent naming the program and a contact, at most one
// request a second, a 503 tried again once after a pause).
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "cddb/pacing.h"
#include "musicbrainz/answer.h"
#include "platform/net/download.h"

namespace quillon {

inline constexpr const char* kMusicBrainzSection = "MusicBrainz";
inline constexpr const char* kDefaultMusicBrainzServer = "https://musicbrainz.org/";
// Where the service's operators can reach the user of the program.
inline constexpr const char* kDefaultMusicBrainzContact = "https://quillon.example.org/contact";
inline constexpr std::chrono::milliseconds kMusicBrainzRequestGap{1000};
inline constexpr std::chrono::milliseconds kMusicBrainzRetryPause{2000};

struct MusicBrainzSettings {
    bool enabled = true;
    std::string server = kDefaultMusicBrainzServer;  // ends in '/'
    std::string contact = kDefaultMusicBrainzContact;
    bool cover_art = true;  // front covers from the Cover Art Archive
    std::string cover_server = "https://coverartarchive.org/";  // ends in '/'
};

// Section "MusicBrainz": Enabled and CoverArt (anything but "false" is on),
// Server and CoverServer (a value that is no http or https address gives the
// default; a missing final '/' is added), Contact. Missing keys give the
// defaults.
MusicBrainzSettings read_musicbrainz_settings();

// "Quillon/<version> ( <contact> )", control characters left out; without a
// contact, the default one.
std::string musicbrainz_user_agent(const std::string& contact);

// "<server>ws/2/discid/<id>?inc=artist-credits+labels+recordings+release-groups+isrcs+genres&fmt=json";
// "" when the id is not a disc id or the server no http or https address.
std::string musicbrainz_discid_url(const std::string& server, const std::string& disc_id);

// The pacer of every MusicBrainz request of the process.
RequestPacer& musicbrainz_request_pacer();

struct MusicBrainzRequest {
    std::string server = kDefaultMusicBrainzServer;
    std::string disc_id;
    std::string user_agent;
    // The folder of the temporary answer file; "" for the system's.
    std::string work_folder;
    const std::atomic<bool>* cancel = nullptr;
    net::DownloadLimits limits{std::chrono::milliseconds(10'000), std::chrono::milliseconds(30'000),
                               kMusicBrainzMaxAnswerBytes};
    std::chrono::milliseconds request_gap = kMusicBrainzRequestGap;  // zero: no pacing
    std::chrono::milliseconds retry_pause = kMusicBrainzRetryPause;
};

enum class MusicBrainzStatus {
    found,      // at least one release holds the disc
    not_found,  // 404, or no release holds it
    refused,    // an answer too long or not the expected JSON
    cancelled,
    failed,     // bad URL, no answer, another HTTP status, file error
};

struct MusicBrainzResult {
    MusicBrainzStatus status = MusicBrainzStatus::failed;
    std::vector<MusicBrainzRelease> releases;
    std::string answer;  // the JSON text the releases were read from (found only)
    net::DownloadResult download;  // of the last attempt
    int attempts = 0;
};

// The whole lookup on the calling thread: waits its turn with the server,
// downloads, on a 503 waits retry_pause (the cancel flag ends the wait) and
// tries once more, then reads the answer.
MusicBrainzResult musicbrainz_lookup(const MusicBrainzRequest& request);

}  // namespace quillon
