// The decoders: libsndfile (WAV, AIFF), libFLAC, libvorbisfile, libopusfile
// and libmpg123 (gapless with the LAME header), each behind AudioDecoder;
// TagLib for the tags; libsoxr for other sample rates.
#include "burn/audio_decoder.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <mpg123.h>
#include <opus/opusfile.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace quillon::burn {

namespace {

// The CD's sample rate. A decoder at any other rate goes through the resampler in CdAudioReader,
// and cd_frames_of converts lengths to it.
constexpr int kCdRate = 44100;
// How many leading bytes sniff_file reads and hands to sniff_audio; a shorter file gives a shorter
// head.
constexpr size_t kHeadBytes = 4096;

// True when `text` appears at byte `at` of `s`. A span too short for the whole text gives false
// rather than a read past its end.
bool starts(std::span<const uint8_t> s, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return s.size() >= at + n && std::memcmp(s.data() + at, text, n) == 0;
}

// The size of an ID3v2 tag at the start (its header says it), or 0.
size_t id3v2_size(std::span<const uint8_t> s) {
    if (!starts(s, 0, "ID3") || s.size() < 10) return 0;
    // The ID3v2 size is four syncsafe bytes of 7 bits each, high byte first: bytes 00 00 02 01
    // give 2 << 7 | 1 = 257.
    const size_t size = (size_t{s[6]} & 0x7F) << 21 | (size_t{s[7]} & 0x7F) << 14 | (size_t{s[8]} & 0x7F) << 7 |
                        (size_t{s[9]} & 0x7F);
    // The 10-byte header is added, plus 10 more when flag bit 0x10 announces a footer. The 257
    // above becomes 267, or 277 with a footer.
    return 10 + size + ((s[5] & 0x10) ? 10 : 0);
}

// Checks the four header bytes of an MPEG audio frame at `at`; false when fewer than four bytes
// remain.
bool mp3_sync(std::span<const uint8_t> s, size_t at) {
    // Frame sync, a layer, a bit rate that is not "bad" and a known sample rate.
    if (s.size() < at + 4 || s[at] != 0xFF || (s[at + 1] & 0xE0) != 0xE0) return false;
    // Layer bits 00, bit-rate index 1111 and sample-rate index 11 are the reserved or invalid
    // values of the frame header, so any of them rejects the sync.
    return (s[at + 1] & 0x06) != 0 && (s[at + 2] & 0xF0) != 0xF0 && (s[at + 2] & 0x0C) != 0x0C;
}

// A file opened for reading: a regular file, without blocking on a FIFO.
int open_audio_file(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO; the fstat check
    // below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot be read: ") + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // A FIFO, a device or a directory is closed and refused here, so no decoder is handed anything
    // but a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = "is not a file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor from here.
    return fd;
}

// --- WAV and AIFF: libsndfile ---

class SndfileDecoder final : public AudioDecoder {
public:
    // Opens the file on `fd`, which this object owns from the first line on, even when sf_open_fd
    // fails. The destructor closes the descriptor itself because the last argument 0 tells
    // libsndfile not to.
    bool open(int fd, AudioKind kind, std::string* error) {
        SF_INFO info{};
        fd_ = fd;
        file_ = sf_open_fd(fd, SFM_READ, &info, 0);
        if (!file_) {
            *error = std::string("is damaged: ") + sf_strerror(nullptr);
            return false;
        }
        format_.kind = kind;
        format_.rate = info.samplerate;
        format_.channels = info.channels;
        format_.frames = info.frames;
        // The bit depth is taken from the subtype. Any other encoding (ADPCM, µ-law and the like)
        // reports 0, the same as a lossy format, so it gets no bit-depth note from look_at_audio.
        switch (info.format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8: format_.bits = 8; break;
            case SF_FORMAT_PCM_16: format_.bits = 16; break;
            case SF_FORMAT_PCM_24: format_.bits = 24; break;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT: format_.bits = 32; break;
            case SF_FORMAT_DOUBLE: format_.bits = 64; break;
            default: format_.bits = 0; break;
        }
        // Floating-point samples at full scale become the largest 16-bit values.
        sf_command(file_, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
        return true;
    }
    ~SndfileDecoder() override {
        if (file_) sf_close(file_);
        if (fd_ >= 0) ::close(fd_);
    }
    const AudioFormat& format() const override { return format_; }
    long read(int16_t* out, long frames) override {
        // libsndfile converts whatever encoding the file has to interleaved 16-bit on reading.
        const sf_count_t n = sf_readf_short(file_, out, frames);
        // A zero count alone is the end of the file; only zero frames with an error set is a
        // failure.
        if (n == 0 && sf_error(file_) != SF_ERR_NO_ERROR) return -1;
        return static_cast<long>(n);
    }

private:
    SNDFILE* file_ = nullptr;
    int fd_ = -1;
    AudioFormat format_;
};

// --- FLAC: libFLAC ---

class FlacDecoder final : public AudioDecoder {
public:
    // Wraps `fd` in a FILE for libFLAC. After a successful init the decoder owns that FILE and
    // closes it in FLAC__stream_decoder_finish.
    bool open(int fd, std::string* error) {
        FILE* file = ::fdopen(fd, "rb");
        if (!file) {
            ::close(fd);
            *error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        decoder_ = FLAC__stream_decoder_new();
        if (!decoder_ || FLAC__stream_decoder_init_FILE(decoder_, file, write_cb, metadata_cb, error_cb, this) !=
                             FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            if (!decoder_) std::fclose(file);
            *error = "is damaged: its FLAC stream cannot be opened";
            return false;
        }
        // Reading the metadata runs metadata_cb, which fills format_ from STREAMINFO; a rate still
        // 0 means no STREAMINFO block was seen.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || format_.rate == 0) {
            *error = "is damaged: its FLAC stream has no stream information";
            return false;
        }
        format_.kind = AudioKind::flac;
        // STREAMINFO gives total_samples 0 when the encoder did not know the length.
        if (format_.frames == 0) {
            // No length in the header: count it, then start again.
            int64_t counted = 0;
            while (FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM) {
                // Each call decodes one FLAC frame into pending_ through write_cb. error_cb, or a
                // channel change seen in write_cb, sets damaged_.
                if (!FLAC__stream_decoder_process_single(decoder_) || damaged_) {
                    *error = "is damaged: its FLAC frames cannot be decoded";
                    return false;
                }
                // pending_ holds interleaved samples, so a 4096-sample stereo frame adds 8192
                // entries and counts 4096 frames. The max(1, …) keeps a zero channel count from
                // dividing by zero.
                counted += static_cast<int64_t>(pending_.size()) / std::max(1, format_.channels);
                pending_.clear();
            }
            format_.frames = counted;
            // The seek hands over the first frame's samples again.
            pending_.clear();
            // On success the decoder is back at the first sample. On failure the stream is reset
            // and its metadata read again, so decoding restarts from the beginning.
            if (!FLAC__stream_decoder_seek_absolute(decoder_, 0)) {
                pending_.clear();
                FLAC__stream_decoder_reset(decoder_);
                FLAC__stream_decoder_process_until_end_of_metadata(decoder_);
            }
        }
        return true;
    }
    // finish also closes the FILE that was handed to init.
    ~FlacDecoder() override {
        if (decoder_) {
            FLAC__stream_decoder_finish(decoder_);
            FLAC__stream_decoder_delete(decoder_);
        }
    }
    const AudioFormat& format() const override { return format_; }
    // Hands out samples from pending_ starting at at_. Whenever less than one whole frame of
    // samples is left, it decodes one more FLAC frame, so a single call returns at most what the
    // current FLAC frame still holds.
    long read(int16_t* out, long frames) override {
        const size_t channels = static_cast<size_t>(format_.channels);
        while (pending_.size() - at_ < channels) {
            pending_.clear();
            at_ = 0;
            // The end of the stream returns 0 only once pending_ is drained, because this check
            // sits inside the refill loop.
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) return 0;
            if (!FLAC__stream_decoder_process_single(decoder_) || damaged_) return -1;
        }
        // Example: 1000 stereo samples left and frames = 4096 give n = 500.
        const long n = std::min<long>(frames, static_cast<long>((pending_.size() - at_) / channels));
        std::copy_n(pending_.begin() + static_cast<long>(at_), static_cast<size_t>(n) * channels, out);
        at_ += static_cast<size_t>(n) * channels;
        return n;
    }

private:
    // Called by libFLAC for each decoded frame. It appends the frame's samples to pending_,
    // interleaved and scaled to 16 bits.
    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        const unsigned channels = frame->header.channels;
        const int bits = static_cast<int>(frame->header.bits_per_sample);
        // A frame whose channel count differs from STREAMINFO would break the interleaving that
        // read expects, so decoding is aborted and marked damaged.
        if (static_cast<int>(channels) != self->format_.channels) {
            self->damaged_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                const int32_t s = buffer[c][i];
                // Scaling keeps the top bits. A 24-bit sample 0x7FFFFF shifts right by 8 to
                // 0x7FFF; an 8-bit sample 0x7F shifts left by 8 to 0x7F00.
                self->pending_.push_back(static_cast<int16_t>(bits >= 16 ? s >> (bits - 16) : s << (16 - bits)));
            }
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Only STREAMINFO is used; other metadata blocks such as tags, pictures and seek tables are
    // ignored, since TagLib reads the tags.
    static void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
        auto* self = static_cast<FlacDecoder*>(data);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        self->format_.rate = static_cast<int>(m->data.stream_info.sample_rate);
        self->format_.channels = static_cast<int>(m->data.stream_info.channels);
        self->format_.bits = static_cast<int>(m->data.stream_info.bits_per_sample);
        self->format_.frames = static_cast<int64_t>(m->data.stream_info.total_samples);
    }
    // Any decoding error libFLAC reports makes open and read fail from then on.
    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<FlacDecoder*>(data)->damaged_ = true;
    }

    FLAC__StreamDecoder* decoder_ = nullptr;
    AudioFormat format_;
    // Samples of the current FLAC frame, interleaved; at_ indexes the first one not yet handed
    // out.
    std::vector<int16_t> pending_;
    size_t at_ = 0;
    bool damaged_ = false;
};

