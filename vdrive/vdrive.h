// The virtual MMC drive: a CD/DVD drive in memory that answers the multimedia
// commands the program sends, with the medium taken from a disc image (cue/bin
// or ISO), a blank or used disc, a DVD or nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mmc/codes.h"

namespace quillon::vdrive {

// The outcome of one command: SCSI status, and sense data when it is CHECK CONDITION.
struct CommandResult {
    uint8_t scsi_status = 0;   // 0 GOOD, 2 CHECK CONDITION
    uint8_t sense_key = 0, asc = 0, ascq = 0;
    uint32_t transferred = 0;  // bytes moved
    // Optional parts of the sense data: the LBA of an unreadable sector in the
    // information field, and the progress (0..65535) of an operation in progress.
    bool information_valid = false;
    uint32_t information = 0;
    bool progress_valid = false;
    uint16_t progress = 0;
    // Writes fixed-format sense data (response code 0x70, additional length 10,
    // 18 bytes in all) into `sense`, truncated to `length` bytes; zeros for GOOD.
    void fill_sense(uint8_t* sense, size_t length) const;
};

// Options that follow the medium in a drive entry, after commas.
struct Options {
    int speed = 0;                          // read pacing as an N× drive; 0 = unpaced
    std::vector<std::pair<int, int>> bad;   // unreadable LBA ranges, inclusive
    bool async = false;                     // the manager completes requests on a thread
    std::string image;                      // burn output base path (<image>.bin/.cue)
    int max_write_speed_kbs = 7056;         // reported in the capabilities page
    int blank_busy_ms = 1500;               // not-ready time after an immediate BLANK
    // Reading like a real drive with a read offset: the audio sample delivered
    // at disc position p is the disc's sample p - offset (silence where that
    // falls outside the disc).
    int read_offset = 0;
    std::vector<std::pair<int, int>> flaky;  // sectors that read differently on every other read
    std::vector<std::pair<int, int>> c2;     // sectors read with C2 error bits (and damaged data)
    std::vector<std::pair<int, int>> unstable;  // sectors that read differently on every read
    std::vector<std::pair<int, int>> c2_stuck;  // sectors damaged and C2-flagged the same way on every read
    // A READ CD over an unreadable sector fails as a whole: nothing is
    // transferred and the sense data name no sector.
    bool block_error = false;
    bool overread = false;                  // READ CD reaches kOverreadSectors into lead-in and lead-out
    bool c2_report = true;                  // the capabilities page says C2 pointers are reported
    int cache_sectors = 0;                  // read cache of this many sectors; 0 = none
    // A read that starts more than kSeekFreeSectors away from where the last
    // read ended costs this long first (the head moves); 0 = no seek time.
    int seek_ms = 0;
    std::optional<int> write_fail;          // a WRITE(10) that covers this LBA fails
    // A blank disc's capacity: the LBA of its last possible lead-out start,
    // which READ DISC INFORMATION reports; a cue sheet whose lead-out lies
    // past it is refused. 0: an 80-minute disc.
    int capacity_sectors = 0;
    // GET CONFIGURATION feature 002Eh says the drive records the lead-in's
    // R-W sub-channel (CD-Text) in session at once.
    bool cd_text = true;
};

// A read starting this close to the end of the previous one (either way)
// costs no seek: the drive reads on or serves it from its buffer.
inline constexpr int kSeekFreeSectors = 16;

// How far past the lead-out and before sector 0 a drive with `overread` reads.
inline constexpr int kOverreadSectors = 150;

class VirtualDrive {
public:
    virtual ~VirtualDrive() = default;

    // One entry of QUILLON_VIRTUAL_DRIVES, e.g. "cue:/p/disc.cue,speed=8,bad=1200-1210",
    // "iso:/p/d.iso", "blank:cdr", "blank:cdrw", "used:cdrw", "dvd", "empty". Returns
    // nullptr only for an unknown kind (with `*warning` set); a cue that is malformed
    // or names a missing bin gives a drive with no medium and `*warning` says why.
    static std::unique_ptr<VirtualDrive> create(std::string_view entry, std::string* warning);

    // Runs one command. Thread-safe (internal mutex; the speed pacing sleep happens
    // outside the lock).
    virtual CommandResult execute(const uint8_t* cdb, size_t cdb_length, uint8_t* data,
                                  size_t data_length, DataDirection dir) = 0;
    virtual const Options& options() const = 0;
    // Reads so far that started far from the previous one (see seek_ms),
    // counted whether or not they cost time.
    virtual int seek_count() const = 0;

    std::string inquiry_vendor() const { return "QUILLON "; }  // 8 characters
    // 16 characters naming the kind of drive the entry makes, so that a user
    // tells the drives in the list apart: "VIRTUAL CD-ROM", "VIRTUAL CD-R",
    // "VIRTUAL CD-RW" (also a drive without a disc) or "VIRTUAL DVD-ROM".
    const std::string& inquiry_product() const { return product_; }
    void set_inquiry_product(std::string product) { product_ = std::move(product); }
    std::string inquiry_revision() const { return "1.0 "; }    // 4 characters

    // What names this drive for locks between processes: "image:" and the
    // canonical path of its image file (a blank's image= path), so that two
    // programs given the same disc image meet on it whatever place the drive
    // has in their lists; "process:PID:N" for a drive no other process can
    // reach (its disc lives in this process's memory).
    const std::string& key() const { return key_; }
    void set_key(std::string key) { key_ = std::move(key); }

private:
    std::string product_ = "VIRTUAL CD-RW   ";
    std::string key_;
};

// Splits the QUILLON_VIRTUAL_DRIVES value at ';', skipping empty items.
std::vector<std::string> split_drive_list(std::string_view env);

}  // namespace quillon::vdrive
