/*
 * Helpers that turn a CDB written as a list of ints into a VirtualDrive::execute call and collect
 * its status and data in a Reply, plus drive creation, file reading and writing, and READ CD and
 * READ TOC shortcuts. The run helpers narrow each int to one byte.
 */
#include "vdrive_test_util.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillon::vdrive::test {

std::string Reply::sense() const {
    // Status 0 counts as good whatever the sense fields hold; otherwise key 5, ASC 0x21, ASCQ 0
    // prints as 5/21/00.
    if (result.scsi_status == 0) return "good";
    char text[16];
    std::snprintf(text, sizeof text, "%X/%02X/%02X", result.sense_key, result.asc, result.ascq);
    return text;
}

Reply run_cdb(VirtualDrive& d, const std::vector<uint8_t>& cdb, size_t length) {
    Reply r;
    // The buffer is prefilled with 0xEE so bytes the drive never wrote stand out from zeros; a
    // zero length passes a null buffer.
    r.data.assign(length, 0xEE);
    r.result = d.execute(cdb.data(), cdb.size(), r.data.empty() ? nullptr : r.data.data(), length, DataDirection::in);
    return r;
}

Reply run(VirtualDrive& d, std::initializer_list<int> cdb, size_t length) {
    std::vector<uint8_t> bytes;
    for (int b : cdb) bytes.push_back(static_cast<uint8_t>(b));
    return run_cdb(d, bytes, length);
}

Reply run_out(VirtualDrive& d, std::initializer_list<int> cdb, const std::vector<uint8_t>& out) {
    std::vector<uint8_t> bytes;
    for (int b : cdb) bytes.push_back(static_cast<uint8_t>(b));
    Reply r;
    r.data = out;
    r.result = d.execute(bytes.data(), bytes.size(), r.data.data(), r.data.size(), DataDirection::out);
    return r;
}

std::unique_ptr<VirtualDrive> make_drive(const std::string& entry, std::string* warning) {
    std::string w;
    auto d = VirtualDrive::create(entry, warning ? warning : &w);
    // A failed create throws, so no test goes on with a null drive; without a warning pointer the
    // warning lands in a local and is dropped.
    if (!d) throw std::runtime_error("no drive for " + entry);
    return d;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Reply read_cd(VirtualDrive& d, int lba, int count) {
    // The cast writes negative LBAs such as -150 as two's complement; the count must fit in byte
    // 8, and 0xF8 in byte 9 asks for sync, headers, user data and EDC/ECC, 2352 bytes a sector.
    const uint32_t a = static_cast<uint32_t>(lba);
    return run(d, {0xBE, 0, int(a >> 24 & 0xFF), int(a >> 16 & 0xFF), int(a >> 8 & 0xFF), int(a & 0xFF), 0, 0,
                   count, 0xF8, 0, 0},
               static_cast<size_t>(count) * 2352);
}

Reply read_toc(VirtualDrive& d, bool msf) {
    // Byte 1 = 0x02 sets the MSF bit; the allocation length is 0x0324 = 804.
    return run(d, {0x43, msf ? 0x02 : 0x00, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
}

}  // namespace quillon::vdrive::test