// --- Ogg Vorbis: libvorbisfile ---

class VorbisDecoder final : public AudioDecoder {
public:
    // Wraps `fd` in a FILE. When ov_open_callbacks fails, the FILE is closed here; after success,
    // ov_clear closes it.
    bool open(int fd, std::string* error) {
        FILE* file = ::fdopen(fd, "rb");
        if (!file) {
            ::close(fd);
            *error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        // OV_CALLBACKS_DEFAULT reads through stdio and closes the FILE in ov_clear.
        if (ov_open_callbacks(file, &vf_, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
            std::fclose(file);
            *error = "is damaged: its Ogg Vorbis stream cannot be opened";
            return false;
        }
        // Set before the length check, so the destructor still clears vf_ when open goes on to
        // fail.
        open_ = true;
        const vorbis_info* info = ov_info(&vf_, -1);
        format_.kind = AudioKind::vorbis;
        format_.rate = info ? static_cast<int>(info->rate) : 0;
        format_.channels = info ? info->channels : 0;
        // The total over all chained links, in frames. A negative value is an error code.
        format_.frames = ov_pcm_total(&vf_, -1);
        if (format_.frames < 0) {
            *error = "is damaged: its Ogg Vorbis stream has no length";
            return false;
        }
        return true;
    }
    ~VorbisDecoder() override {
        if (open_) ov_clear(&vf_);
    }
    const AudioFormat& format() const override { return format_; }
    long read(int16_t* out, long frames) override {
        int section = 0;
        // ov_read takes a byte count: frames × channels × 2, at most 64 KiB. For example, 4096
        // stereo frames ask for 16384 bytes.
        const int bytes = static_cast<int>(std::min<long>(frames * format_.channels * 2, 1 << 16));
        // The arguments 0, 2 and 1 ask for little-endian, 2-byte, signed samples.
        const long n = ov_read(&vf_, reinterpret_cast<char*>(out), bytes, 0, 2, 1, &section);
        // A hole (lost or corrupt data between pages) is skipped by reading again.
        if (n == OV_HOLE) return read(out, frames);
        if (n < 0) return -1;
        const vorbis_info* info = ov_info(&vf_, section);
        if (info && info->channels != format_.channels) return -1;  // a chained stream of another layout
        // Bytes back to frames: 16384 bytes of stereo give 4096.
        return n / (2 * format_.channels);
    }

private:
    OggVorbis_File vf_{};
    bool open_ = false;
    AudioFormat format_;
};

// --- Opus: libopusfile (always 48 kHz; stereo, other layouts mixed down) ---

class OpusDecoder final : public AudioDecoder {
public:
    // op_fdopen makes a stream on `fd` whose close callback closes the descriptor. If opening the
    // Opus file then fails, that callback is called here.
    bool open(int fd, std::string* error) {
        OpusFileCallbacks callbacks{};
        void* stream = op_fdopen(&callbacks, fd, "rb");
        if (!stream) {
            ::close(fd);
            *error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        int status = 0;
        file_ = op_open_callbacks(stream, &callbacks, nullptr, 0, &status);
        if (!file_) {
            callbacks.close(stream);
            *error = "is damaged: its Opus stream cannot be opened";
            return false;
        }
        format_.kind = AudioKind::opus;
        // op_read_stereo always hands out 48 kHz stereo, so rate and channels are fixed rather
        // than read from the header.
        format_.rate = 48000;
        format_.channels = 2;
        // The length in 48 kHz frames; a negative value is an error code.
        format_.frames = op_pcm_total(file_, -1);
        if (format_.frames < 0) {
            *error = "is damaged: its Opus stream has no length";
            return false;
        }
        return true;
    }
    ~OpusDecoder() override {
        if (file_) op_free(file_);
    }
    const AudioFormat& format() const override { return format_; }
    long read(int16_t* out, long frames) override {
        // The buffer size is counted in int16 values, hence frames × 2, capped at 32768 frames.
        // The return value counts frames, one per stereo pair.
        const int n = op_read_stereo(file_, out, static_cast<int>(std::min<long>(frames, 1 << 15) * 2));
        // A hole in the stream is skipped by reading again.
        if (n == OP_HOLE) return read(out, frames);
        return n < 0 ? -1 : n;
    }

private:
    OggOpusFile* file_ = nullptr;
    AudioFormat format_;
};

// --- MP3: libmpg123 ---

class Mp3Decoder final : public AudioDecoder {
public:
    bool open(int fd, std::string* error) {
        // mpg123_init runs once per process, whichever thread opens the first MP3.
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        // Kept so the destructor closes the descriptor after mpg123_close.
        fd_ = fd;
        int status = MPG123_OK;
        handle_ = mpg123_new(nullptr, &status);
        if (!handle_) {
            *error = "cannot be decoded: the MP3 decoder does not start";
            return false;
        }
        // Quiet; gapless playback trims the encoder's delay and padding as
        // the LAME header gives them.
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        // All output formats are cleared first. Then every supported rate is allowed, mono or
        // stereo, in signed 16-bit only, so libmpg123 decodes to exactly what read hands out.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) {
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        // mpg123_scan reads through the whole file so that mpg123_length gives the exact length.
        if (mpg123_open_fd(handle_, fd) != MPG123_OK || mpg123_scan(handle_) != MPG123_OK ||
            mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) {
            *error = "is damaged: its MP3 frames cannot be decoded";
            return false;
        }
        format_.kind = AudioKind::mp3;
        format_.rate = static_cast<int>(rate);
        format_.channels = channels;
        // The length in frames after the gapless trim; 0 or less counts as damaged.
        format_.frames = mpg123_length(handle_);
        if (format_.frames <= 0) {
            *error = "is damaged: its MP3 frames cannot be decoded";
            return false;
        }
        return true;
    }
    ~Mp3Decoder() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    const AudioFormat& format() const override { return format_; }
    long read(int16_t* out, long frames) override {
        size_t done = 0;
        // The output size is in bytes: 4096 stereo frames give 16384.
        const int status = mpg123_read(handle_, out, static_cast<size_t>(frames * format_.channels * 2), &done);
        if (status != MPG123_OK && status != MPG123_DONE && status != MPG123_NEW_FORMAT) return -1;
        // A new format in the middle of the stream is accepted only when rate and channels stay
        // the same, since format_ is fixed at open.
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle_, &rate, &channels, &encoding);
            if (rate != format_.rate || channels != format_.channels) return -1;
        }
        // Bytes back to frames.
        return static_cast<long>(done / (2 * static_cast<size_t>(format_.channels)));
    }

private:
    mpg123_handle* handle_ = nullptr;
    int fd_ = -1;
    AudioFormat format_;
};

// TagLib's reading of a file of a known kind.
std::unique_ptr<TagLib::File> tag_file(const std::string& path, AudioKind kind) {
    // The second argument, false, skips reading audio properties, since only the tags are wanted.
    const char* p = path.c_str();
    switch (kind) {
        case AudioKind::wav: return std::make_unique<TagLib::RIFF::WAV::File>(p, false);
        case AudioKind::aiff: return std::make_unique<TagLib::RIFF::AIFF::File>(p, false);
        case AudioKind::flac: return std::make_unique<TagLib::FLAC::File>(p, false);
        case AudioKind::vorbis: return std::make_unique<TagLib::Ogg::Vorbis::File>(p, false);
        case AudioKind::opus: return std::make_unique<TagLib::Ogg::Opus::File>(p, false);
        case AudioKind::mp3: return std::make_unique<TagLib::MPEG::File>(p, false);
        case AudioKind::unknown: break;
    }
    return nullptr;
}

// Finds the kind of an open file from its content. An ID3v2 tag longer than the head is skipped by
// reading a few bytes right after it.
AudioKind sniff_file(const std::string& path, int fd) {
    (void)path;
    std::vector<uint8_t> head(kHeadBytes);
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    // A failed read (-1) leaves an empty head, which sniffs as unknown.
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A long ID3v2 tag (a cover picture) hides what follows it from the head.
    const size_t tag = id3v2_size(head);
    // Example: a 300 000-byte tag holding a cover ends far past the 4096-byte head, so the 8 bytes
    // at offset 300 000 decide between FLAC, MP3 and unknown.
    if (tag > 0 && tag + 4 > head.size()) {
        std::vector<uint8_t> after(8);
        const ssize_t m = ::pread(fd, after.data(), after.size(), static_cast<off_t>(tag));
        after.resize(m > 0 ? static_cast<size_t>(m) : 0);
        if (starts(after, 0, "fLaC")) return AudioKind::flac;
        return mp3_sync(after, 0) ? AudioKind::mp3 : AudioKind::unknown;
    }
    return sniff_audio(head);
}

}  // namespace

