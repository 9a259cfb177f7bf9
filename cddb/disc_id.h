// The CDDB disc identifier and the text of the "cddb query" command, computed
// from the table of contents. Plain data in, plain text out.
#pragma once

#include <cstdint>
#include <string>

#include "drive/disc_model.h"

namespace quillon {

struct DiscQuery {
    uint32_t id = 0;
    std::string disc_id;     // "%08x" of id
    std::string query_text;  // "cddb query <id> <n> <starts...> <seconds> " (ends in a blank)
};

// Decimal digit sum (0 gives 0).
int cddb_digit_sum(int x);

// The identifier of a disc: n = sum of the digit sums of each track's start
// in whole seconds (minute * 60 + second, lead-in included), t = whole
// seconds from the first track's start to the lead-out, N = the track count;
// ((n mod 255) << 24) | (t << 8) | N. The query text lists every track's
// absolute start frame and the disc length in whole seconds (lead-out / 75).
// A table without tracks gives an empty query text.
DiscQuery cddb_disc_query(const TrackTable& table);

}  // namespace quillon
