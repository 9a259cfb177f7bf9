// MP3 output: the track's samples fed, read by read, to the encoder library
// liblame_enc.so ("lame_enc.dll") through its BladeEnc-style interface, the
// frames written to the file; once it is complete an ID3v2.4 tag goes in
// front of it and an ID3v1 tag at its end.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "lame_enc/lame_enc.h"
#include "platform/dynlib/dynlib.h"
#include "rip/compression_settings.h"
#include "rip/encoded_output.h"

namespace quillon {

// The configuration record for the MP3 settings, by their exact names:
// VBR on fills the LAME layout, VBR off the plain MP3 layout.
lame_enc::BE_CONFIG make_be_config(const Mp3Settings& settings);

// The bit rates a VBR stream may use, kbit/s. "Bitrate" is the minimum and
// "VBRBitrate" the maximum; both hold 160 until the user picks others, which
// would make a VBR stream run at 160 throughout, so these untouched defaults
// mean LAME's own range, 32 to 320 (not with ABR, where "Bitrate" is the
// average). Any range the user chose is kept.
struct Mp3BitrateRange {
    int minimum;
    int maximum;
};
Mp3BitrateRange mp3_vbr_range(const Mp3Settings& settings);

// Values of the names in the record, by exact comparison; nullopt for a name
// the table does not hold.
std::optional<int> mp3_preset_value(std::string_view name);
std::optional<int> mp3_channel_mode(std::string_view name);

class Mp3TrackOutput : public EncodedOutput {
public:
    explicit Mp3TrackOutput(const RipJobContext& ctx);
    ~Mp3TrackOutput() override;

    std::string extension() const override { return "mp3"; }
    void begin_job() override;
    OpenResult prepare(const RipTrack& track) override;
    void abandon() override;
    OpenResult open(const RipTrack& track) override;
    void consume(const uint8_t* data, size_t size) override;
    void finish(const MarkDone& mark_done) override;
    void stop(const MarkDone& mark_done) override;
    void read_error() override;

protected:
    void close_after_failure() override;

private:
    struct Api {
        lame_enc::BEINITSTREAM init = nullptr;
        lame_enc::BEENCODECHUNK encode = nullptr;
        lame_enc::BEDEINITSTREAM deinit = nullptr;
        lame_enc::BECLOSESTREAM close = nullptr;
        lame_enc::BEGETINFOTAG info_tag = nullptr;  // optional
    };

    // Loads the library once per job and looks its entry points up; shows
    // entry 55 or 56 and returns false when it cannot.
    bool bind_library();
    // Adds `n` bytes of the output buffer to the bytes waiting for the file,
    // written once 64 KiB are gathered; records a failure when it cannot.
    bool write_output(size_t n);
    // Writes the gathered bytes; records a failure when it cannot.
    bool flush_output();
    // Flushes the encoder into the file and closes the stream; false when
    // the file could not take the last frames.
    bool end_stream();
    void close_stream();
    void close_file();
    void show_box(int entry);

    Mp3Settings settings_;
    std::unique_ptr<dynlib::Library> library_;
    Api api_;
    lame_enc::HBE_STREAM stream_ = 0;
    bool stream_open_ = false;
    bool info_tag_ = false;
    size_t chunk_bytes_ = 0;   // 2 x S
    std::vector<uint8_t> output_;
    // Encoded frames waiting for one larger write: a write per chunk of S
    // samples (a few hundred bytes) made hundreds of thousands of calls.
    std::vector<uint8_t> gathered_;
    std::vector<int16_t> samples_;
    RipTrack track_;
    int fd_ = -1;
};

}  // namespace quillon
