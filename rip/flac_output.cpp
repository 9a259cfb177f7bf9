/*
 * Encodes a track to FLAC through libFLAC. open builds the encoder and its metadata blocks from
 * the window's fields, consume gathers PCM bytes in the staging buffer and encodes each full
 * 8192-byte block, and finish, stop, read_error or a failure end the stream through end_stream.
 * The encoder and the four metadata objects belong to the output and are freed together in
 * release, which open also calls first. Failures met in consume are only recorded; the job-thread
 * paths show them.
 */
#include "rip/flac_output.h"

#include <bit>
#include <cstring>
#include <utility>

#include "rip/tags.h"

namespace quillon {

// Columns follow FlacLevel: name, block size, maximum LPC order, mid-side, loose mid-side,
// exhaustive search, then minimum and maximum partition order; level 8 thus uses 4608-sample
// blocks, LPC order 12, exhaustive search and partition orders 0 to 6.
const std::array<FlacLevel, 9> kFlacLevels = {{
    {"Level 0 (Fast)", 1152, 0, false, false, false, 2, 2},
    {"Level 1", 1152, 0, true, true, false, 2, 2},
    {"Level 2", 1152, 0, true, false, false, 0, 2},
    {"Level 3", 4608, 6, false, false, false, 3, 3},
    {"Level 4", 4608, 8, false, false, false, 3, 3},
    {"Level 5 (Recommanded)", 4608, 8, true, false, false, 3, 3},
    {"Level 6", 4608, 8, true, false, false, 0, 4},
    {"Level 7", 4608, 8, true, false, true, 0, 6},
    {"Level 8 (Best)", 4608, 12, true, false, true, 0, 6},
}};

const FlacLevel& flac_level(std::string_view name) {
    for (const FlacLevel& level : kFlacLevels) {
        if (level.name == name) return level;
    }
    // Index 5 is "Level 5 (Recommanded)", so an empty or unknown setting still yields a usable
    // level.
    return kFlacLevels[5];
}

void configure_flac_encoder(FLAC__StreamEncoder* encoder, const FlacLevel& level, uint64_t total_samples) {
    FLAC__stream_encoder_set_do_exhaustive_model_search(encoder, level.exhaustive_model_search);
    FLAC__stream_encoder_set_blocksize(encoder, level.blocksize);
    FLAC__stream_encoder_set_max_lpc_order(encoder, level.max_lpc_order);
    FLAC__stream_encoder_set_min_residual_partition_order(encoder, level.min_partition_order);
    FLAC__stream_encoder_set_max_residual_partition_order(encoder, level.max_partition_order);
    FLAC__stream_encoder_set_do_mid_side_stereo(encoder, level.mid_side);
    FLAC__stream_encoder_set_loose_mid_side_stereo(encoder, level.loose_mid_side);
    // The format is fixed to CD audio whatever the level; only the compression settings above
    // vary.
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, total_samples);
}

void convert_samples(int32_t* const* channels, size_t frames, bool big_endian, bool is_unsigned, int channel_count,
                     int bits, uint8_t* staging) {
    const size_t count = frames * static_cast<size_t>(channel_count);
    const auto nch = static_cast<size_t>(channel_count);
    // Sample k of the interleaved run belongs to channel k % nch at frame k / nch; with two
    // channels, k = 5 lands in channels[1][2].
    if (bits == 8) {
        for (size_t k = 0; k < count; ++k) {
            const uint8_t b = staging[k];
            channels[k % nch][k / nch] = is_unsigned ? static_cast<int32_t>(b) - 128 : static_cast<int8_t>(b);
        }
    } else if (bits == 16) {
        const bool host_big = std::endian::native == std::endian::big;
        if (big_endian != host_big) {
            for (size_t k = 0; k < count; ++k) std::swap(staging[2 * k], staging[2 * k + 1]);
        }
        for (size_t k = 0; k < count; ++k) {
            uint16_t v;
            std::memcpy(&v, staging + 2 * k, 2);  // host order now
            // Signed example: bytes 0xFF 0xFF read as 65535 become -1 through int16_t; unsigned
            // they become 65535 - 32768 = 32767.
            channels[k % nch][k / nch] = is_unsigned ? static_cast<int32_t>(v) - 32768 : static_cast<int16_t>(v);
        }
    } else if (bits == 24) {
        if (!big_endian) {
            for (size_t k = 0; k < count; ++k) std::swap(staging[3 * k], staging[3 * k + 2]);
        }
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* p = staging + 3 * k;
            const int32_t u = static_cast<int32_t>(p[0]) << 16 | static_cast<int32_t>(p[1]) << 8 | p[2];
            // XOR then subtract sign-extends bit 23: u = 0xFFFFFF gives 0x7FFFFF - 0x800000 = -1,
            // while u = 0x000001 gives 1.
            channels[k % nch][k / nch] = is_unsigned ? u - 8388608 : (u ^ 0x800000) - 0x800000;
        }
    }
}

