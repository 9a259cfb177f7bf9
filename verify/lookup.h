// The AccurateRip lookup of one disc: its dBAR file from the database
// server, kept in a cache folder beside the CDDB folder. Runs on a job
// thread, never on the user-interface thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/net/download.h"
#include "verify/accuraterip.h"

namespace quillon {

inline constexpr const char* kAccurateRipSection = "AccurateRip";
// A dBAR file holds one record per distinct submission, each at most 904
// bytes: half a megabyte is far more than any disc has.
inline constexpr std::size_t kMaxDbarBytes = 512 * 1024;

struct ArLookupSettings {
    bool enabled = true;
    std::string server;        // the folder the dBAR paths hang below
    std::string cache_folder;  // where answers are kept; empty: not kept
    net::DownloadLimits limits{std::chrono::milliseconds(10'000), std::chrono::milliseconds(30'000), kMaxDbarBytes};
};

// "Quillon/1.9 ( http://quillon.example.org )": who asks, as the database
// wants it said.
std::string accuraterip_user_agent();

// The folder "AccurateRip" beside the CDDB folder (same parent).
std::string accuraterip_cache_folder(const std::string& cddb_folder);

// "Enabled" and "Server" of the settings section (missing keys written with
// their defaults), and the cache folder of the running program.
ArLookupSettings accuraterip_settings();

// The disc's answer: from the cache when it holds records for the disc, else
// downloaded from <server>/<dbar_path> into the cache. A 404 says the disc is
// not in the database; any other failure (no answer, an error status, an
// answer over the size cap, a body that is no dBAR file) is a failed lookup.
// Only answers with records for the disc stay in the cache. Disabled: status
// disabled, nothing sent.
ArLookup lookup_accuraterip(const DiscIds& ids, const ArLookupSettings& settings,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace quillon
