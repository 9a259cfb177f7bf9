// Audio files decoded for burning: WAV, AIFF, FLAC, Ogg Vorbis, Opus and
// MP3, told apart by their content (never by their name), turned into the
// samples of an audio CD (44 100 Hz, stereo, 16-bit little-endian), with the
// title, artist and album of their tags.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::burn {

// What a file holds, from its first bytes.
enum class AudioKind { unknown, wav, aiff, flac, vorbis, opus, mp3 };

// The kind of a file whose first bytes (up to 4096, fewer for a short file)
// are `head`. An ID3v2 tag in front of FLAC or MP3 data is skipped when the
// head holds the data after it; MP3 is recognised by its tag or a frame sync
// at the start.
AudioKind sniff_audio(std::span<const uint8_t> head);

// "WAV", "AIFF", "FLAC", "Ogg Vorbis", "Opus", "MP3".
const char* audio_kind_name(AudioKind kind);

struct AudioFormat {
    AudioKind kind = AudioKind::unknown;
    int rate = 0;           // samples per second of the file
    int channels = 0;       // as decoded
    int bits = 0;           // bits per sample of the source (0: a lossy format)
    int64_t frames = 0;     // sample frames at `rate` (exact, gapless where the format says)
};

struct AudioTags {
    std::string title, artist, album;  // UTF-8, "" where the file has none
};

// A decoder delivering 16-bit interleaved samples at the file's own rate
// and channel count.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    virtual const AudioFormat& format() const = 0;
    // Up to `frames` frames into `out` (frames × channels samples); the
    // number read, 0 at the end, -1 on a decoding error.
    virtual long read(int16_t* out, long frames) = 0;
};

// Opens `path` (a regular file, read without blocking) and its decoder by
// content. nullptr with a reason ("is not an audio file", "cannot be read:
// …", "is damaged: …") otherwise. The length is known after this: a format
// whose header does not give it is counted by decoding.
std::unique_ptr<AudioDecoder> open_audio_decoder(const std::string& path, std::string* error);

// The title, artist and album of a file's tags (Vorbis comments, ID3v2 and
// ID3v1, RIFF INFO, APE).
AudioTags read_audio_tags(const std::string& path);

// The CD frames (44 100 Hz) that `frames` at `rate` become.
int64_t cd_frames_of(int64_t frames, int rate);

// A decoder's samples as CD audio: channels made stereo (mono doubled),
// other rates converted with libsoxr, exactly cd_frames_of(frames, rate)
// frames long (a converter's last few samples cut or padded with silence).
class CdAudioReader {
public:
    explicit CdAudioReader(std::unique_ptr<AudioDecoder> decoder);
    ~CdAudioReader();
    CdAudioReader(const CdAudioReader&) = delete;
    CdAudioReader& operator=(const CdAudioReader&) = delete;

    int64_t cd_frames() const { return total_; }
    int64_t position() const { return done_; }
    // Fills `out` with up to `frames` frames (4 bytes each, little-endian);
    // returns the count (0 after the last), -1 on a decoding error.
    long read(uint8_t* out, long frames);
    // Drops `frames` frames (decoding them); false on a decoding error.
    bool skip(int64_t frames);

private:
    bool refill();

    std::unique_ptr<AudioDecoder> decoder_;
    int64_t total_ = 0;
    int64_t done_ = 0;
    bool source_done_ = false;
    void* resampler_ = nullptr;  // soxr_t
    std::vector<int16_t> in_, stereo_, ready_;  // ready_: CD frames not yet handed out
    size_t ready_at_ = 0;                       // first unread sample of ready_
};

}  // namespace quillon::burn
