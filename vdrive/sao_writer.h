// Session-at-once recording: the layout a SEND CUE SHEET describes, and the
// writer that takes the WRITE(10) data and, when the session is closed, leaves
// a bin/cue pair that holds the recorded disc.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vdrive/mmc.h"

namespace quillon::vdrive {

struct SaoLayout {
    struct Point {
        int track = 0;   // 1..99
        int index = 0;   // 0 = pre-gap, 1 = track start, 2.. = further indexes
        int lba = 0;     // where the point lies (MSF of the cue sheet - 150)
        uint8_t control = 0;
    };
    std::vector<Point> points;  // in disc order, lead-in and lead-out left out
    int first_lba = 0;          // first sector the host sends (usually -150)
    int leadout = 0;            // LBA of the lead-out
    std::string catalog;        // from the ADR 2 entries: 13 digits, or ""
    std::vector<std::string> isrc = std::vector<std::string>(100);  // by track, from the ADR 3 entries
    // The lead-in entry's data form is 41h: the host sends the lead-in's R-W
    // sub-channel (96 bytes a sector, CD-Text), from the lead-in's start.
    bool cd_text = false;
};

// Parses the 8-byte entries of an MMC cue sheet (CTL/ADR, TNO, INDEX, DATA FORM,
// SCMS, MIN, SEC, FRAME). Only CD-DA tracks with all data from the host (data
// form 0) are accepted. `capacity` is the last lead-out LBA the medium allows.
// A catalogue number is two ADR 2 entries (N1-N7, then N8-N13 and a zero
// byte) before the lead-out; an ISRC two ADR 3 entries (TNO and I1-I6, then
// TNO and I7-I12) right before the first entry of track TNO. A lead-in entry
// of data form 41h (R-W sub-channel from the host, main data from the drive)
// asks for the lead-in with CD-Text: the first write then starts at the
// lead-in's start (kLeadInStartLba) with 96-byte sectors up to LBA -151.
bool parse_cue_sheet(const uint8_t* data, size_t length, int capacity, SaoLayout* out, Asc* why);

class SaoWriter {
public:
    // `base` is the output path without extension: <base>.bin and <base>.cue.
    // A test write records nothing. Fails (with `*error`) when the temporary bin
    // file cannot be created.
    static std::unique_ptr<SaoWriter> start(const SaoLayout& layout, const std::string& base,
                                            bool test_write, std::string* error);
    ~SaoWriter();
    SaoWriter(const SaoWriter&) = delete;
    SaoWriter& operator=(const SaoWriter&) = delete;

    // One WRITE(10) of `count` 2352-byte sectors at `lba`. As a strict drive in
    // session-at-once mode, the first write starts at the cue sheet's first
    // address (the pre-gap, usually LBA -150) and each further write at the
    // sector after the last one written; any other address is refused with
    // INVALID ADDRESS FOR WRITE and nothing is recorded.
    bool write(int lba, int count, const uint8_t* data, Asc* why, uint8_t* sense_key);
    // Bytes a write of `count` sectors at `lba` carries: 96 a sector in a
    // lead-in with CD-Text, 2352 elsewhere; 0 for a write that would cross
    // from the one into the other.
    size_t write_bytes(int lba, int count) const;
    // True once every sector up to the lead-out has been written.
    bool complete() const { return next_ == layout_.leadout; }
    bool test_write() const { return test_write_; }
    // Puts <base>.bin and <base>.cue in place and returns the cue path.
    bool finish(std::string* cue_path, std::string* error);
    // Drops what was written.
    void abort();

private:
    SaoWriter(const SaoLayout& layout, std::string base, bool test_write)
        : layout_(layout), base_(std::move(base)), test_write_(test_write), next_(layout.first_lba) {}
    SaoLayout layout_;
    std::string base_;
    bool test_write_;
    // Writes `length` bytes at `offset` of the bin file.
    bool write_at(const uint8_t* data, size_t length, off_t offset, Asc* why, uint8_t* sense_key);
    int next_;              // next LBA expected
    int fd_ = -1;
    std::string temp_path_;
    // The lead-in's R-W sub-channel as written; its CD-Text goes into the cue.
    std::vector<uint8_t> lead_in_;
};

// The default place of a burn's output: a new private folder under $TMPDIR (or
// /tmp), "<folder>/disc". Empty when the folder cannot be made. The folder and
// what was burnt into it are removed when the process ends (or at
// remove_private_burn_folders): the disc lives as long as the drive that
// holds it, and nobody else knows the folder.
std::string default_burn_base();

// Removes the folders default_burn_base made so far.
void remove_private_burn_folders();

}  // namespace quillon::vdrive
