// What the burner writes, from a cue file (its FILE lines' files, found as
// other programs write their names) or from plain audio files (one track
// each), and the thread that reads and decodes it ahead of the writer into
// a bounded buffer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "burn/cue_file.h"

namespace quillon::burn {

// One stretch of the disc's sectors from LBA 0.
struct BurnSegment {
    enum class Kind { silence, raw, decoded };
    Kind kind = Kind::silence;
    std::string path;          // raw and decoded
    int64_t first_sector = 0;  // in the file (raw: 2352 bytes a sector; decoded: 588 CD frames a sector)
    int64_t sectors = 0;
    bool big_endian = false;   // raw sectors of big-endian samples (MOTOROLA)
};

// The file a cue file's FILE line names, as other programs write the name:
// "\" taken as "/", looked up relative to the cue file's folder (each part
// also in any case), then by its last part alone beside the cue file (also
// in any case). A name that is absolute, has a drive letter or climbs out
// with ".." is looked up by its last part alone. nullopt when nothing is
// found. Only folder listings are read, never another file.
std::optional<std::string> find_cue_file(const std::string& cue_folder, const std::string& name);

// A cue file or audio files, ready to burn.
struct BurnSource {
    bool ok = false;
    std::vector<std::string> problems;  // each a message of its own ("Line 7: …")
    std::vector<std::string> notes;     // conversions and the like, for the message list
    CueReading reading;                 // the disc: tracks, times, CD-Text, catalogue
    std::vector<BurnSegment> segments;
    int64_t sector_count = 0;
    std::vector<std::string> files;     // every file read, in order
};

// Language entries a source's messages use; `text` looks them up.
using EntryText = std::function<std::string(int)>;

// Reads a cue file's text (from the folder `cue_folder`) and every file it
// names: all problems are listed.
BurnSource cue_source(std::string_view cue_text, const std::string& cue_folder, const EntryText& text);

// Plain audio files as an audio CD: one track per file in the given order,
// `gap_frames` of silence before each track after the first (its pre-gap),
// the tags' titles and artists as the tracks' CD-Text, and the album and
// artist the files share as the disc's.
BurnSource audio_files_source(const std::vector<std::string>& paths, int gap_frames, const EntryText& text);

// Reads and decodes the segments on its own thread, up to `buffer_sectors`
// ahead of the reader.
class SectorStream {
public:
    explicit SectorStream(std::vector<BurnSegment> segments, int64_t buffer_sectors = 1024);
    ~SectorStream();
    SectorStream(const SectorStream&) = delete;
    SectorStream& operator=(const SectorStream&) = delete;

    // The next `count` sectors into `out`; false with the reason when a file
    // could not be read or decoded (or nothing is left).
    bool read(uint8_t* out, int64_t count, std::string* error);

private:
    void produce();
    bool produce_segment(const BurnSegment& s);
    // Room for `count` sectors at the write position; false when stopped.
    bool wait_room(int64_t count);
    void commit(int64_t count);

    struct OpenFile;

    std::vector<BurnSegment> segments_;
    std::unique_ptr<OpenFile> open_;  // the producer's current file
    int64_t capacity_;
    std::vector<uint8_t> ring_;
    std::mutex m_;
    std::condition_variable changed_;
    int64_t written_ = 0, taken_ = 0;  // sectors in total
    bool finished_ = false;
    bool stop_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace quillon::burn
