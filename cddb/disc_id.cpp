/*
 * Computes the CDDB disc identifier and the query command from the track table: the digit sums of
 * the track starts in seconds, the disc length in seconds and the track count are packed into one
 * 32-bit number, printed as eight hexadecimal digits, and followed in the query by each track's
 * start frame and the lead-out in whole seconds.
 */
#include "cddb/disc_id.h"

#include <cstdio>

namespace quillon {

// Zero or a negative x gives 0; 182 gives 1 + 8 + 2 = 11.
int cddb_digit_sum(int x) {
    int sum = 0;
    while (x > 0) {
        sum += x % 10;
        x /= 10;
    }
    return sum;
}

DiscQuery cddb_disc_query(const TrackTable& table) {
    DiscQuery q;
    const int count = table.count();
    if (count == 0) return q;

    uint32_t n = 0;
    for (int i = 0; i < count; ++i) {
        const TrackEntry& t = table.track(i);
        n += static_cast<uint32_t>(cddb_digit_sum(t.start_minute * 60 + t.start_second));
    }
    const int lead_minutes = table.leadout / kFramesPerMinute;
    const int lead_seconds = (table.leadout % kFramesPerMinute) / kFramesPerSecond;
    const TrackEntry& first = table.track(0);
    const int t = (lead_minutes * 60 + lead_seconds) - (first.start_minute * 60 + first.start_second);
    // A digit-sum total of 300 gives 300 mod 255 = 45 in the top byte.
    q.id = ((n % 255u) << 24) | (static_cast<uint32_t>(t) << 8) | static_cast<uint32_t>(count);

    char id_text[16];
    // %08x pads to eight digits, for example 0x1502ce03 gives "1502ce03"; the buffer holds them
    // and the NUL.
    std::snprintf(id_text, sizeof id_text, "%08x", q.id);
    q.disc_id = id_text;

    q.query_text = "cddb query " + q.disc_id + " " + std::to_string(count) + " ";
    // Each start frame is followed by a blank, so the text ends in a blank.
    for (int i = 0; i < count; ++i) q.query_text += std::to_string(table.track(i).start) + " ";
    q.query_text += std::to_string(table.leadout / kFramesPerSecond) + " ";
    return q;
}

}  // namespace quillon
