#include "rip/encoded_output.h"

#include "rip/genres.h"
#include "rip/tags.h"
#include "rip/text_limit.h"

namespace quillon {

TrackFields read_track_fields(RipWindow& window, const RipTrack& track) {
    TrackFields f;
    f.title = track.title;
    f.artist = window.artist();
    // A compilation's track carries its own artist; the disc's is the album
    // artist.
    if (std::string own = window.track_artist(track.index); !own.empty()) {
        f.album_artist = std::move(f.artist);
        f.artist = std::move(own);
    }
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
    f.musicbrainz_album_id = disc->musicbrainz_album_id;
    f.musicbrainz_disc_id = disc->musicbrainz_disc_id;
    f.musicbrainz_album_artist_ids = disc->musicbrainz_album_artist_ids;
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
