/*
 * Encodes a track's 16-bit stereo samples to Ogg Vorbis as they are read. begin_job turns the
 * job's Ogg settings into an OggMode. open sets the encoder up for that mode, creates the file,
 * makes a resampler when the chosen rate is not 44100 Hz, and writes the three header packets on
 * pages of their own. consume converts each read to float, through the resampler when there is
 * one, and drain passes every finished block to libogg and writes pages as they fill. end_stream
 * flushes the resampler and the encoder and closes the file. release frees whatever open made,
 * guarded by fd_, resampler_ and active_, so calling it again does nothing.
 */
#include "rip/ogg_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rip/file_io.h"
#include "rip/tags.h"

namespace quillon {

namespace {

// The disc's sample rate: the resampler's input rate, and the chosen rate at which no resampler is
// made.
constexpr int kDiscRate = 44100;

// Little-endian signed 16-bit to a float in [-1, 1): bytes 0x00 0x80 give -128 × 256 + 0 = -32768,
// or -1.0, and 0xFF 0x7F give 32767, just under 1.0.
float sample_at(const uint8_t* p) {
    // High byte signed, low byte unsigned.
    const int v = static_cast<int8_t>(p[1]) * 256 + p[0];
    return static_cast<float>(v) / 32768.0f;
}

}  // namespace

OggMode ogg_mode(const OggSettings& s) {
    OggMode m;
    // atoi, atol and strtof give 0 for text that is not a number.
    m.rate = std::atoi(s.frequency.c_str());
    m.nominal = std::atol(s.bitrate.c_str());
    m.minimum = std::atol(s.min_bitrate.c_str());
    m.maximum = std::atol(s.max_bitrate.c_str());
    m.quality_value = std::strtof(s.quality_rate.c_str(), nullptr);
    // The quality flag wins over vbr; with neither set, the mode is average bit rate.
    m.kind = s.quality ? OggMode::quality : s.vbr ? OggMode::managed : OggMode::average;
    return m;
}

int setup_vorbis_encoder(vorbis_info& vi, const OggMode& m) {
    switch (m.kind) {
        case OggMode::quality: return vorbis_encode_init_vbr(&vi, 2, m.rate, m.quality_value);
        case OggMode::managed: {
            // Settings in kbit/s go to libvorbis in bit/s, in the order maximum, nominal, minimum.
            // Each later call runs only while the earlier ones returned 0, so the first error is
            // the one returned.
            int r = vorbis_encode_setup_managed(&vi, 2, m.rate, m.maximum * 1000, m.nominal * 1000, m.minimum * 1000);
            if (r == 0) r = vorbis_encode_ctl(&vi, OV_ECTL_RATEMANAGE_AVG, nullptr);
            if (r == 0) r = vorbis_encode_setup_init(&vi);
            return r;
        }
        // -1 leaves the maximum and minimum bit rates unset, so only the average is managed.
        case OggMode::average: return vorbis_encode_init(&vi, 2, m.rate, -1, m.nominal * 1000, -1);
    }
    return OV_EIMPL;
}

std::string describe_ogg_mode(const OggMode& m) {
    // snprintf truncates to the buffer, and every kind writes into it before it is returned.
    char text[160];
    switch (m.kind) {
        case OggMode::quality:
            std::snprintf(text, sizeof text, "quality %.2f at %d Hz", static_cast<double>(m.quality_value), m.rate);
            break;
        case OggMode::managed:
            std::snprintf(text, sizeof text, "bit rate %ld kbit/s (minimum %ld, maximum %ld) at %d Hz", m.nominal,
                          m.minimum, m.maximum, m.rate);
            break;
        case OggMode::average:
            std::snprintf(text, sizeof text, "average bit rate %ld kbit/s at %d Hz", m.nominal, m.rate);
            break;
    }
    return text;
}

// Seeded from std::random_device, so serial numbers differ from run to run.
OggTrackOutput::OggTrackOutput(const RipJobContext& ctx) : EncodedOutput(ctx), serials_(std::random_device{}()) {}

OggTrackOutput::~OggTrackOutput() { release(); }

// Read once per job; every track's open uses this mode.
void OggTrackOutput::begin_job() { mode_ = ogg_mode(job_compression_settings(ctx_, true).ogg); }

void OggTrackOutput::add_comments(const TrackFields& f) {
    // vc_ is initialised here, inside open after active_ is set, so release clears it with the
    // other libvorbis objects.
    vorbis_comment_init(&vc_);
    vorbis_comment_add_tag(&vc_, "ENCODER", "Quillon V 1.9");
    vorbis_comment_add_tag(&vc_, "COMMENT", "Created by Quillon");
    for (const auto& [name, value] : vorbis_comments(f)) vorbis_comment_add_tag(&vc_, name.c_str(), value.c_str());
    // The front cover as the FLAC picture block, which Vorbis players read
    // from this comment.
    if (f.cover) {
        vorbis_comment_add_tag(&vc_, "METADATA_BLOCK_PICTURE", metadata_block_picture(*f.cover).c_str());
    }
}

OpenResult OggTrackOutput::open(const RipTrack& track) {
    // Frees anything a previous track left open before the members are reused.
    release();
    reset_failure();
    path_ = track.path;
    eos_ = false;

    // The encoder is set up before the file is made: a mode it refuses
    // leaves no empty file behind.
    vorbis_info_init(&vi_);
    if (setup_vorbis_encoder(vi_, mode_) != 0) {
        // active_ is still false here, so release would not clear vi_; it is cleared by hand on
        // each early return.
        vorbis_info_clear(&vi_);
        report_failure(OutputFailure::setup, path_,
                       "The Ogg Vorbis encoder does not accept " + describe_ogg_mode(mode_) +
                           ". Choose other Ogg Vorbis settings in the compression configuration; the file \"" +
                           path_ + "\" was not made.");
        return OpenResult::end_job;
    }
    // O_TRUNC empties an existing file of the same name.
    fd_ = open_retry(path_, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd_ < 0) {
        vorbis_info_clear(&vi_);
        report_failure(OutputFailure::create, path_);
        return OpenResult::end_job;
    }
    if (mode_.rate != kDiscRate) {
        soxr_error_t error = nullptr;
        // Interleaved 16-bit input as read from the disc, split float output to match libvorbis's
        // per-channel buffers.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler_ = soxr_create(kDiscRate, mode_.rate, 2, &error, &io, &quality, nullptr);
        // Any reported error counts as failure. The file, still empty, is closed and removed.
        if (error) resampler_ = nullptr;
        if (!resampler_) {
            vorbis_info_clear(&vi_);
            ::close(fd_);
            fd_ = -1;
            ::unlink(path_.c_str());
            report_failure(OutputFailure::setup, path_);
            return OpenResult::end_job;
        }
    }
    // From here on release clears the stream, block, DSP, comment and info objects, which are all
    // made below.
    active_ = true;

    add_comments(read_track_fields(*ctx_.window, track));
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    // A new serial number for every stream, never the previous one.
    int serial;
    // Masked to 31 bits so the int is not negative. Because serial_ starts at 0, the first stream
    // also never gets 0.
    do serial = static_cast<int>(serials_() & 0x7FFFFFFF);
    while (serial == serial_);
    serial_ = serial;
    ogg_stream_init(&os_, serial_);

    ogg_packet header, header_comments, header_codebooks;
    // Produces the identification, comment and codebook packets in that order.
    vorbis_analysis_headerout(&vd_, &vc_, &header, &header_comments, &header_codebooks);
    ogg_stream_packetin(&os_, &header);
    ogg_stream_packetin(&os_, &header_comments);
    ogg_stream_packetin(&os_, &header_codebooks);
    // The header pages on their own, so the audio starts on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&os_, &page) != 0) write_page(page);
    // write_page records a failed write instead of returning it, so any failure among the header
    // pages shows here.
    if (!ok()) {
        close_after_failure();
        show_failure();
        return OpenResult::end_job;
    }
    return OpenResult::ok;
}

void OggTrackOutput::write_page(const ogg_page& page) {
    // After the first failure, later pages are not written, so only the first failure is recorded.
    if (!ok()) return;
    if (!write_full(fd_, page.header, static_cast<size_t>(page.header_len)) ||
        !write_full(fd_, page.body, static_cast<size_t>(page.body_len)))
        record_failure(OutputFailure::write, path_);
}

void OggTrackOutput::consume(const uint8_t* data, size_t size) {
    if (!active_ || !ok()) return;
    // Four bytes per stereo frame; trailing bytes that do not fill a frame are dropped.
    const size_t frames = size / 4;
    if (!resampler_) {
        float** buffer = vorbis_analysis_buffer(&vd_, static_cast<int>(frames));
        for (size_t i = 0; i < frames; ++i) {
            buffer[0][i] = sample_at(data + 4 * i);
            buffer[1][i] = sample_at(data + 4 * i + 2);
        }
        vorbis_analysis_wrote(&vd_, static_cast<int>(frames));
        drain();
        return;
    }
    // Resampled: as many output frames as the resampler gives back.
    const size_t room = frames * static_cast<size_t>(mode_.rate) / kDiscRate + 256;
    left_.resize(room);
    right_.resize(room);
    size_t used = 0;
    while (used < frames) {
        size_t in_done = 0, out_done = 0;
        float* out[2] = {left_.data(), right_.data()};
        // Consumes as much input as fits the output room. The loop repeats until all frames are
        // used, and stops early when a call neither takes input nor gives output, so it cannot
        // spin.
        soxr_process(resampler_, data + 4 * used, frames - used, &in_done, out, room, &out_done);
        used += in_done;
        analyse(left_.data(), right_.data(), out_done);
        if (in_done == 0 && out_done == 0) break;
    }
}

void OggTrackOutput::analyse(const float* left, const float* right, size_t frames) {
    if (frames == 0) return;
    float** buffer = vorbis_analysis_buffer(&vd_, static_cast<int>(frames));
    std::memcpy(buffer[0], left, frames * sizeof(float));
    std::memcpy(buffer[1], right, frames * sizeof(float));
    vorbis_analysis_wrote(&vd_, static_cast<int>(frames));
    drain();
}

void OggTrackOutput::drain() {
    // Each ready block is analysed, handed to the bit-rate manager, and every packet it releases
    // goes into the stream. Pages are written as soon as they fill.
    while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
        vorbis_analysis(&vb_, nullptr);
        vorbis_bitrate_addblock(&vb_);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&vd_, &packet)) {
            ogg_stream_packetin(&os_, &packet);
            ogg_page page;
            // Once the end-of-stream page is written, no further pages are taken.
            while (!eos_ && ogg_stream_pageout(&os_, &page) != 0) {
                write_page(page);
                if (ogg_page_eos(&page)) eos_ = true;
            }
        }
    }
}

