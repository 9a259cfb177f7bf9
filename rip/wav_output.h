// WAV output: one canonical 44-byte PCM header (2 channels, 44100 Hz, 16 bits)
// followed by the track's raw sectors exactly as the drive delivers them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rip/rip_window.h"
#include "rip/track_output.h"

namespace quillon {

inline constexpr size_t kWavHeaderSize = 44;

// The header of a file holding `data_bytes` bytes of CD-DA; the RIFF size is
// data_bytes + 36. Sizes beyond what the 32-bit fields hold are clamped.
std::array<uint8_t, kWavHeaderSize> make_wav_header(uint64_t data_bytes);

// Creates the file at `path` anew (replacing an existing one) and writes the
// header of a track of `length_frames` sectors. True only if the file was
// created and all 44 bytes were written.
bool write_wav_header(int length_frames, const std::string& path);

// The WAV work of a rip job: header file created, reopened at byte 44,
// appended per read, closed. A file closed before its track was complete, or
// after a failed write, gets its two size fields rewritten to the data it
// really holds, so its header never announces audio that is not there.
//
// A file that cannot be created, or a write that fails (disk full, read-only
// folder), ends the job with an error box naming the file and the system's
// reason; the track and those after it keep their marks.
class WavTrackOutput : public TrackOutput {
public:
    explicit WavTrackOutput(RipWindow* window = nullptr) : window_(window) {}
    ~WavTrackOutput() override;

    std::string extension() const override { return "wav"; }
    OpenResult prepare(const RipTrack& track) override;
    void abandon() override;
    OpenResult open(const RipTrack& track) override;
    ReadTarget block_buffer(size_t size) override;
    void consume(const uint8_t* data, size_t size) override;
    void finish(const MarkDone& mark_done) override;
    void stop(const MarkDone& mark_done) override;
    void read_error() override;
    bool ok() const override { return !write_failed_; }
    void fail() override;

private:
    // Shows the failure of the track's file once, with the reason `error`
    // (an errno value, 0 when the system gave none).
    void report(OutputFailure failure, int error);
    void close_file();
    // Writes the gathered blocks to the file; false when the write failed.
    bool flush();
    // Makes room for `size` more bytes in the gathering buffer.
    void reserve_pending(size_t size);
    // Rewrites the size fields of the file at path_ to `data_bytes`.
    void fix_header_sizes(int fd, uint64_t data_bytes);

    std::string path_;
    int fd_ = -1;
    uint64_t announced_ = 0;  // data size written into the header
    uint64_t written_ = 0;    // data bytes really written
    bool write_failed_ = false;
    int write_errno_ = 0;
    bool reported_ = false;
    RipWindow* window_ = nullptr;
    // Blocks gathered before one larger write (pending_size_ bytes in use):
    // fewer, bigger writes keep a rip close to the speed of a plain file
    // copy, and the drive reads straight into it.
    PinnedBuffer pending_;
    size_t pending_size_ = 0;
};

}  // namespace quillon
