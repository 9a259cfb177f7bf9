/*
 * Turns a MusicBrainz disc-id lookup answer, given as JSON text, into the releases that hold that
 * disc. parse_musicbrainz_answer limits the text's size and parses it without exceptions. parse
 * then walks the releases array, skips entries whose id is not a well-formed MBID, and builds one
 * MusicBrainzRelease per release from its first medium that lists the disc: credits, labels,
 * genres, tracks and any pregap track. Every field is read through member, text_of, int_of and
 * array_of, which give an empty or zero value for a missing or wrongly typed field, so an odd
 * answer yields blank fields rather than an error.
 */
#include "musicbrainz/answer.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/media_codes.h"

namespace quillon {
namespace {

using Json = nlohmann::json;

// Each accessor reads a field only when it has the expected type, so an
// unexpected answer never throws.
const Json* member(const Json& object, const char* key) {
    // A non-object such as an array, a string or null has no members, so every accessor built on
    // this one falls back to its empty value.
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
    // Negative values and values over a billion read as 0, which also keeps the cast to int in
    // range: a length of -5 or of 3000000000 gives 0.
    return n < 0 || n > 1'000'000'000 ? 0 : static_cast<int>(n);
}

const Json& array_of(const Json& object, const char* key) {
    // A function-local static, so the reference returned for a missing array stays valid after the
    // call returns.
    static const Json empty = Json::array();
    const Json* value = member(object, key);
    return value && value->is_array() ? *value : empty;
}

// "name" + "joinphrase" of each credit in order: "Artist A feat. Artist B";
// in `sort` the same with each artist's sort name ("B, Artist A feat. ...")
// where the answer has one.
std::string joined_credit(const Json& object, std::vector<std::string>* ids, std::string* sort = nullptr) {
    // For credits {name "A", joinphrase " & "} and {name "B", joinphrase ""} the text is "A & B";
    // a sort name "Z" on A makes sorted "Z & B". Only non-empty ids are collected, so ids can be
    // shorter than the credit list.
    std::string text;
    std::string sorted;
    for (const Json& credit : array_of(object, "artist-credit")) {
        const std::string name = text_of(credit, "name");
        const std::string join = text_of(credit, "joinphrase");
        text += name + join;
        const Json* artist = member(credit, "artist");
        const std::string sort_name = artist ? text_of(*artist, "sort-name") : std::string();
        sorted += (sort_name.empty() ? name : sort_name) + join;
        if (ids) {
            const std::string id = artist ? text_of(*artist, "id") : std::string();
            if (!id.empty()) ids->push_back(id);
        }
    }
    if (sort) *sort = sorted;
    return text;
}

// Genres of `object` ({"name", "count"}) added to `counted`, a name met
// again keeping its higher count.
void add_genres(const Json& object, std::vector<std::pair<std::string, int>>& counted) {
    // A genre "rock" with count 3 on the release and 5 on its group ends as a single entry with 5;
    // entries without a name are skipped.
    for (const Json& genre : array_of(object, "genres")) {
        const std::string name = text_of(genre, "name");
        if (name.empty()) continue;
        const int count = int_of(genre, "count");
        auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& g) { return g.first == name; });
        if (it == counted.end()) counted.emplace_back(name, count);
        else it->second = std::max(it->second, count);
    }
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
    // A missing or non-object recording is read as an empty object, so the fallbacks below give
    // empty values instead of failing.
    const Json& rec = recording && recording->is_object() ? *recording : none;
    t.recording = text_of(rec, "id");
    if (t.title.empty()) t.title = text_of(rec, "title");
    // The track's own credit, else the recording's.
    t.artist = joined_credit(track, &t.artist_ids, &t.artist_sort);
    // The recording's credit is used only when the track's own credit gave neither text nor an id.
    if (t.artist.empty() && t.artist_ids.empty()) t.artist = joined_credit(rec, &t.artist_ids, &t.artist_sort);
    for (const Json& isrc : array_of(rec, "isrcs"))
        if (isrc.is_string() && !is_placeholder_code(isrc.get<std::string>())) t.isrcs.push_back(isrc.get<std::string>());
    return t;
}

