/*
 * Turns a drive's track table into the form libdiscid takes and asks libdiscid for the MusicBrainz
 * disc id. musicbrainz_toc picks the tracks MusicBrainz counts and the lead-out,
 * musicbrainz_disc_id(toc) checks the ranges and lays the offsets out by track number, and the
 * TrackTable overload chains the two. is_musicbrainz_disc_id checks only the shape of a text.
 */
#include "musicbrainz/disc_id.h"

#include <discid/discid.h>

#include <memory>

#include "drive/toc.h"

namespace quillon {

std::optional<MusicBrainzToc> musicbrainz_toc(const TrackTable& table) {
    const int count = table.count();
    if (count < 1) return std::nullopt;
    int last = count;
    int leadout = table.leadout;
    // Bit 2 (the value 4) of a track's control field marks a data track.
    const auto is_data = [&](int i) { return (table.track(i).control & 4) != 0; };
    // Only a data track at the very end after an audio track is dropped: with 12 tracks, the 12th
    // data and the 11th audio, last becomes 11 and the lead-out is kSessionGapFrames before track
    // 12's start.
    if (count >= 2 && is_data(count - 1) && !is_data(count - 2)) {
        // CD-Extra: the audio session ends before the data session's lead-in.
        last = count - 1;
        leadout = table.track(count - 1).start - kSessionGapFrames;
    }
    bool any_audio = false;
    for (int i = 0; i < last; ++i) any_audio = any_audio || !is_data(i);
    if (!any_audio) return std::nullopt;
    MusicBrainzToc toc;
    // A table whose first track number is 0 or less is counted from 1.
    toc.first = table.track(0).number > 0 ? table.track(0).number : 1;
    toc.last = toc.first + last - 1;
    toc.offsets.push_back(leadout);
    for (int i = 0; i < last; ++i) toc.offsets.push_back(table.track(i).start);
    return toc;
}

std::string musicbrainz_disc_id(const MusicBrainzToc& toc) {
    // libdiscid numbers tracks from 1 to 99, so a table outside that range gets no id.
    if (toc.first < 1 || toc.last < toc.first || toc.last > 99) return {};
    if (toc.offsets.size() != static_cast<size_t>(toc.last - toc.first + 2)) return {};
    // discid_put wants the offsets of tracks 1..last at their track numbers.
    int offsets[100] = {};
    offsets[0] = toc.offsets[0];
    // With first 3 and last 5, offsets[3..5] take toc.offsets[1..3]; the slots below first stay 0.
    for (int n = toc.first; n <= toc.last; ++n) offsets[n] = toc.offsets[static_cast<size_t>(n - toc.first + 1)];
    // discid_free releases the handle on every return below.
    const std::unique_ptr<DiscId, void (*)(DiscId*)> disc(discid_new(), discid_free);
    if (!disc) return {};
    if (!discid_put(disc.get(), toc.first, toc.last, offsets)) return {};
    const char* id = discid_get_id(disc.get());
    return id ? std::string(id) : std::string();
}

std::string musicbrainz_disc_id(const TrackTable& table) {
    const std::optional<MusicBrainzToc> toc = musicbrainz_toc(table);
    return toc ? musicbrainz_disc_id(*toc) : std::string();
}

bool is_musicbrainz_disc_id(const std::string& id) {
    if (id.size() != 28) return false;
    for (const char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quillon