// The container magic numbers are tested first. An Ogg file returns from its own branch, so it is
// never tested for ID3 or an MP3 frame.
AudioKind sniff_audio(std::span<const uint8_t> head) {
    if (starts(head, 0, "RIFF") && starts(head, 8, "WAVE")) return AudioKind::wav;
    // RF64, the 64-bit-size form of WAV, goes to libsndfile as well.
    if (starts(head, 0, "RF64") && starts(head, 8, "WAVE")) return AudioKind::wav;
    if (starts(head, 0, "FORM") && (starts(head, 8, "AIFF") || starts(head, 8, "AIFC"))) return AudioKind::aiff;
    if (starts(head, 0, "fLaC")) return AudioKind::flac;
    if (starts(head, 0, "OggS")) {
        // The first page's packet: the codec's identification header.
        if (head.size() > 27) {
            // An Ogg page header is 27 bytes, and byte 26 counts the segment-table bytes that
            // follow. The first packet therefore begins at 27 + that count.
            const size_t segments = head[26];
            const size_t at = 27 + segments;
            if (starts(head, at, "\x01vorbis")) return AudioKind::vorbis;
            if (starts(head, at, "OpusHead")) return AudioKind::opus;
        }
        return AudioKind::unknown;
    }
    const size_t tag = id3v2_size(head);
    if (tag > 0) {
        if (starts(head, tag, "fLaC")) return AudioKind::flac;
        // When the head ends before the data after the tag, the file is taken for MP3 without a
        // frame check. sniff_file never reaches this case, because it reads past a long tag
        // itself.
        if (tag + 4 > head.size() || mp3_sync(head, tag)) return AudioKind::mp3;
        return AudioKind::unknown;
    }
    // An MP3 without a tag: a frame at the start, and the next one where its
    // header says (MPEG-1 layer III) or at least a second sync later on.
    if (mp3_sync(head, 0)) return AudioKind::mp3;
    return AudioKind::unknown;
}

