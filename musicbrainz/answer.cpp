#include "musicbrainz/answer.h"

#include <nlohmann/json.hpp>

namespace quillon {
namespace {

using Json = nlohmann::json;

// Each accessor reads a field only when it has the expected type, so an
// unexpected answer never throws.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string text_of(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

int int_of(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer()) return 0;
    const auto n = value->get<long long>();
    return n < 0 || n > 1'000'000'000 ? 0 : static_cast<int>(n);
}

const Json& array_of(const Json& object, const char* key) {
    static const Json empty = Json::array();
    const Json* value = member(object, key);
    return value && value->is_array() ? *value : empty;
}

// "name" + "joinphrase" of each credit in order: "Artist A feat. Artist B".
std::string joined_credit(const Json& object, std::vector<std::string>* ids) {
    std::string text;
    for (const Json& credit : array_of(object, "artist-credit")) {
        text += text_of(credit, "name") + text_of(credit, "joinphrase");
        if (ids) {
            const Json* artist = member(credit, "artist");
            const std::string id = artist ? text_of(*artist, "id") : std::string();
            if (!id.empty()) ids->push_back(id);
        }
    }
    return text;
}

bool holds_disc(const Json& medium, std::string_view disc_id) {
    for (const Json& disc : array_of(medium, "discs"))
        if (!disc_id.empty() && text_of(disc, "id") == disc_id) return true;
    return false;
}

MusicBrainzTrack read_track(const Json& track) {
    MusicBrainzTrack t;
    t.id = text_of(track, "id");
    t.position = int_of(track, "position");
    t.title = text_of(track, "title");
    t.length_ms = int_of(track, "length");
    const Json* recording = member(track, "recording");
    static const Json none = Json::object();
    const Json& rec = recording && recording->is_object() ? *recording : none;
    t.recording = text_of(rec, "id");
    if (t.title.empty()) t.title = text_of(rec, "title");
    // The track's own credit, else the recording's.
    t.artist = joined_credit(track, &t.artist_ids);
    if (t.artist.empty() && t.artist_ids.empty()) t.artist = joined_credit(rec, &t.artist_ids);
    for (const Json& isrc : array_of(rec, "isrcs"))
        if (isrc.is_string()) t.isrcs.push_back(isrc.get<std::string>());
    return t;
}

// A MusicBrainz identifier: a UUID in its text form, 8-4-4-4-12 hexadecimal
// digits. A release named otherwise cannot be asked for again (its cover,
// its stored copy, its tags all go by that id).
bool is_mbid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<MusicBrainzRelease>> parse(const Json& answer, std::string_view disc_id) {
    const Json* releases = member(answer, "releases");
    if (!releases || !releases->is_array()) return std::nullopt;
    std::vector<MusicBrainzRelease> out;
    for (const Json& release : *releases) {
        if (!release.is_object() || !is_mbid(text_of(release, "id"))) continue;
        const Json& media = array_of(release, "media");
        for (const Json& medium : media) {
            if (!holds_disc(medium, disc_id)) continue;
            MusicBrainzRelease r;
            r.id = text_of(release, "id");
            r.title = text_of(release, "title");
            r.artist = joined_credit(release, &r.artist_ids);
            r.date = text_of(release, "date");
            r.country = text_of(release, "country");
            r.disc_number = int_of(medium, "position");
            r.disc_count = static_cast<int>(media.size());
            r.format = text_of(medium, "format");
            for (const Json& track : array_of(medium, "tracks"))
                if (track.is_object()) r.tracks.push_back(read_track(track));
            out.push_back(std::move(r));
            break;  // one medium per release: a disc is on a release once
        }
    }
    return out;
}

}  // namespace

std::optional<std::vector<MusicBrainzRelease>> parse_musicbrainz_answer(std::string_view json,
                                                                        std::string_view disc_id) {
    if (json.size() > kMusicBrainzMaxAnswerBytes) return std::nullopt;
    try {
        const Json answer = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
        if (answer.is_discarded()) return std::nullopt;
        return parse(answer, disc_id);
    } catch (...) {
        // Allocation failure or a depth the library refuses: no answer.
        return std::nullopt;
    }
}

}  // namespace quillon
