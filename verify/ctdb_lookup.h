// The CUETools database lookup of one disc over HTTP. Runs on a job thread,
// never on the user-interface thread. Read only: nothing is ever submitted.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "platform/net/download.h"
#include "verify/ctdb.h"

namespace quillon {

inline constexpr const char* kCtdbSection = "CTDB";

struct CtdbLookupSettings {
    bool enabled = true;
    std::string server;  // the folder lookup2.php lies in
    net::DownloadLimits limits{std::chrono::milliseconds(15'000), std::chrono::milliseconds(30'000),
                               kMaxCtdbAnswerBytes};
};

// "Quillon 1.9 (Linux)": who asks, in the form the database's clients use.
std::string ctdb_user_agent();

// "Enabled" and "Server" of the section "CTDB" (missing keys written with
// their defaults).
CtdbLookupSettings ctdb_settings();

// The disc's entries from <server>lookup2.php. A 404 says the disc is not in
// the database (as does an answer without entries); any other failure (no
// answer, an error status, an answer over the size cap, a body that is no
// database answer) is a failed lookup with its reason. Disabled: status
// disabled, nothing sent. A disc without audio is not in the database.
CtdbLookup lookup_ctdb(const DiscLayout& disc, const CtdbLookupSettings& settings,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace quillon
