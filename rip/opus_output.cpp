/*
 * Encodes a track to Ogg Opus through libopusenc, which forms packets and pages itself and hands
 * the finished bytes to write_callback. begin_job turns the job's Opus settings into an OpusMode.
 * open builds the comment list, creates the file, creates the encoder on it and applies bit rate,
 * VBR, constraint, complexity and signal type in turn, removing the file if any of them is
 * refused. consume converts each read to host-order 16-bit samples for the encoder. end_stream
 * drains the encoder, destroys it and closes the file; write failures are recorded by
 * write_callback as they happen.
 */
#include "rip/opus_output.h"

#include <fcntl.h>
#include <opus/opusenc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "rip/file_io.h"
#include "rip/tags.h"

namespace quillon {

namespace {

constexpr int kDiscRate = 44100;

// Frees libopusenc's comment list when it goes out of scope (the encoder
// keeps its own copy).
struct CommentList {
    // Made on construction; null when libopusenc cannot create it, which open checks before using
    // it.
    OggOpusComments* list = ope_comments_create();
    ~CommentList() {
        if (list) ope_comments_destroy(list);
    }
};

}  // namespace

OpusMode opus_mode(const OpusSettings& s) {
    OpusMode m;
    m.bitrate = std::atoi(s.bitrate.c_str());
    m.complexity = std::atoi(s.complexity.c_str());
    // Any mode text other than "CBR" or "Constrained VBR" gives plain VBR.
    m.kind = s.mode == "CBR" ? OpusMode::cbr : s.mode == "Constrained VBR" ? OpusMode::constrained_vbr : OpusMode::vbr;
    return m;
}

std::string describe_opus_mode(const OpusMode& m) {
    const char* kind = m.kind == OpusMode::cbr ? "CBR" : m.kind == OpusMode::constrained_vbr ? "constrained VBR" : "VBR";
    char text[96];
    std::snprintf(text, sizeof text, "%s %d kbit/s, complexity %d", kind, m.bitrate, m.complexity);
    return text;
}

OpusTrackOutput::OpusTrackOutput(const RipJobContext& ctx) : EncodedOutput(ctx) {}

OpusTrackOutput::~OpusTrackOutput() { release(); }

void OpusTrackOutput::begin_job() { mode_ = opus_mode(job_compression_settings(ctx_, true).opus); }

int OpusTrackOutput::write_callback(void* self, const unsigned char* data, int32_t length) {
    auto* out = static_cast<OpusTrackOutput*>(self);
    // A nonzero return tells libopusenc the write failed. After the first failure nothing more is
    // written, so that failure is the one kept.
    if (!out->ok()) return 1;
    if (length > 0 && !write_full(out->fd_, data, static_cast<size_t>(length))) {
        out->record_failure(OutputFailure::write, out->path_);
        return 1;
    }
    return 0;
}

// The file is closed by end_stream and release, which know whether it
// failed.
int OpusTrackOutput::close_callback(void*) { return 0; }

OpenResult OpusTrackOutput::open(const RipTrack& track) {
    // Frees an encoder or file a previous track left open before the members are reused.
    release();
    reset_failure();
    path_ = track.path;

    CommentList comments;
    if (!comments.list) {
        report_failure(OutputFailure::setup, path_);
        return OpenResult::end_job;
    }
    const TrackFields fields = read_track_fields(*ctx_.window, track);
    ope_comments_add(comments.list, "ENCODER", "Quillon V 1.9");
    ope_comments_add(comments.list, "COMMENT", "Created by Quillon");
    for (const auto& [name, value] : vorbis_comments(fields)) ope_comments_add(comments.list, name.c_str(), value.c_str());
    // The front cover as the FLAC picture block, as in an Ogg Vorbis file.
    if (fields.cover) {
        ope_comments_add(comments.list, "METADATA_BLOCK_PICTURE", metadata_block_picture(*fields.cover).c_str());
    }

    // The file is created only after the comment list was made, so a failed list leaves no file
    // behind.
    fd_ = open_retry(path_, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd_ < 0) {
        report_failure(OutputFailure::create, path_);
        return OpenResult::end_job;
    }
    OpusEncCallbacks callbacks{&OpusTrackOutput::write_callback, &OpusTrackOutput::close_callback};
    int error = OPE_OK;
    // 44100 Hz stereo input with channel mapping family 0. The encoder writes through the
    // callbacks, with `this` as their context.
    encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments.list, kDiscRate, 2, 0, &error);
    // Each setting is applied only while the earlier ones succeeded, so `error` holds the first
    // failure.
    if (encoder_ && error == OPE_OK) error = ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(mode_.bitrate * 1000));
    if (encoder_ && error == OPE_OK) error = ope_encoder_ctl(encoder_, OPUS_SET_VBR(mode_.kind == OpusMode::cbr ? 0 : 1));
    // The VBR constraint is set only for the VBR kinds.
    if (encoder_ && error == OPE_OK && mode_.kind != OpusMode::cbr)
        error = ope_encoder_ctl(encoder_, OPUS_SET_VBR_CONSTRAINT(mode_.kind == OpusMode::constrained_vbr ? 1 : 0));
    if (encoder_ && error == OPE_OK) error = ope_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(mode_.complexity));
    // Music, whatever the encoder would guess from the first seconds.
    if (encoder_ && error == OPE_OK) error = ope_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
    if (!encoder_ || error != OPE_OK) {
        // The message text is taken before release destroys the encoder.
        const std::string why = ope_strerror(error);
        // release closes the file, so unlink then removes the unfinished file.
        release();
        ::unlink(path_.c_str());
        report_failure(OutputFailure::setup, path_,
                       "The Opus encoder does not accept " + describe_opus_mode(mode_) + " (" + why +
                           "). Choose other Opus settings in the compression configuration; the file \"" + path_ +
                           "\" was not made.");
        return OpenResult::end_job;
    }
    return OpenResult::ok;
}

