// FLAC output: the track's samples gathered in an 8192-byte block staging
// buffer, converted to per-channel integers and encoded by libFLAC's stream
// encoder straight into the file. The metadata blocks are those the `flac`
// tool writes: STREAMINFO, a SEEKTABLE with a point every 10 seconds, the
// tags in a VORBIS_COMMENT block, the front cover (when the job has one) in
// a PICTURE block and 8 KiB of PADDING (so that taggers edit in place). An ID3v1 tag after the stream only when the "Flac"/"ID3v1"
// setting asks for it: FLAC decoders refuse such a file.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rip/compression_settings.h"
#include "rip/encoded_output.h"

namespace quillon {

// One compression level: the encoder settings it stands for.
struct FlacLevel {
    std::string_view name;
    unsigned blocksize;
    unsigned max_lpc_order;
    bool mid_side;
    bool loose_mid_side;
    bool exhaustive_model_search;
    unsigned min_partition_order;
    unsigned max_partition_order;
};

extern const std::array<FlacLevel, 9> kFlacLevels;

// The level whose name equals `name` exactly; level 5 for any other text.
const FlacLevel& flac_level(std::string_view name);

// Sets a new encoder up for CD audio (stereo, 44.1 kHz, 16 bits) at `level`,
// told to expect `total_samples`.
void configure_flac_encoder(FLAC__StreamEncoder* encoder, const FlacLevel& level, uint64_t total_samples);

// Distance of the seek points, in samples (10 seconds), and the size of the
// PADDING block, as the `flac` tool writes them by default.
inline constexpr unsigned kFlacSeekPointSpacing = 10 * 44100;
inline constexpr unsigned kFlacPaddingBytes = 8192;

// Bytes per staging block: 2048 frames of two 16-bit samples.
inline constexpr size_t kFlacBlockFrames = 2048;
inline constexpr size_t kFlacBlockBytes = kFlacBlockFrames * 4;
inline constexpr size_t kFlacStagingBytes = kFlacBlockFrames * 8 * 3;  // 8 channels, 24 bits

// Converts `frames` interleaved samples at the start of `staging` (sample of
// frame f, channel c at position f * channels + c) into channels[c][f]:
// 8 bits: byte - 128 unsigned, the byte as signed otherwise; 16 bits: bytes
// swapped in place first when `big_endian` differs from the host's order,
// then value - 32768 unsigned or the value as signed; 24 bits: the first and
// third byte swapped in place first when `big_endian` is false, then the
// value most significant byte first, - 8388608 unsigned or sign-extended.
// Other widths convert nothing.
void convert_samples(int32_t* const* channels, size_t frames, bool big_endian, bool is_unsigned, int channel_count,
                     int bits, uint8_t* staging);

class FlacTrackOutput : public EncodedOutput {
public:
    explicit FlacTrackOutput(const RipJobContext& ctx);
    ~FlacTrackOutput() override;

    std::string extension() const override { return "flac"; }
    void begin_job() override;
    OpenResult open(const RipTrack& track) override;
    ReadTarget block_buffer(size_t size) override;
    void consume(const uint8_t* data, size_t size) override;
    void finish(const MarkDone& mark_done) override;
    void stop(const MarkDone& mark_done) override;
    void read_error() override;

protected:
    void close_after_failure() override;

private:
    // Encodes `frames` frames from the start of the staging buffer; false
    // (with the failure recorded) when the encoder could not write them.
    bool encode_staged(size_t frames);
    // Finishes the stream (STREAMINFO rewritten) and frees the encoder;
    // false when the file could not be completed.
    bool end_stream();
    void release();
    void build_comments(const TrackFields& fields);
    // The PICTURE block of the front cover; stays null when it cannot be
    // made.
    void build_picture(const CoverPicture& cover);
    // The SEEKTABLE (points every kFlacSeekPointSpacing samples of a track of
    // `total_samples`) and PADDING blocks; either stays null when it cannot
    // be made.
    void build_seek_table_and_padding(uint64_t total_samples);

    FlacSettings settings_;
    std::string path_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    FLAC__StreamMetadata* comments_ = nullptr;
    FLAC__StreamMetadata* picture_ = nullptr;
    FLAC__StreamMetadata* seek_table_ = nullptr;
    FLAC__StreamMetadata* padding_ = nullptr;
    uint64_t encoded_samples_ = 0;  // per channel, of this track
    TagRecord tag_;
    std::vector<uint8_t> staging_;
    size_t fill_ = 0;
    std::array<std::vector<int32_t>, 8> channel_data_;
    std::array<int32_t*, 8> channels_{};
};

}  // namespace quillon