// The names used in conversion notes; unknown gives "unknown".
const char* audio_kind_name(AudioKind kind) {
    switch (kind) {
        case AudioKind::wav: return "WAV";
        case AudioKind::aiff: return "AIFF";
        case AudioKind::flac: return "FLAC";
        case AudioKind::vorbis: return "Ogg Vorbis";
        case AudioKind::opus: return "Opus";
        case AudioKind::mp3: return "MP3";
        case AudioKind::unknown: break;
    }
    return "unknown";
}

// Returns a decoder only after its format passes the range check below. On every failure `error`
// holds the reason and the descriptor is closed.
std::unique_ptr<AudioDecoder> open_audio_decoder(const std::string& path, std::string* error) {
    const int fd = open_audio_file(path, error);
    if (fd < 0) return nullptr;
    const AudioKind kind = sniff_file(path, fd);
    // The decoder for the file's content, opened on its descriptor (which it
    // owns from then on, whether or not the file opens).
    auto opened = [&](auto decoder, auto... how) -> std::unique_ptr<AudioDecoder> {
        // Extra arguments (the kind, for libsndfile) go between the descriptor and the error
        // pointer.
        if (!decoder->open(fd, how..., error)) return nullptr;
        return decoder;
    };
    std::unique_ptr<AudioDecoder> decoder;
    switch (kind) {
        case AudioKind::wav:
        case AudioKind::aiff: decoder = opened(std::make_unique<SndfileDecoder>(), kind); break;
        case AudioKind::flac: decoder = opened(std::make_unique<FlacDecoder>()); break;
        case AudioKind::vorbis: decoder = opened(std::make_unique<VorbisDecoder>()); break;
        case AudioKind::opus: decoder = opened(std::make_unique<OpusDecoder>()); break;
        case AudioKind::mp3: decoder = opened(std::make_unique<Mp3Decoder>()); break;
        case AudioKind::unknown:
            ::close(fd);
            *error = "is not an audio file (WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3)";
            return nullptr;
    }
    if (!decoder) return nullptr;
    const AudioFormat& f = decoder->format();
    // Rates outside 1000 to 768000 Hz, no channels or a negative length are refused here for every
    // format, which CdAudioReader relies on.
    if (f.rate < 1000 || f.rate > 768000 || f.channels < 1 || f.frames < 0) {
        *error = "is damaged: its header gives no usable sample rate or channel count";
        return nullptr;
    }
    return decoder;
}

