/*
 * Writes a whole-disc FLAC image with its cue file, and builds the image's metadata.
 * is_flac_image_path picks this format, flac_image_names and flac_cue_text adapt the Bin/Cue names
 * and cue text, and album_tags gathers the album comments. FlacImageWriter::open builds the seek
 * table, Vorbis comment, CUESHEET, picture and padding blocks and starts the encoder, write is
 * then called with raw sample bytes, and finish closes the stream. The writer owns the encoder and
 * every metadata block in blocks_ until release().
 */
#include "burn/flac_image.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "drive/disc_model.h"
#include "rip/flac_output.h"
#include "rip/tags.h"

namespace quillon::burn {

namespace {

// Samples of one sector, per channel.
constexpr uint64_t kSamplesPerSector = 588;
// The lead-in of a CD in samples, as a CD's CUESHEET block states it.
constexpr uint64_t kLeadInSamples = 2 * 44100;
// The track number the CUESHEET's lead-out entry takes after the real tracks.
constexpr FLAC__byte kLeadOutTrack = 170;
// Sample frames encoded per call.
constexpr size_t kChunkFrames = 4096;

// Where a frame address of the disc lies in the image (sector 0 first), in
// samples.
uint64_t image_samples(int frame) {
    // Frames before the lead-in clamp to sample 0. For example, frame kLeadInFrames + 75 gives 75
    // × 588 = 44100 samples.
    return static_cast<uint64_t>(std::max(frame - kLeadInFrames, 0)) * kSamplesPerSector;
}

}  // namespace

// Only the text after the last '/' is checked, so a dot in a folder name cannot match.
bool is_flac_image_path(const std::string& chosen_path) {
    const size_t slash = chosen_path.rfind('/');
    const std::string file = chosen_path.substr(slash == std::string::npos ? 0 : slash + 1);
    // A name of five characters or fewer, such as ".flac" alone, is refused, because it has no
    // stem before the suffix.
    if (file.size() <= 5) return false;
    std::string suffix = file.substr(file.size() - 5);
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".flac";
}

// Only the image name and path change; the cue path stays as image_names() formed it.
ImageNames flac_image_names(const std::string& chosen_path) {
    ImageNames names = image_names(chosen_path);
    // The image path is rebuilt from the folder and the new name so that it matches the cue file's
    // FILE line.
    names.image_name = names.stem + "flac";
    names.image_path = names.folder + names.image_name;
    return names;
}

// Only the first FILE line that matches exactly is rewritten; if cue_text produced none, the text
// comes back unchanged.
std::string flac_cue_text(const std::string& image_name, const std::vector<ImageTrack>& tracks,
                          const ImageDisc& disc) {
    std::string text = cue_text(image_name, tracks, disc);
    const std::string binary = "FILE \"" + image_name + "\" BINARY\r\n";
    const size_t at = text.find(binary);
    if (at != std::string::npos) text.replace(at, binary.size(), "FILE \"" + image_name + "\" WAVE\r\n");
    return text;
}

// An empty value adds no comment. ARTIST falls back to the track artist when no album artist is
// set, and ALBUMARTIST appears only when one is.
FlacImageTags album_tags(const TrackFields& f) {
    FlacImageTags tags;
    auto add = [&tags](const char* name, const std::string& value) {
        if (!value.empty()) tags.comments.emplace_back(name, value);
    };
    add("ARTIST", f.album_artist.empty() ? f.artist : f.album_artist);
    add("ALBUMARTIST", f.album_artist);
    add("ALBUM", f.album);
    add("DATE", f.date);
    add("GENRE", f.genre);
    if (f.total > 0) add("TRACKTOTAL", std::to_string(f.total));
    // DISCTOTAL is written only together with a DISCNUMBER; a disc count without a disc number
    // adds nothing.
    if (f.disc_number > 0) {
        add("DISCNUMBER", std::to_string(f.disc_number));
        if (f.disc_count > 0) add("DISCTOTAL", std::to_string(f.disc_count));
    }
    add("MUSICBRAINZ_ALBUMID", f.musicbrainz_album_id);
    // Each album artist id becomes its own MUSICBRAINZ_ALBUMARTISTID comment, in order.
    for (const std::string& id : f.musicbrainz_album_artist_ids) add("MUSICBRAINZ_ALBUMARTISTID", id);
    add("MUSICBRAINZ_DISCID", f.musicbrainz_disc_id);
    tags.cover = f.cover;
    return tags;
}

FLAC__StreamMetadata* make_cuesheet_block(const std::vector<ImageTrack>& tracks, const ImageDisc& disc,
                                          int sector_total) {
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    if (!block) return nullptr;
    FLAC__StreamMetadata_CueSheet& sheet = block->data.cue_sheet;
    // The catalogue number is copied only when it is exactly 13 characters long; otherwise the
    // field is left as the new object has it.
    if (disc.catalog.size() == 13) std::memcpy(sheet.media_catalog_number, disc.catalog.data(), 13);
    sheet.lead_in = kLeadInSamples;
    sheet.is_cd = true;
    bool ok = true;
    for (size_t i = 0; i < tracks.size() && ok; ++i) {
        const ImageTrack& t = tracks[i];
        // The same points as the cue file's INDEX lines.
        const int start = i == 0 && t.start <= kLeadInFrames ? kLeadInFrames : t.start;
        std::vector<int> points;
        // A first track starting later gets INDEX 00 at sector 0, so the audio before it becomes
        // its pre-gap. A later track takes an INDEX 00 only when its recorded index0 lies before
        // its start.
        if (i == 0 && start > kLeadInFrames) points.push_back(kLeadInFrames);
        else if (i > 0 && t.index0 >= 0 && t.index0 < start) points.push_back(t.index0);
        // With an INDEX 00 the points are numbered 0, 1, 2 and so on; without one they are
        // numbered 1, 2 and so on.
        const bool has_index0 = !points.empty();
        points.push_back(start);
        for (int more : t.more_indexes) points.push_back(more);

        std::vector<FLAC__StreamMetadata_CueSheet_Index> indices;
        // The track offset is its first point, and every index offset is relative to it. For
        // example, INDEX 00 at kLeadInFrames + 1000 and a start at kLeadInFrames + 1150 give a
        // track offset of 588000, INDEX 00 at 0 and INDEX 01 at 150 × 588 = 88200.
        const uint64_t offset = image_samples(points.front());
        for (size_t k = 0; k < points.size(); ++k) {
            FLAC__StreamMetadata_CueSheet_Index index{};
            index.offset = image_samples(points[k]) - offset;
            index.number = static_cast<FLAC__byte>(has_index0 ? k : k + 1);
            indices.push_back(index);
        }
        FLAC__StreamMetadata_CueSheet_Track track{};
        track.offset = offset;
        track.number = static_cast<FLAC__byte>(i + 1);
        if (t.isrc.size() == 12) std::memcpy(track.isrc, t.isrc.data(), 12);
        // Control bit 0x04 marks a data track, which the CUESHEET records as type 1 (not audio).
        track.type = (t.control & 0x04) != 0 ? 1 : 0;
        track.pre_emphasis = (t.control & kControlPreEmphasis) != 0 ? 1 : 0;
        track.num_indices = static_cast<FLAC__byte>(indices.size());
        track.indices = indices.data();
        // With copy true, libFLAC copies the track and its indices, so the local indices vector
        // may go out of scope. A failure stops the loop through ok.
        ok = FLAC__metadata_object_cuesheet_insert_track(block, static_cast<unsigned>(i), &track, true);
    }
    FLAC__StreamMetadata_CueSheet_Track lead_out{};
    // The lead-out sits at the end of the image: sector_total × 588 samples, with a negative total
    // clamped to 0.
    lead_out.offset = static_cast<uint64_t>(std::max(sector_total, 0)) * kSamplesPerSector;
    lead_out.number = kLeadOutTrack;
    ok = ok && FLAC__metadata_object_cuesheet_insert_track(block, static_cast<unsigned>(tracks.size()), &lead_out,
                                                           true);
    // The legality check applies the CD-DA rules. On any failure the block is freed here and null
    // is returned; a returned block is the caller's to delete.
    if (!ok || !FLAC__metadata_object_cuesheet_is_legal(block, true, nullptr)) {
        FLAC__metadata_object_delete(block);
        return nullptr;
    }
    return block;
}

FlacImageWriter::~FlacImageWriter() { release(); }

// The encoder is deleted before the blocks because it was handed pointers to them through
// set_metadata.
void FlacImageWriter::release() {
    if (encoder_) {
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
    }
    for (FLAC__StreamMetadata* block : blocks_) FLAC__metadata_object_delete(block);
    blocks_.clear();
}

bool FlacImageWriter::open(const std::string& path, const std::string& level_name, const FlacImageTags& tags,
                           const std::vector<ImageTrack>& tracks, const ImageDisc& disc, int sector_total) {
    // Reopening first drops any earlier encoder and blocks, so a writer can be used again.
    release();
    const FlacLevel& level = flac_level(level_name);
    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) return false;
    // The sample count is known in advance, which lets the seek points be spaced over the whole
    // stream.
    const uint64_t total_samples = static_cast<uint64_t>(std::max(sector_total, 0)) * kSamplesPerSector;
    configure_flac_encoder(encoder_, level, total_samples);

