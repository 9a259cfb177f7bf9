// Ogg Opus output through libopusenc: the track's samples, read by read,
// handed to the encoder at the disc's 44100 Hz (libopusenc resamples them to
// Opus's 48 kHz itself) and its Ogg pages written to the file as they come.
// The stream is gapless: its header names the encoder's pre-skip and its last
// page's granule position ends the audio exactly where the track ends, so a
// decoder gives back the track's length. The track's texts and its front
// cover (METADATA_BLOCK_PICTURE) go into the comment header, as in an Ogg
// Vorbis file; its output gain stays 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rip/compression_settings.h"
#include "rip/encoded_output.h"

struct OggOpusEnc;

namespace quillon {

// How a track is encoded, as the settings choose it.
struct OpusMode {
    enum Kind { vbr, constrained_vbr, cbr } kind = vbr;
    int bitrate = 160;  // kbit/s
    int complexity = 10;
};
OpusMode opus_mode(const OpusSettings& settings);

// "VBR 160 kbit/s, complexity 10" and the like, for messages and the log.
std::string describe_opus_mode(const OpusMode& mode);

class OpusTrackOutput : public EncodedOutput {
public:
    explicit OpusTrackOutput(const RipJobContext& ctx);
    ~OpusTrackOutput() override;

    std::string extension() const override { return "opus"; }
    void begin_job() override;
    OpenResult open(const RipTrack& track) override;
    void consume(const uint8_t* data, size_t size) override;
    void finish(const MarkDone& mark_done) override;
    void stop(const MarkDone& mark_done) override;
    void read_error() override;

protected:
    void close_after_failure() override;

private:
    static int write_callback(void* self, const unsigned char* data, int32_t length);
    static int close_callback(void* self);
    // Drains the encoder (the last pages written), closes the file and frees
    // the encoder; false when something could not be written.
    bool end_stream();
    void release();

    OpusMode mode_;
    std::string path_;
    int fd_ = -1;
    OggOpusEnc* encoder_ = nullptr;
    std::vector<int16_t> samples_;
};

}  // namespace quillon