// Reads the tags through TagLib by path. A file that cannot be opened, sniffs as unknown or has no
// tag gives three empty strings.
AudioTags read_audio_tags(const std::string& path) {
    AudioTags tags;
    std::string error;
    const int fd = open_audio_file(path, &error);
    if (fd < 0) return tags;
    // The descriptor only serves the sniffing and is closed before TagLib opens the path itself.
    const AudioKind kind = sniff_file(path, fd);
    ::close(fd);
    const std::unique_ptr<TagLib::File> file = tag_file(path, kind);
    if (!file || !file->isValid() || !file->tag()) return tags;
    const TagLib::Tag* tag = file->tag();
    // to8Bit(true) converts to UTF-8.
    tags.title = tag->title().to8Bit(true);
    tags.artist = tag->artist().to8Bit(true);
    tags.album = tag->album().to8Bit(true);
    return tags;
}

// Converts frames at `rate` to CD frames, rounded to the nearest. For example, 48000 frames at
// 48000 Hz give (48000 × 44100 + 24000) / 48000 = 44100. A rate of 0 or less gives 0.
int64_t cd_frames_of(int64_t frames, int rate) {
    if (rate <= 0) return 0;
    if (rate == kCdRate) return frames;
    return (frames * kCdRate + rate / 2) / rate;
}