// A MusicBrainz identifier: a UUID in its text form, 8-4-4-4-12 hexadecimal
// digits. A release named otherwise cannot be asked for again (its cover,
// its stored copy, its tags all go by that id).
bool is_mbid(std::string_view text) {
    // Only the shape is checked: 36 characters, hyphens at indexes 8, 13, 18 and 23, and hex
    // digits of either case everywhere else.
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
            r.artist = joined_credit(release, &r.artist_ids, &r.artist_sort);
            r.date = text_of(release, "date");
            r.country = text_of(release, "country");
            r.status = text_of(release, "status");
            r.barcode = text_of(release, "barcode");
            if (is_placeholder_code(r.barcode)) r.barcode.clear();
            if (const Json* text = member(release, "text-representation")) r.script = text_of(*text, "script");
            for (const Json& info : array_of(release, "label-info")) {
                MusicBrainzLabel label;
                label.catalog_number = text_of(info, "catalog-number");
                if (const Json* l = member(info, "label")) label.name = text_of(*l, "name");
                if (!label.name.empty() || !label.catalog_number.empty()) r.labels.push_back(std::move(label));
            }
            std::vector<std::pair<std::string, int>> genres;
            add_genres(release, genres);
            if (const Json* group = member(release, "release-group")) {
                r.release_group_id = text_of(*group, "id");
                r.primary_type = text_of(*group, "primary-type");
                for (const Json& type : array_of(*group, "secondary-types"))
                    if (type.is_string()) r.secondary_types.push_back(type.get<std::string>());
                r.original_date = text_of(*group, "first-release-date");
                add_genres(*group, genres);
            }
            // Stable, so genres of equal count keep their first-seen order, the release's own
            // before its group's.
            std::stable_sort(genres.begin(), genres.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            for (auto& g : genres) r.genres.push_back(std::move(g.first));
            r.disc_number = int_of(medium, "position");
            // Counts every medium of the release, not only those holding the disc; disc_number is
            // the medium's own position field.
            r.disc_count = static_cast<int>(media.size());
            r.format = text_of(medium, "format");
            r.disc_title = text_of(medium, "title");
            for (const Json& track : array_of(medium, "tracks"))
                if (track.is_object()) r.tracks.push_back(read_track(track));
            if (const Json* pregap = member(medium, "pregap"); pregap && pregap->is_object()) {
                r.hidden_track = read_track(*pregap);
                // The pregap is read like any track but gets position 0 whatever the answer says.
                r.hidden_track->position = 0;
            }
            out.push_back(std::move(r));
            break;  // one medium per release: a disc is on a release once
        }
    }
    return out;
}

}  // namespace

// Any one of three tests is enough: a sole artist id equal to kVariousArtistsId, the credit text
// "Various Artists", or a "Compilation" secondary type on the release group.
bool MusicBrainzRelease::compilation() const {
    if (artist_ids.size() == 1 && artist_ids.front() == kVariousArtistsId) return true;
    if (artist == "Various Artists") return true;
    return std::find(secondary_types.begin(), secondary_types.end(), "Compilation") != secondary_types.end();
}

std::optional<std::vector<MusicBrainzRelease>> parse_musicbrainz_answer(std::string_view json,
                                                                        std::string_view disc_id) {
    // Text longer than kMusicBrainzMaxAnswerBytes is refused before any parsing starts.
    if (json.size() > kMusicBrainzMaxAnswerBytes) return std::nullopt;
    try {
        // With exceptions turned off, a syntax error yields a discarded value instead of throwing;
        // the catch below covers what this flag does not.
        const Json answer = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
        if (answer.is_discarded()) return std::nullopt;
        // From here a valid answer with no matching release gives an empty list, not nullopt; only
        // a missing or non-array releases field gives nullopt.
        return parse(answer, disc_id);
    } catch (...) {
        // Allocation failure or a depth the library refuses: no answer.
        return std::nullopt;
    }
}

}  // namespace quillon
