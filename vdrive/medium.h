// The disc in a virtual drive: its tracks, its lead-out, and where each of its
// sectors comes from (an image file, silence, or a generated pattern).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::vdrive {

// How a track's sectors are recorded.
enum class SectorKind { Audio, Mode1, Mode2 };

// A disc's recording state, as READ DISC INFORMATION reports it.
enum class DiscStatus { Empty = 0, Incomplete = 1, Complete = 2 };

struct Track {
    int number = 1;
    SectorKind kind = SectorKind::Audio;
    int index0 = -1;  // LBA where the pre-gap (INDEX 00) begins, -1 when the track has none
    int start = 0;    // LBA of INDEX 01: the track's start in the table of contents
    // Control bits the cue sheet's FLAGS give: 0x8 four channels, 0x2 digital
    // copy permitted, 0x1 pre-emphasis (the data bit comes from `kind`).
    uint8_t flags = 0;
    // Its session: a later session's first track comes after the lead-out
    // and lead-in between the sessions, which have no sectors in `extents`.
    int session = 1;
    // INDEX 02 and later: the LBA where each begins, in order.
    std::vector<int> more_indexes;
    std::string isrc;  // the cue sheet's ISRC: 12 characters, or empty
    // CD-Text of the track (ISO-8859-1).
    std::string title, performer, songwriter;
    bool is_data() const { return kind != SectorKind::Audio; }
    // The CONTROL field of the track's Q sub-channel, as the table of contents
    // reports it: the data bit, and the FLAGS that apply to the kind of track
    // (four channels and pre-emphasis only on audio).
    uint8_t control() const {
        return static_cast<uint8_t>(is_data() ? 0x04 | (flags & 0x02) : flags & 0x0B);
    }
};

// A read-only image file shared by the extents that point into it.
class ImageFile {
public:
    static std::shared_ptr<ImageFile> open(const std::string& path, std::string* error);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    // Reads exactly `length` bytes at `offset`; false on a short read or an error.
    bool read_at(uint64_t offset, uint8_t* out, size_t length) const;
    uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    ImageFile(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    int fd_;
    uint64_t size_;
    std::string path_;
};

// A run of consecutive sectors of the disc with one source.
struct Extent {
    enum class Source { Zero, File, Pattern };
    int first_lba = 0;
    int count = 0;
    Source source = Source::Zero;
    SectorKind kind = SectorKind::Audio;
    std::shared_ptr<ImageFile> file;  // Source::File
    uint64_t offset = 0;              // byte offset of the first sector in the file
    int stored_bytes = 2352;          // bytes per sector in the file: 2352 or 2048
    int pattern_track = 0;            // Source::Pattern: track index for default_sample()
    uint64_t pattern_offset = 0;      // byte offset in that track of the extent's first sector
};

struct Medium {
    bool dvd = false;
    bool erasable = false;  // CD-RW
    DiscStatus status = DiscStatus::Empty;
    std::vector<Track> tracks;  // in order; empty for a blank or incomplete disc
    int leadout = 0;            // LBA of the lead-out
    std::vector<Extent> extents;
    std::string catalog;  // the cue sheet's CATALOG: 13 digits, or empty
    // The disc's CD-Text (ISO-8859-1): album title, performer and songwriter.
    std::string title, performer, songwriter;

    bool has_toc() const { return status == DiscStatus::Complete && !tracks.empty(); }
    // The extent that holds `lba`, or nullptr when it lies outside the recorded area.
    const Extent* extent_at(int lba) const;
    // Index into `tracks` of the track whose area (pre-gap included) holds `lba`.
    int track_index_at(int lba) const;
    // The full 2352-byte sector. False when the image cannot be read.
    bool read_raw(int lba, uint8_t* out) const;
    // The 2048 bytes of user data of a data sector. False when the image cannot be read.
    bool read_user_data(int lba, uint8_t* out) const;
};

// Builders of the media a virtual drive can hold.
Medium blank_cd(bool erasable);
Medium dvd_rom();
// A finalised CD-RW with two generated audio tracks.
Medium used_cdrw();
// A data CD from an ISO 9660 image of 2048-byte sectors.
bool load_iso(const std::string& path, Medium* out, std::string* error);
// A disc from a cue sheet and the files it names.
bool load_cue(const std::string& path, Medium* out, std::string* error);

}  // namespace quillon::vdrive