// The CD length is fixed here from the decoder's stated length. read hands out exactly that many
// frames, whatever the decoder or converter actually produce.
CdAudioReader::CdAudioReader(std::unique_ptr<AudioDecoder> decoder) : decoder_(std::move(decoder)) {
    const AudioFormat& f = decoder_->format();
    total_ = cd_frames_of(f.frames, f.rate);
    if (f.rate != kCdRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // The converter takes and gives interleaved 16-bit stereo, because refill makes every
        // piece stereo before converting.
        resampler_ = soxr_create(f.rate, kCdRate, 2, &error, &io, &quality, nullptr);
    }
}

CdAudioReader::~CdAudioReader() {
    if (resampler_) soxr_delete(static_cast<soxr_t>(resampler_));
}

// Decodes the next piece into ready_ (CD frames, stereo); false on an error.
bool CdAudioReader::refill() {
    ready_.clear();
    ready_at_ = 0;
    // Once the source has ended, and the converter has been flushed once, refill gives an empty
    // ready_; read takes that as the point to pad.
    if (source_done_) return true;
    const int channels = decoder_->format().channels;
    constexpr long kPiece = 4096;
    in_.resize(static_cast<size_t>(kPiece * channels));
    const long n = decoder_->read(in_.data(), kPiece);
    if (n < 0) return false;
    stereo_.resize(static_cast<size_t>(n) * 2);
    for (long i = 0; i < n; ++i) {
        const int16_t* s = in_.data() + i * channels;
        // Only the first two channels are used, and a mono sample is copied into both.
        stereo_[static_cast<size_t>(2 * i)] = s[0];
        stereo_[static_cast<size_t>(2 * i + 1)] = channels >= 2 ? s[1] : s[0];
    }
    // The first empty read marks the end. The same call then flushes the converter by passing a
    // null input.
    if (n == 0) source_done_ = true;
    if (!resampler_) {
        ready_.swap(stereo_);
        return true;
    }
    auto* soxr = static_cast<soxr_t>(resampler_);
    // Room for the converted piece (and what the converter still holds at the end).
    const size_t room = static_cast<size_t>(n) * kCdRate / static_cast<size_t>(decoder_->format().rate) + 8192;
    ready_.resize(room * 2);
    size_t in_done = 0, out_done = 0;
    // A null input of length 0 tells libsoxr the input has ended, so it hands out what it still
    // holds.
    const soxr_error_t e = soxr_process(soxr, n > 0 ? stereo_.data() : nullptr, static_cast<size_t>(n), &in_done,
                                        ready_.data(), room, &out_done);
    if (e) return false;
    // ready_ keeps only what was produced, two samples per frame.
    ready_.resize(out_done * 2);
    return true;
}