FlacTrackOutput::FlacTrackOutput(const RipJobContext& ctx) : EncodedOutput(ctx), staging_(kFlacStagingBytes) {
    // One block of 2048 frames per channel is enough because consume encodes whole blocks and
    // finish only a remainder under one block; channels_ holds the raw pointers libFLAC takes.
    for (size_t c = 0; c < channel_data_.size(); ++c) {
        channel_data_[c].resize(kFlacBlockFrames);
        channels_[c] = channel_data_[c].data();
    }
}

FlacTrackOutput::~FlacTrackOutput() { release(); }

void FlacTrackOutput::begin_job() { settings_ = job_compression_settings(ctx_, true).flac; }

void FlacTrackOutput::build_comments(const TrackFields& f) {
    comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!comments_) return;
    std::vector<std::pair<std::string, std::string>> entries = vorbis_comments(f);
    entries.emplace_back("COMMENT", "Created by Quillon");
    for (const auto& [name, value] : entries) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // libFLAC allocates the entry; a pair it cannot turn into an entry is skipped rather than
        // ending the block.
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()))
            continue;
        // The block takes the entry's memory over.
        if (!FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, false)) std::free(entry.entry);
    }
}

void FlacTrackOutput::build_picture(const CoverPicture& cover) {
    // A metadata block holds at most 16 MiB.
    if (cover.bytes.size() + cover.mime.size() + 32 >= (size_t{1} << FLAC__STREAM_METADATA_LENGTH_LEN)) return;
    picture_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    if (!picture_) return;
    const PictureGeometry g = picture_geometry(cover);
    picture_->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    picture_->data.picture.width = g.width;
    picture_->data.picture.height = g.height;
    picture_->data.picture.depth = g.depth;
    picture_->data.picture.colors = g.colors;
    std::string mime = cover.mime;
    // The block copies the text and the data (copy = true: libFLAC only
    // reads them); a picture it refuses is left out rather than written half.
    if (!FLAC__metadata_object_picture_set_mime_type(picture_, mime.data(), true) ||
        !FLAC__metadata_object_picture_set_data(picture_, const_cast<FLAC__byte*>(cover.bytes.data()),
                                                static_cast<FLAC__uint32>(cover.bytes.size()), true) ||
        !FLAC__metadata_object_picture_is_legal(picture_, nullptr)) {
        FLAC__metadata_object_delete(picture_);
        picture_ = nullptr;
    }
}

void FlacTrackOutput::build_seek_table_and_padding(uint64_t total_samples) {
    seek_table_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    // A table whose points cannot be added or sorted is dropped whole, and the stream is written
    // without one.
    if (seek_table_ &&
        (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(seek_table_, kFlacSeekPointSpacing,
                                                                                  total_samples) ||
         !FLAC__metadata_object_seektable_template_sort(seek_table_, true))) {
        FLAC__metadata_object_delete(seek_table_);
        seek_table_ = nullptr;
    }
    padding_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (padding_) padding_->length = kFlacPaddingBytes;
}

OpenResult FlacTrackOutput::open(const RipTrack& track) {
    // Frees anything left from the previous track before this one builds its own encoder and
    // blocks.
    release();
    reset_failure();
    path_ = track.path;
    fill_ = 0;
    encoded_samples_ = 0;

    const TrackFields fields = read_track_fields(*ctx_.window, track);
    tag_ = make_tag_record(fields, 29, "Created by Quillon");
    const FlacLevel& level = flac_level(settings_.compression);

    encoder_ = FLAC__stream_encoder_new();
    if (!encoder_) {
        report_failure(OutputFailure::setup, path_);
        return OpenResult::end_job;
    }
    // The estimate is per channel, 588 samples per unit of track.length; a length of 10000 gives
    // 5,880,000, and the seek template gets points at 0, 441000, 882000 and so on.
    const uint64_t total_samples = static_cast<uint64_t>(track.length) * 588;
    configure_flac_encoder(encoder_, level, total_samples);
    build_seek_table_and_padding(total_samples);
    build_comments(fields);
    if (fields.cover) build_picture(*fields.cover);
    // In the order the `flac` tool writes them.
    FLAC__StreamMetadata* blocks[4];
    unsigned block_count = 0;
    // Blocks that could not be made are null and left out, so the array holds zero to four
    // entries.
    for (FLAC__StreamMetadata* block : {seek_table_, comments_, picture_, padding_}) {
        if (block) blocks[block_count++] = block;
    }
    // libFLAC only borrows these blocks, so they must stay alive until release deletes them after
    // the encoder.
    if (block_count > 0) FLAC__stream_encoder_set_metadata(encoder_, blocks, block_count);

    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_file(encoder_, path_.c_str(), nullptr, nullptr);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // Only an encoder error whose state is an I/O error counts as failing to create the file;
        // any other status is a setup failure.
        const bool io = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR &&
                        FLAC__stream_encoder_get_state(encoder_) == FLAC__STREAM_ENCODER_IO_ERROR;
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
        report_failure(io ? OutputFailure::create : OutputFailure::setup, path_);
        return OpenResult::end_job;
    }
    return OpenResult::ok;
}