    // In the order the `flac` tool writes them.
    if (FLAC__StreamMetadata* seek = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE)) {
        blocks_.push_back(seek);
        if (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(seek, kFlacSeekPointSpacing,
                                                                                      total_samples) ||
            !FLAC__metadata_object_seektable_template_sort(seek, true)) {
            // Returns with the encoder uninitialised; the blocks gathered so far stay in blocks_
            // until the next release().
            return false;
        }
    }
    if (FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT)) {
        blocks_.push_back(comments);
        // The tag list is copied so the fixed COMMENT entry can be appended without touching the
        // caller's tags.
        std::vector<std::pair<std::string, std::string>> entries = tags.comments;
        entries.emplace_back("COMMENT", "Created by Quillon");
        for (const auto& [name, value] : entries) {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            // A pair that libFLAC cannot turn into an entry is skipped rather than failing the
            // image.
            if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()))
                continue;
            // With copy false the block takes ownership of the entry's buffer; if appending fails,
            // the buffer is freed here.
            if (!FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false)) std::free(entry.entry);
        }
    }
    FLAC__StreamMetadata* sheet = make_cuesheet_block(tracks, disc, sector_total);
    // Unlike the optional blocks, a refused CUESHEET fails the whole open.
    if (!sheet) return false;
    blocks_.push_back(sheet);
    const CoverPicture* cover = tags.cover.get();
    if (cover && !cover->bytes.empty() &&
        cover->bytes.size() + cover->mime.size() + 32 < (size_t{1} << FLAC__STREAM_METADATA_LENGTH_LEN)) {
        if (FLAC__StreamMetadata* picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE)) {
            const PictureGeometry g = picture_geometry(*cover);
            picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
            picture->data.picture.width = g.width;
            picture->data.picture.height = g.height;
            picture->data.picture.depth = g.depth;
            picture->data.picture.colors = g.colors;
            // The MIME type is copied into a local string because set_mime_type takes a non-const
            // pointer.
            std::string mime = cover->mime;
            if (FLAC__metadata_object_picture_set_mime_type(picture, mime.data(), true) &&
                FLAC__metadata_object_picture_set_data(picture, const_cast<FLAC__byte*>(cover->bytes.data()),
                                                       static_cast<FLAC__uint32>(cover->bytes.size()), true) &&
                FLAC__metadata_object_picture_is_legal(picture, nullptr)) {
                // Only a picture that libFLAC accepts as legal is kept; any other is deleted and
                // the image has no cover.
                blocks_.push_back(picture);
            } else {
                FLAC__metadata_object_delete(picture);
            }
        }
    }
    if (FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)) {
        padding->length = kFlacPaddingBytes;
        blocks_.push_back(padding);
    }
    // The encoder keeps these pointers, so blocks_ must stay alive and unchanged until finish() or
    // release().
    FLAC__stream_encoder_set_metadata(encoder_, blocks_.data(), static_cast<unsigned>(blocks_.size()));
    if (FLAC__stream_encoder_init_file(encoder_, path.c_str(), nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return false;
    // The channel buffers are sized once to the chunk size, which write() fills one chunk at a
    // time.
    for (auto& channel : channel_data_) channel.resize(kChunkFrames);
    return true;
}

bool FlacImageWriter::write(const uint8_t* data, size_t size) {
    if (!encoder_) return false;
    // Bytes after the last whole 4-byte frame are dropped.
    size_t frames = size / 4;
    while (frames > 0) {
        const size_t n = std::min(frames, kChunkFrames);
        for (size_t f = 0; f < n; ++f) {
            const uint8_t* p = data + 4 * f;
            // Each frame is left then right, little-endian. The int16_t cast restores the sign, so
            // bytes 0xFF 0xFF give -1.
            channel_data_[0][f] = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
            channel_data_[1][f] = static_cast<int16_t>(static_cast<uint16_t>(p[2] | p[3] << 8));
        }
        const FLAC__int32* channels[2] = {channel_data_[0].data(), channel_data_[1].data()};
        if (!FLAC__stream_encoder_process(encoder_, channels, static_cast<uint32_t>(n))) return false;
        data += 4 * n;
        frames -= n;
    }
    return true;
}

// The encoder and blocks are released whatever finish reports, so the writer needs a new open()
// before further writes.
bool FlacImageWriter::finish() {
    if (!encoder_) return false;
    const bool finished = FLAC__stream_encoder_finish(encoder_);
    release();
    return finished;
}

}  // namespace quillon::burn
