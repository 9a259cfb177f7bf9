// Helpers for the virtual drive tests: sending a CDB and reading files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vdrive/vdrive.h"

namespace quillon::vdrive::test {

struct Reply {
    CommandResult result;
    std::vector<uint8_t> data;
    bool good() const { return result.scsi_status == 0; }
    // "key/asc/ascq" in hex, e.g. "5/21/00", or "good".
    std::string sense() const;
};

// Sends a command with a data-in buffer of `length` bytes (or `out` as data).
Reply run(VirtualDrive& d, std::initializer_list<int> cdb, size_t length = 0);
Reply run_out(VirtualDrive& d, std::initializer_list<int> cdb, const std::vector<uint8_t>& out);
Reply run_cdb(VirtualDrive& d, const std::vector<uint8_t>& cdb, size_t length);

std::unique_ptr<VirtualDrive> make_drive(const std::string& entry, std::string* warning = nullptr);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// READ CD of `count` sectors at `lba`, whole 2352-byte sectors, any type.
Reply read_cd(VirtualDrive& d, int lba, int count);
// READ TOC format 0, all tracks, 804 bytes, MSF or LBA addresses.
Reply read_toc(VirtualDrive& d, bool msf);

}  // namespace quillon::vdrive::test
