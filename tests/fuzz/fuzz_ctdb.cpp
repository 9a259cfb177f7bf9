// The CUETools database's answers are outside input: any bytes, any size.
// An answer is refused with a reason or read into entries that fit the
// answer; matching a rip's CRCs against whatever was read never claims more
// confidence than the entries hold.
#include "tests/fuzz/fuzz_support.h"
#include "verify/ctdb.h"

#include <string_view>

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const CtdbLookup lookup = read_ctdb_answer(body);
    fuzz::check((lookup.status == CtdbLookupStatus::found) == !lookup.entries.empty(), "found exactly with entries");
    fuzz::check(lookup.failure.empty() == (lookup.status != CtdbLookupStatus::failed), "a failure says why");
    fuzz::check(lookup.entries.size() <= 1000, "a bounded number of entries");
    int64_t sum = 0;
    for (const CtdbEntry& e : lookup.entries) {
        fuzz::check(e.confidence >= 0 && e.track_crcs.size() <= 99, "an entry within its limits");
        sum += e.confidence;
    }
    fuzz::check(lookup.total() >= 0 && lookup.total() <= sum, "the total of the entries");

    // A rip whose CRCs are the first entry's own, at a few offsets.
    CtdbOffsetCrcs crcs;
    crcs.lowest = -2;
    for (int i = 0; i < 5; ++i) crcs.crcs.push_back(lookup.entries.empty() ? 0u : lookup.entries[0].crc32 + i - 2);
    const CtdbMatch disc = ctdb_match_disc(lookup, crcs);
    fuzz::check(disc.confidence <= sum, "no more confidence than the entries hold");
    fuzz::check(lookup.entries.empty() || disc.result == CtdbResult::accurate, "the disc's own CRC matches");
    for (int t = 0; t < 3; ++t) {
        const CtdbMatch m = ctdb_match_track(lookup, crcs, t, 3);
        fuzz::check(m.confidence <= sum, "no more track confidence than the entries hold");
    }
    return 0;
}
