/*
 * Encodes a track's CD-DA to MP3 through the BladeEnc-style functions of lame_enc, loaded at run
 * time, and writes the frames to the output file. begin_job reads the job's settings once, and
 * make_be_config turns them into the encoder record. prepare binds the library and opens an
 * encoder stream, open creates the file, and consume encodes each read in chunks of the size the
 * encoder asked for. finish or stop then flushes the encoder and rewrites the Info frame, and
 * finish also adds the tags. Encoded bytes pass through gathered_ so the file gets large writes.
 * stream_open_ and fd_ guard each step, so the close functions are harmless in any state.
 */
#include "rip/mp3_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "rip/file_io.h"
#include "rip/rip_job_context.h"
#include "rip/tags.h"

namespace quillon {

using namespace lame_enc;

namespace {

constexpr size_t kGatheredBytes = size_t{64} << 10;

// Dialog names mapped to encoder constants; lookup compares them exactly and returns the first
// match.
constexpr std::pair<std::string_view, int> kPresets[] = {
    {"NONE", LQP_NOPRESET},       {"NORMAL", LQP_NORMAL_QUALITY}, {"LOW", LQP_LOW_QUALITY},
    {"HIGH", LQP_HIGH_QUALITY},   {"Q_VOICE", LQP_VOICE_QUALITY}, {"R3MIX", LQP_R3MIX},
    {"VERY HIGH", LQP_VERYHIGH_QUALITY}, {"STANDARD", LQP_STANDARD}, {"FAST STANDARD", LQP_FAST_STANDARD},
    {"EXTREME", LQP_EXTREME},     {"FAST EXTREME", LQP_FAST_EXTREME}, {"INSANE", LQP_INSANE},
    {"ABR", LQP_ABR},             {"CBR", LQP_CBR},               {"PHONE", LQP_PHONE},
    {"SW", LQP_SW},               {"AM", LQP_AM},                 {"FM", LQP_FM},
    {"VOICE", LQP_VOICE},         {"RADIO", LQP_RADIO},           {"TAPE", LQP_TAPE},
    {"HIFI", LQP_HIFI},           {"CD", LQP_CD},                 {"STUDIO", LQP_STUDIO},
};
constexpr std::pair<std::string_view, int> kChannels[] = {
    {"Mono", BE_MP3_MODE_MONO}, {"Stereo", BE_MP3_MODE_STEREO},
    {"Joint-stereo", BE_MP3_MODE_JSTEREO}, {"Dual-Channel", BE_MP3_MODE_DUALCHANNEL}};
constexpr std::pair<std::string_view, int> kMethods[] = {
    {"Default", VBR_METHOD_DEFAULT}, {"Old", VBR_METHOD_OLD}, {"New", VBR_METHOD_NEW},
    {"MTRH", VBR_METHOD_MTRH}, {"ABR", VBR_METHOD_ABR}};
// Only these resample rates are passed on; any other frequency text leaves dwReSampleRate at the
// zero the memset gave it.
constexpr std::string_view kFrequencies[] = {"32000", "44100", "48000"};

template <size_t N>
std::optional<int> lookup(const std::pair<std::string_view, int> (&table)[N], std::string_view name) {
    for (const auto& [text, value] : table) {
        if (text == name) return value;
    }
    return std::nullopt;
}

// The decimal value of a text, 0 for none.
int decimal(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

std::optional<int> mp3_preset_value(std::string_view name) { return lookup(kPresets, name); }
std::optional<int> mp3_channel_mode(std::string_view name) { return lookup(kChannels, name); }

Mp3BitrateRange mp3_vbr_range(const Mp3Settings& s) {
    // With the ABR method or preset "Bitrate" is the average, not a floor.
    const bool average = s.vbr_method == "ABR" || s.preset == "ABR";
    // Example: 160 and 160 give 32 to 320, while 128 and 256 stay 128 to 256. With ABR, 160 and
    // 160 stay 160 to 160.
    if (!average && s.bitrate == "160" && s.vbr_bitrate == "160") return {32, 320};
    return {decimal(s.bitrate), decimal(s.vbr_bitrate)};
}

BE_CONFIG make_be_config(const Mp3Settings& s) {
    BE_CONFIG c;
    // Zeroing first leaves every field not set below at 0.
    std::memset(&c, 0, sizeof c);
    const int bitrate = decimal(s.bitrate);
    // A channel name outside the table falls back to stereo.
    const int mode = mp3_channel_mode(s.channel).value_or(BE_MP3_MODE_STEREO);
    if (s.vbr) {
        auto& l = c.format.LHV1;
        c.dwConfig = BE_CONFIG_LAME;
        l.dwStructVersion = 1;
        l.dwStructSize = sizeof(BE_CONFIG);
        l.dwSampleRate = 44100;
        for (std::string_view f : kFrequencies) {
            if (s.frequency == f) l.dwReSampleRate = static_cast<DWORD>(decimal(s.frequency));
        }
        l.nMode = mode;
        const Mp3BitrateRange range = mp3_vbr_range(s);
        l.dwBitrate = static_cast<DWORD>(range.minimum);
        l.dwMaxBitrate = static_cast<DWORD>(range.maximum);
        l.bEnableVBR = 1;
        // A name outside the tables (never offered by the dialog) takes the
        // default's value.
        l.nPreset = mp3_preset_value(s.preset).value_or(LQP_NORMAL_QUALITY);
        l.dwMpegVersion = 1;
        l.bCRC = s.crc;
        l.bOriginal = s.original;
        l.bCopyright = s.copyright;
        l.bPrivate = s.private_bit;
        l.bWriteVBRHeader = s.vbr_header;
        // Only "VBR-" followed by a single digit counts: "VBR-3" gives 3, while "VBR-10" or an
        // empty text gives 7.
        const bool quality_ok = s.vbr_quality.size() == 5 && s.vbr_quality.compare(0, 4, "VBR-") == 0 &&
                                s.vbr_quality[4] >= '0' && s.vbr_quality[4] <= '9';
        l.nVBRQuality = quality_ok ? s.vbr_quality[4] - '0' : 7;
        l.nVbrMethod = static_cast<VBRMETHOD>(lookup(kMethods, s.vbr_method).value_or(VBR_METHOD_DEFAULT));
    } else {
        auto& m = c.format.mp3;
        c.dwConfig = 1;  // any value but 256 selects this layout
        m.dwSampleRate = 44100;
        m.byMode = static_cast<BYTE>(mode);
        m.wBitrate = static_cast<WORD>(bitrate);
        m.bPrivate = s.private_bit;
        m.bCRC = s.crc;
        m.bCopyright = s.copyright;
        m.bOriginal = s.original;
    }
    return c;
}

Mp3TrackOutput::Mp3TrackOutput(const RipJobContext& ctx) : EncodedOutput(ctx) {}

Mp3TrackOutput::~Mp3TrackOutput() {
    close_stream();
    close_file();
}

// The settings are taken once per job, so every track of the job is encoded with the same
// configuration.
void Mp3TrackOutput::begin_job() { settings_ = job_compression_settings(ctx_, false).mp3; }

void Mp3TrackOutput::show_box(int entry) {
    ctx_.window->message_box(rip_text(ctx_, entry), "Quillon", RipIcon::information, RipButtons::ok);
}

bool Mp3TrackOutput::bind_library() {
    // Once bound, the library stays loaded, and later tracks skip the load.
    if (library_) return true;
    library_ = dynlib::Library::load("lame_enc.dll");
    if (!library_) {
        show_box(kLangEncoderMissing);
        return false;
    }
    api_.init = reinterpret_cast<BEINITSTREAM>(library_->symbol(kInitStreamName));
    api_.encode = reinterpret_cast<BEENCODECHUNK>(library_->symbol(kEncodeChunkName));
    api_.deinit = reinterpret_cast<BEDEINITSTREAM>(library_->symbol(kDeinitStreamName));
    api_.close = reinterpret_cast<BECLOSESTREAM>(library_->symbol(kCloseStreamName));
    api_.info_tag = reinterpret_cast<BEGETINFOTAG>(library_->symbol(kGetInfoTagName));
    // The version entry point is only checked for presence; info_tag may be missing, which only
    // turns off the Info frame.
    const bool version = library_->symbol(kVersionName) != nullptr;
    if (!api_.init || !api_.encode || !api_.deinit || !api_.close || !version) {
        // Releasing the library means the next prepare tries loading it again.
        library_.reset();
        show_box(kLangEncoderUnusable);
        return false;
    }
    return true;
}

OpenResult Mp3TrackOutput::prepare(const RipTrack& track) {
    // Closing whatever the previous track left open, and clearing its failure, lets prepare be
    // called for each track in turn.
    close_stream();
    close_file();
    reset_failure();
    track_ = track;
    if (!bind_library()) return OpenResult::end_job;

    BE_CONFIG config = make_be_config(settings_);
    DWORD samples = 0, buffer_size = 0;
    // A zero sample count would make chunk_bytes_ zero, and consume would then never advance
    // through a read.
    if (api_.init(&config, &samples, &buffer_size, &stream_) != BE_ERR_SUCCESSFUL || samples == 0) {
        show_box(kLangEncoderStartFailed);
        return OpenResult::end_job;
    }
    stream_open_ = true;
    // Constant bit rates always carry the Info frame (the library reserves
    // it); VBR streams carry theirs when "Write VBR header" is on.
    info_tag_ = api_.info_tag && (!settings_.vbr || settings_.vbr_header);
    // samples counts 16-bit samples per encode call, so the chunk in bytes is twice that.
    chunk_bytes_ = 2 * static_cast<size_t>(samples);
    output_.assign(buffer_size, 0);
    gathered_.clear();
    // Room for one more output buffer beyond the threshold keeps the last append before a flush
    // from reallocating.
    gathered_.reserve(kGatheredBytes + buffer_size);
    samples_.assign(samples, 0);
    return OpenResult::ok;
}

void Mp3TrackOutput::abandon() { close_stream(); }

OpenResult Mp3TrackOutput::open(const RipTrack&) {
    // The path comes from the track saved by prepare; the argument is not used.
    fd_ = open_retry(track_.path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd_ < 0) {
        // The encoder stream opened by prepare is released when the file cannot be created.
        close_stream();
        report_failure(OutputFailure::create, track_.path);
        return OpenResult::end_job;
    }
    return OpenResult::ok;
}

bool Mp3TrackOutput::write_output(size_t n) {
    if (n == 0) return true;
    // A count larger than the output buffer is treated as a write failure instead of being copied.
    if (n > output_.size()) {
        record_failure(OutputFailure::write, track_.path);
        return false;
    }
    gathered_.insert(gathered_.end(), output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
    // Returns true while below 64 KiB; otherwise the result of the flush.
    return gathered_.size() < kGatheredBytes || flush_output();
}

bool Mp3TrackOutput::flush_output() {
    if (gathered_.empty()) return true;
    const bool written = write_full(fd_, gathered_.data(), gathered_.size());
    // The buffer is cleared even when the write fails, so no bytes are written twice; the failure
    // is recorded instead.
    gathered_.clear();
    if (!written) record_failure(OutputFailure::write, track_.path);
    return written;
}

void Mp3TrackOutput::consume(const uint8_t* data, size_t size) {
    // Nothing is encoded without a stream or a file, or once a failure has been recorded.
    if (!stream_open_ || fd_ < 0 || !ok()) return;
    for (size_t pos = 0; pos < size;) {
        // With chunk_bytes_ at 4608, a 5880-byte read is encoded as 4608 bytes and then 1272.
        const size_t chunk = pos + chunk_bytes_ < size ? chunk_bytes_ : size - pos;
        try {
            std::memcpy(samples_.data(), data + pos, chunk);
            DWORD written = 0;
            api_.encode(stream_, static_cast<DWORD>(chunk / 2), samples_.data(), output_.data(), &written);
            // A failed write abandons the rest of this read, and ok() then turns away later reads.
            if (!write_output(written)) return;
        } catch (...) {
            ctx_.window->message_box("Catched1", "Quillon", RipIcon::error, RipButtons::ok);
        }
        pos += chunk;
    }
}

bool Mp3TrackOutput::end_stream() {
    if (!stream_open_) return false;
    DWORD written = 0;
    // deinit hands back the last frames the encoder still held.
    api_.deinit(stream_, output_.data(), &written);
    // The flush puts the whole stream in the file before pwrite overwrites the frame at offset 0.
    bool ok_so_far = write_output(written) && flush_output();
    if (ok_so_far && info_tag_) {
        // The information frame goes over the frame the stream reserved at
        // its start.
        DWORD tag_size = static_cast<DWORD>(output_.size());
        // tag_size goes in as the buffer's capacity and comes back as the frame's size. A failing
        // call or a zero size leaves the file as it is and is not a failure.
        if (api_.info_tag(stream_, output_.data(), &tag_size) == BE_ERR_SUCCESSFUL && tag_size > 0 &&
            !pwrite_full(fd_, output_.data(), tag_size, 0)) {
            record_failure(OutputFailure::write, track_.path);
            ok_so_far = false;
        }
    }
    // The stream is closed whether or not the writes succeeded.
    close_stream();
    return ok_so_far;
}

void Mp3TrackOutput::close_stream() {
    if (!stream_open_) return;
    api_.close(stream_);
    stream_open_ = false;
    stream_ = 0;
}

void Mp3TrackOutput::close_file() {
    if (fd_ < 0) return;
    // Gathered bytes are written before the descriptor closes, and a failing close is recorded as
    // a write failure.
    flush_output();
    if (::close(fd_) != 0) record_failure(OutputFailure::write, track_.path);
    fd_ = -1;
}

void Mp3TrackOutput::finish(const MarkDone& mark_done) {
    // Does nothing unless both prepare and open succeeded for this track.
    if (!stream_open_ || fd_ < 0) return;
    const bool written = end_stream();
    close_file();
    // On any failure the track is not tagged and not marked done.
    if (!written || !ok()) {
        show_failure();
        return;
    }
    // The tags go on once the stream is complete and closed: the ID3v2 tag
    // in front (the stream, its Info/Xing frame first, moves behind it),
    // the ID3v1 tag at the end.
    const TrackFields fields = read_track_fields(*ctx_.window, track_);
    // The ID3v2 tag is written only after the file is closed; if it fails, the track is not marked
    // done.
    if (!write_id3v2_tag(track_.path, fields)) {
        report_failure(OutputFailure::write, track_.path);
        return;
    }
    // The ID3v1 tag is appended after the mark, and its result does not change it.
    mark_done();
    Id3TagFile(track_.path).write_tag(make_tag_record(fields, 28, "Created by Quillon !"));
}

void Mp3TrackOutput::stop(const MarkDone&) {
    // The frames encoded so far end the file; no tag, the mark stays.
    end_stream();
    close_file();
    show_failure();
}

void Mp3TrackOutput::read_error() {
    // After a read error the file keeps what was encoded, with no tag and no message.
    end_stream();
    close_file();
}

void Mp3TrackOutput::close_after_failure() {
    // The encoder is released without taking its last frames, though close_file still writes the
    // gathered bytes.
    close_stream();
    close_file();
}

}  // namespace quillon