ReadTarget FlacTrackOutput::block_buffer(size_t size) {
    // The drive reads straight behind the bytes already waiting.
    if (encoder_ && fill_ + size <= staging_.size()) return staging_.data() + fill_;
    return nullptr;
}

void FlacTrackOutput::consume(const uint8_t* data, size_t size) {
    // Bytes that would overflow the staging buffer, or any after a failure, are dropped without a
    // new failure record.
    if (!encoder_ || !ok() || fill_ + size > staging_.size()) return;
    // When the drive read straight into block_buffer's pointer the bytes are already in place and
    // need no copy.
    if (data != staging_.data() + fill_) std::memcpy(staging_.data() + fill_, data, size);
    fill_ += size;
    // Example: 5000 waiting bytes plus 4704 new make 9704; one 8192-byte block is encoded and the
    // remaining 1512 move to the front.
    while (fill_ >= kFlacBlockBytes) {
        if (!encode_staged(kFlacBlockFrames)) return;
        fill_ -= kFlacBlockBytes;
        std::memmove(staging_.data(), staging_.data() + kFlacBlockBytes, fill_);
    }
}

bool FlacTrackOutput::encode_staged(size_t frames) {
    convert_samples(channels_.data(), frames, false, false, 2, 16, staging_.data());
    if (FLAC__stream_encoder_process(encoder_, channels_.data(), static_cast<uint32_t>(frames))) {
        encoded_samples_ += frames;
        return true;
    }
    record_failure(OutputFailure::write, path_);
    return false;
}

bool FlacTrackOutput::end_stream() {
    if (!encoder_) return false;
    // A stream ended early (stop, read error) has no frames where the later
    // points would lead: they become placeholders, which the encoder sorts
    // to the end of the table.
    if (seek_table_) {
        FLAC__StreamMetadata_SeekTable& table = seek_table_->data.seek_table;
        for (unsigned i = 0; i < table.num_points; ++i) {
            // A frame_samples of 0 marks a point the encoder never filled in; a point already
            // filled keeps its sample.
            if (table.points[i].frame_samples == 0 && table.points[i].sample_number >= encoded_samples_)
                table.points[i].sample_number = FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
        }
    }
    const bool finished = FLAC__stream_encoder_finish(encoder_);
    // Freed whether finish succeeded or not, so a used encoder is never kept.
    release();
    return finished;
}

void FlacTrackOutput::release() {
    if (encoder_) {
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
    }
    for (FLAC__StreamMetadata** block : {&comments_, &picture_, &seek_table_, &padding_}) {
        if (*block) {
            FLAC__metadata_object_delete(*block);
            *block = nullptr;
        }
    }
}

void FlacTrackOutput::finish(const MarkDone& mark_done) {
    if (!encoder_) return;
    // The remainder is under one block; 1512 bytes give 378 frames of four bytes each.
    if (fill_ > 0 && !encode_staged(fill_ / 4)) {
        // encode_staged has recorded the failure; this ends the stream and shows it, as fail()
        // does.
        close_after_failure();
        show_failure();
        return;
    }
    fill_ = 0;
    if (!end_stream()) {
        report_failure(OutputFailure::write, path_);
        return;
    }
    // The ID3v1 tag is added only once the stream is complete, so it follows the last frame.
    if (settings_.id3v1) Id3TagFile(path_).write_tag(tag_);
    mark_done();
}

void FlacTrackOutput::stop(const MarkDone& mark_done) {
    // The waiting bytes are dropped; the stream ends where the last whole
    // block ended, without a tag.
    fill_ = 0;
    if (!encoder_) return;
    if (!end_stream()) {
        report_failure(OutputFailure::write, path_);
        return;
    }
    mark_done();
}

void FlacTrackOutput::read_error() {
    // What was encoded stays a complete stream (its STREAMINFO counts the
    // samples written), without a tag; the track keeps its mark.
    fill_ = 0;
    end_stream();
}

void FlacTrackOutput::close_after_failure() {
    // Dropping the waiting bytes keeps a later finish from encoding them, and end_stream leaves
    // encoder_ null so finish returns at once.
    fill_ = 0;
    end_stream();
}

}  // namespace quillon