void OpusTrackOutput::consume(const uint8_t* data, size_t size) {
    if (!encoder_ || !ok()) return;
    const size_t frames = size / 4;
    // Two samples per frame; the buffer is reused from read to read.
    samples_.resize(frames * 2);
    // Little-endian 16-bit samples as numbers, whatever the host's order.
    for (size_t i = 0; i < frames * 2; ++i) {
        // Bytes 0x00 0x80 give 0x8000, which becomes -32768.
        samples_[i] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
    }
    // After a failure, ok() is false and later reads return before they reach the encoder.
    if (ope_encoder_write(encoder_, samples_.data(), static_cast<int>(frames)) != OPE_OK)
        record_failure(OutputFailure::write, path_);
}

bool OpusTrackOutput::end_stream() {
    if (!encoder_) return false;
    // The last packets, the end trimming in the last page's granule
    // position, and the end-of-stream page.
    if (ok() && ope_encoder_drain(encoder_) != OPE_OK) record_failure(OutputFailure::write, path_);
    ope_encoder_destroy(encoder_);
    encoder_ = nullptr;
    const bool written = ok();
    // A failed close counts only when nothing failed before.
    if (::close(fd_) != 0 && written) record_failure(OutputFailure::write, path_);
    fd_ = -1;
    return ok();
}

void OpusTrackOutput::release() {
    // Each member is reset after it is freed, so release can run after end_stream or more than
    // once.
    if (encoder_) {
        ope_encoder_destroy(encoder_);
        encoder_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void OpusTrackOutput::finish(const MarkDone& mark_done) {
    // With no encoder there is no stream to end and the track is not marked.
    if (!encoder_) return;
    if (!end_stream()) {
        show_failure();
        return;
    }
    mark_done();
}

// A stopped track's stream is ended and, when written, marked done like a finished one.
void OpusTrackOutput::stop(const MarkDone& mark_done) { finish(mark_done); }

// The stream read so far is ended and closed; the track is not marked done.
void OpusTrackOutput::read_error() { end_stream(); }

void OpusTrackOutput::close_after_failure() { release(); }

}  // namespace quillon