bool OggTrackOutput::end_stream() {
    if (!active_) return false;
    if (resampler_ && ok()) {
        // What the resampler still holds.
        size_t room = 4096, out_done = 0;
        left_.resize(room);
        right_.resize(room);
        do {
            float* out[2] = {left_.data(), right_.data()};
            soxr_process(resampler_, nullptr, 0, nullptr, out, room, &out_done);
            analyse(left_.data(), right_.data(), out_done);
        } while (out_done > 0);
    }
    // Zero frames marks the end of input, so drain then emits the last packets and the
    // end-of-stream page.
    vorbis_analysis_wrote(&vd_, 0);
    drain();
    const bool written = ok();
    // A failed close is recorded only when nothing failed before, so an earlier failure is the one
    // reported.
    if (::close(fd_) != 0 && written) record_failure(OutputFailure::write, path_);
    fd_ = -1;
    // fd_ is already -1, so release frees the encoder objects without closing the file twice.
    release();
    return ok();
}

void OggTrackOutput::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (resampler_) {
        soxr_delete(resampler_);
        resampler_ = nullptr;
    }
    // The libvorbis and libogg objects are cleared only when open got far enough to make them.
    if (!active_) return;
    ogg_stream_clear(&os_);
    vorbis_block_clear(&vb_);
    vorbis_dsp_clear(&vd_);
    vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
    active_ = false;
}

void OggTrackOutput::finish(const MarkDone& mark_done) {
    if (!active_) return;
    // A failed end shows the failure and leaves the track unmarked.
    if (!end_stream()) {
        show_failure();
        return;
    }
    mark_done();
}

void OggTrackOutput::stop(const MarkDone& mark_done) {
    // The stopped track's file is a complete, shorter stream and counts as
    // done.
    finish(mark_done);
}

void OggTrackOutput::read_error() {
    // What was read ends the stream properly; the track keeps its mark.
    end_stream();
}

void OggTrackOutput::close_after_failure() { release(); }

}  // namespace quillon
