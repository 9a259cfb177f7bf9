// Ogg Vorbis output: the track's samples, read by read, analysed by libvorbis
// (quality, managed or average bit rate) and packed into Ogg pages by libogg,
// each page written as soon as it is ready. The track's texts go into the
// comment header. At a chosen rate other than 44100 Hz the samples are first
// resampled to it (libsoxr, high quality), so the file plays at the right
// speed and pitch.
#pragma once

#include <ogg/ogg.h>
#include <soxr.h>
#include <vorbis/codec.h>

#include <random>
#include <string>
#include <vector>

#include "rip/compression_settings.h"
#include "rip/encoded_output.h"

namespace quillon {

// The mode set-up of an encoding, as the settings choose it.
struct OggMode {
    enum Kind { quality, managed, average } kind = quality;
    int rate = 44100;
    float quality_value = 0.5f;
    long nominal = 160, minimum = 160, maximum = 160;  // kbit/s
};
OggMode ogg_mode(const OggSettings& settings);

// Sets `vi` up for `mode` with the calls of its kind; the first non-zero
// result, or 0.
int setup_vorbis_encoder(vorbis_info& vi, const OggMode& mode);

// "quality 0.50 at 44100 Hz" and the like, for messages.
std::string describe_ogg_mode(const OggMode& mode);

class OggTrackOutput : public EncodedOutput {
public:
    explicit OggTrackOutput(const RipJobContext& ctx);
    ~OggTrackOutput() override;

    std::string extension() const override { return "ogg"; }
    void begin_job() override;
    OpenResult open(const RipTrack& track) override;
    void consume(const uint8_t* data, size_t size) override;
    void finish(const MarkDone& mark_done) override;
    void stop(const MarkDone& mark_done) override;
    void read_error() override;

protected:
    void close_after_failure() override;

private:
    void add_comments(const TrackFields& fields);
    // Hands `frames` planar frames to the encoder and writes the pages that
    // became ready.
    void analyse(const float* left, const float* right, size_t frames);
    void drain();
    void write_page(const ogg_page& page);
    // Ends the stream (the last pages written), closes the file and frees
    // the encoder; false when something could not be written.
    bool end_stream();
    void release();

    OggMode mode_;
    std::string path_;
    std::mt19937 serials_;
    int serial_ = 0;
    bool active_ = false;  // the libvorbis and libogg objects exist
    bool eos_ = false;
    int fd_ = -1;
    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    ogg_stream_state os_{};
    soxr_t resampler_ = nullptr;
    std::vector<float> left_, right_;
};

}  // namespace quillon
