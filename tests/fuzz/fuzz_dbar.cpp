// AccurateRip answers are outside input: any bytes, any size. The first 13
// bytes name the disc the answer is read for (a record header), the rest is
// the answer. Every record kept belongs to that disc and has its track count;
// matching any track position says something without reading past a record.
#include "tests/fuzz/fuzz_support.h"
#include "verify/accuraterip.h"

#include <cstring>

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    DiscIds expected;
    expected.audio_tracks = data[0];
    std::memcpy(&expected.id1, data + 1, 4);
    std::memcpy(&expected.id2, data + 5, 4);
    std::memcpy(&expected.cddb, data + 9, 4);
    const std::span<const uint8_t> body(data + 13, size - 13);

    const std::vector<DbarRecord> records = parse_dbar(body, expected);
    fuzz::check(records.size() <= body.size() / 13, "records fit in the answer");
    for (const DbarRecord& r : records) {
        fuzz::check(r.ids == expected, "a record kept is the disc's own");
        fuzz::check(r.tracks.size() == static_cast<size_t>(expected.audio_tracks), "a record has the disc's track count");
    }
    const ArLookup lookup = read_dbar_answer(body, expected);
    fuzz::check(lookup.records.size() == records.size(), "the answer keeps the same records");
    fuzz::check((lookup.status == ArLookupStatus::found) == !records.empty(), "found exactly when a record is kept");
    for (int slot = 0; slot <= expected.audio_tracks; ++slot) {
        const ArTrackMatch m = match_track(lookup, slot, 0x12345678, 0);
        fuzz::check(m.result != ArResult::accurate || m.v1_match || m.v2_match, "accurate only on a match");
        fuzz::check(m.db_crcs.size() <= records.size(), "one entry a record at most");
    }
    return 0;
}