// Fills `out` from ready_, refilling as needed, and stops at total_. Converter output past the
// stated length is dropped, and a source that ends early is padded with silence.
long CdAudioReader::read(uint8_t* out, long frames) {
    long given = 0;
    // done_ counts frames handed out across all calls; once it reaches total_, every call returns
    // 0.
    while (given < frames && done_ < total_) {
        if (ready_at_ >= ready_.size()) {
            if (!refill()) return -1;
            if (ready_.empty() && source_done_) {
                // The decoder ended before its stated length: silence to it.
                const long pad = static_cast<long>(std::min<int64_t>(frames - given, total_ - done_));
                std::memset(out + given * 4, 0, static_cast<size_t>(pad) * 4);
                given += pad;
                done_ += pad;
                break;
            }
            // A refill that has produced no output yet, for example while the converter is still
            // filling, is simply repeated.
            continue;
        }
        const long n = static_cast<long>(std::min<int64_t>(
            {static_cast<int64_t>(frames - given), total_ - done_, static_cast<int64_t>((ready_.size() - ready_at_) / 2)}));
        for (long i = 0; i < n * 2; ++i) {
            const auto s = static_cast<uint16_t>(ready_[ready_at_ + static_cast<size_t>(i)]);
            // Each 16-bit sample is written low byte first, so the bytes are little-endian on any
            // host.
            out[(given * 2 + i) * 2] = static_cast<uint8_t>(s & 0xFF);
            out[(given * 2 + i) * 2 + 1] = static_cast<uint8_t>(s >> 8);
        }
        ready_at_ += static_cast<size_t>(n) * 2;
        given += n;
        done_ += n;
    }
    return given;
}

// Moves forward by reading into a scratch buffer of 4096 frames at a time. There is no seek, so
// skipping costs the decoding.
bool CdAudioReader::skip(int64_t frames) {
    std::vector<uint8_t> scratch(4 * 4096);
    while (frames > 0) {
        const long n = read(scratch.data(), static_cast<long>(std::min<int64_t>(frames, 4096)));
        if (n < 0) return false;
        // A count of 0 means the CD length is reached, so nothing is left to skip.
        if (n == 0) return true;
        frames -= n;
    }
    return true;
}

}  // namespace quillon::burn
