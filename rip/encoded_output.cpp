#include "rip/encoded_output.h"

#include <algorithm>
#include <cctype>

#include "rip/genres.h"
#include "rip/tags.h"
#include "rip/text_limit.h"

namespace quillon {

namespace {

// Genre names compared as the genre list finds them: without regard to case
// ("rock" of a web service is the list's "Rock").
bool same_genre(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

TrackFields read_track_fields(RipWindow& window, const RipTrack& track) {
    TrackFields f;
    f.title = track.title;
    // The artist field is the album artist of every track; a track with an
    // artist of its own (a compilation's, a guest's) carries that one.
    f.album_artist = window.artist();
    std::string own = window.track_artist(track.index);
    f.artist = own.empty() ? f.album_artist : std::move(own);
    f.album = window.album();
    f.year = window.year();
    // No genre selected (a record whose genre is empty) is no genre: the
    // tags carry none rather than a made-up one.
    f.genre = window.selected_genre().value_or(std::string());
    f.number = track.number;
    f.total = track.track_total;
    const DiscTags* disc = track.disc.get();
    f.date = tag_date(f.year, disc ? disc->date : std::string());
    if (!disc) return f;
    // A disc number is written only when it is known.
    if (disc->disc_number > 0) {
        f.disc_number = disc->disc_number;
        f.disc_count = disc->disc_count >= disc->disc_number ? disc->disc_count : 0;
    }
    if (const TrackTags* t = disc->track(track.index)) f.track_ids = *t;
    // A sort name belongs to the artist it sorts: none where the window's
    // artist is no longer the one the source named (the user edited it).
    if (f.artist != f.track_ids.artist) f.track_ids.artist_sort.clear();
    // The source's genres where the window's genre is the first of them.
    if (!disc->genres.empty() && same_genre(f.genre, disc->genres.front()))
        f.more_genres.assign(disc->genres.begin() + 1, disc->genres.end());
    f.musicbrainz_album_id = disc->musicbrainz_album_id;
    f.musicbrainz_disc_id = disc->musicbrainz_disc_id;
    f.musicbrainz_album_artist_ids = disc->musicbrainz_album_artist_ids;
    if (f.album_artist == disc->album_artist) f.album_artist_sort = disc->album_artist_sort;
    f.release_country = disc->release_country;
    f.barcode = disc->barcode;
    f.labels = disc->labels;
    f.catalog_numbers = disc->catalog_numbers;
    f.musicbrainz_release_group_id = disc->musicbrainz_release_group_id;
    f.release_types = disc->release_types;
    f.release_status = disc->release_status;
    f.original_date = disc->original_date;
    f.disc_subtitle = disc->disc_subtitle;
    f.media = disc->media;
    f.script = disc->script;
    if (disc->cover && !disc->cover->bytes.empty()) f.cover = disc->cover;
    return f;
}

TagRecord make_tag_record(const TrackFields& fields, size_t title_max, const char* comment) {
    TagRecord r;
    set_tag_text(r.marker, "TAG");
    set_tag_text(r.title, fields.title, title_max);
    set_tag_text(r.artist, fields.artist, 29);
    set_tag_text(r.album, fields.album, 29);
    set_tag_text(r.year, fields.year, 4);
    set_tag_text(r.comment, comment);
    r.track = static_cast<uint16_t>(fields.number);
    r.genre = static_cast<uint16_t>(genre_number(fields.genre));
    return r;
}

CompressionSettings job_compression_settings(const RipJobContext& ctx, bool reload) {
    if (reload && ctx.services.read_setting) {
        const CompressionSettings stored = read_compression_settings(ctx.services.read_setting);
        set_compression_settings(stored);
        return effective_compression_settings(stored);
    }
    return effective_compression_settings(compression_settings());
}

void EncodedOutput::record_failure(OutputFailure failure, const std::string& path, const std::string& detail) {
    if (failed_.load()) return;
    message_ = detail.empty() ? output_failure_text(failure, path) : detail;
    failed_ = true;
}

void EncodedOutput::show_failure() {
    if (message_.empty()) return;
    ctx_.window->message_box(message_, "Quillon", RipIcon::error, RipButtons::ok);
    message_.clear();
}

void EncodedOutput::fail() {
    close_after_failure();
    show_failure();
}

}  // namespace quillon
