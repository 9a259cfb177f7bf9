#include "rip/wav_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "drive/disc_model.h"
#include "rip/file_io.h"

namespace quillon {

namespace {

constexpr uint64_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - 36;
// Gathered blocks are written 128 KiB at a time: few enough writes, and a
// gathering buffer small enough to stay in the processor's cache between the
// drive's copy into it and the write's copy out of it (1 MiB made the rip
// slower than a plain dd of the image).
constexpr size_t kWriteChunk = size_t{1} << 17;

void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t track_data_bytes(int length_frames) {
    return length_frames > 0 ? static_cast<uint64_t>(length_frames) * kBytesPerFrame : 0;
}

}  // namespace

std::array<uint8_t, kWavHeaderSize> make_wav_header(uint64_t data_bytes) {
    if (data_bytes > kMaxDataBytes) data_bytes = kMaxDataBytes;
    const auto data = static_cast<uint32_t>(data_bytes);
    std::array<uint8_t, kWavHeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_le32(&h[4], data + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_le32(&h[16], 16);
    put_le16(&h[20], 1);       // PCM
    put_le16(&h[22], 2);       // channels
    put_le32(&h[24], 44100);   // samples per second
    put_le32(&h[28], 176400);  // bytes per second
    put_le16(&h[32], 4);       // block align
    put_le16(&h[34], 16);      // bits per sample
    std::memcpy(&h[36], "data", 4);
    put_le32(&h[40], data);
    return h;
}

bool write_wav_header(int length_frames, const std::string& path) {
    const int fd = open_retry(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    const auto header = make_wav_header(track_data_bytes(length_frames));
    const bool ok = write_full(fd, header.data(), header.size());
    return ::close(fd) == 0 && ok;
}

WavTrackOutput::~WavTrackOutput() { close_file(); }

OpenResult WavTrackOutput::prepare(const RipTrack& track) {
    close_file();
    path_ = track.path;
    announced_ = std::min(track_data_bytes(track.length), kMaxDataBytes);
    written_ = 0;
    write_failed_ = false;
    write_errno_ = 0;
    reported_ = false;
    // No file or no header: nothing can be ripped here (a full disk or a
    // read-only folder fails every later track too), so the job ends with a
    // message and the marks stay.
    errno = 0;
    if (!write_wav_header(track.length, path_)) {
        report(OutputFailure::create, errno);
        return OpenResult::end_job;
    }
    return OpenResult::ok;
}

void WavTrackOutput::report(OutputFailure failure, int error) {
    if (reported_) return;
    reported_ = true;
    if (window_) {
        window_->message_box(output_failure_text(failure, path_, error), "Quillon", RipIcon::error,
                             RipButtons::ok);
    }
}

void WavTrackOutput::fail() {
    close_file();
    report(OutputFailure::write, write_errno_);
}

void WavTrackOutput::abandon() {
    // The job ended before the first read: the file holds the header alone.
    const int fd = open_retry(path_, O_WRONLY);
    if (fd < 0) return;
    fix_header_sizes(fd, 0);
    ::close(fd);
}

OpenResult WavTrackOutput::open(const RipTrack&) {
    fd_ = open_retry(path_, O_WRONLY);
    if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(kWavHeaderSize), SEEK_SET) < 0) {
        // Reading the track would only produce a file whose header lies about
        // its audio; the track stays marked and the job ends.
        const int error = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        report(OutputFailure::create, error);
        return OpenResult::end_job;
    }
    return OpenResult::ok;
}

ReadTarget WavTrackOutput::block_buffer(size_t size) {
    if (fd_ < 0 || write_failed_) return nullptr;
    reserve_pending(size);
    return {pending_.data() + pending_size_, pending_.owner()};
}

void WavTrackOutput::consume(const uint8_t* data, size_t size) {
    if (fd_ < 0 || write_failed_) return;
    // Blocks read straight into the gathering buffer (block_buffer) are
    // already in place; others are copied in.
    if (pending_.empty() || data != pending_.data() + pending_size_) {
        reserve_pending(size);
        std::memcpy(pending_.data() + pending_size_, data, size);
    }
    pending_size_ += size;
    if (pending_size_ >= kWriteChunk) flush();
}

void WavTrackOutput::reserve_pending(size_t size) {
    // Allocated once: a flush follows as soon as kWriteChunk bytes are
    // gathered, so one chunk plus one block always has room. Renewed only
    // after a read given up while pending (it may still write there).
    pending_.renew(std::max(pending_size_ + size, kWriteChunk + size), pending_size_);
}

bool WavTrackOutput::flush() {
    if (fd_ < 0 || write_failed_ || pending_size_ == 0) return !write_failed_;
    // A failed write ends the audio of this file where the last good write
    // left it; later blocks would leave a gap.
    errno = 0;
    if (!write_full(fd_, pending_.data(), pending_size_)) {
        write_failed_ = true;
        write_errno_ = errno;
    } else {
        written_ += pending_size_;
    }
    pending_size_ = 0;
    return !write_failed_;
}

void WavTrackOutput::finish(const MarkDone& mark_done) {
    flush();
    // A track whose audio did not all reach the file is not done: its mark
    // stays so that ripping again retries it, and the job ends saying why.
    if (!write_failed_ && written_ == announced_) mark_done();
    close_file();
    if (write_failed_) report(OutputFailure::write, write_errno_);
}

void WavTrackOutput::stop(const MarkDone&) { close_file(); }

void WavTrackOutput::read_error() { close_file(); }

void WavTrackOutput::fix_header_sizes(int fd, uint64_t data_bytes) {
    const auto header = make_wav_header(data_bytes);
    pwrite_full(fd, &header[4], 4, 4);
    pwrite_full(fd, &header[40], 4, 40);
}

void WavTrackOutput::close_file() {
    if (fd_ < 0) return;
    flush();
    if (written_ != announced_) {
        fix_header_sizes(fd_, written_);
        // Drop anything past the data really written (a partial write).
        if (::ftruncate(fd_, static_cast<off_t>(kWavHeaderSize + written_)) != 0) {
            // Nothing more to do: the header already matches the good data.
        }
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quillon
