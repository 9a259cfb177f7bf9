// The MusicBrainz web service (or anything posing as it) sends any bytes.
// The answer is read for a fixed disc id: the parser never throws, refuses
// what is too long, and every text it keeps is UTF-8 with sane numbers.
#include "core/text_encoding.h"
#include "musicbrainz/answer.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto releases = parse_musicbrainz_answer(text, "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
    if (!releases) return 0;
    fuzz::check(size <= kMusicBrainzMaxAnswerBytes, "a longer answer is refused");
    for (const MusicBrainzRelease& r : *releases) {
        fuzz::check(is_valid_utf8(r.id) && is_valid_utf8(r.title) && is_valid_utf8(r.artist) &&
                        is_valid_utf8(r.date) && is_valid_utf8(r.country) && is_valid_utf8(r.format),
                    "a release's texts are UTF-8");
        fuzz::check(r.disc_number >= 0 && r.disc_count >= 1, "a kept release has the disc on one of its media");
        for (const MusicBrainzTrack& t : r.tracks) {
            fuzz::check(is_valid_utf8(t.title) && is_valid_utf8(t.artist), "a track's texts are UTF-8");
            fuzz::check(t.position >= 0 && t.length_ms >= 0, "a track's numbers are not negative");
            for (const std::string& isrc : t.isrcs) fuzz::check(is_valid_utf8(isrc), "an ISRC is UTF-8");
        }
    }
    return 0;
}
