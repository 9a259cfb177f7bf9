// Request blocks of the drive-access manager as the program fills them, for
// tests that talk to a manager (linked or loaded).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "wnaspi32/aspi.h"

namespace quillon::test {

using SendFn = std::function<uint32_t(void*)>;

// Zeroes the whole block first, so every field not set here starts at zero, including the status
// the manager later writes. The CDB bytes are copied unchecked, so the caller must pass no more
// than block.cdb holds.
inline AspiExecuteCommand make_execute(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t flags,
                                       std::initializer_list<uint8_t> cdb, uint8_t* buffer,
                                       uint32_t length) {
    AspiExecuteCommand block;
    std::memset(&block, 0, sizeof block);
    block.command = ASPI_CMD_EXECUTE_SCSI;
    block.host_adapter = adapter;
    block.target = target;
    block.lun = lun;
    block.flags = flags;
    block.buffer = buffer;
    block.buffer_length = length;
    block.sense_length = ASPI_SENSE_LENGTH;
    block.cdb_length = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), block.cdb);
    return block;
}

// READ CD of `count` raw sectors at `lba`, as the rip job sends it.
inline AspiExecuteCommand read_cd_block(uint8_t adapter, uint8_t target, int lba, int count,
                                        uint8_t* buffer) {
    // b takes one byte of a big-endian field: the LBA is sent as four bytes and the count as
    // three, most significant first. For example, lba 10 and count 10 give 00 00 00 0A and 00 00
    // 0A.
    const auto b = [](uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift); };
    const uint32_t l = static_cast<uint32_t>(lba);
    const uint32_t c = static_cast<uint32_t>(count);
    // 0xBE is the MMC READ CD opcode, and 0xF8 in byte 9 asks for the whole raw sector. That is
    // why the buffer length is count × 2352, so 10 sectors need 23520 bytes.
    return make_execute(adapter, target, 0, ASPI_FLAG_DATA_IN,
                        {0xBE, 0x00, b(l, 24), b(l, 16), b(l, 8), b(l, 0), b(c, 16), b(c, 8), b(c, 0),
                         0xF8, 0x00, 0x00},
                        buffer, c * 2352);
}

// Spins until the status leaves pending, with no timeout, so a command that never completes hangs
// the caller. The acquire load makes the buffer writes done before the status changed visible to
// the reader.
inline uint8_t wait_status(const AspiExecuteCommand& block) {
    uint8_t status;
    while ((status = __atomic_load_n(&block.status, __ATOMIC_ACQUIRE)) == ASPI_STATUS_PENDING) {
    }
    return status;
}

// Returns up to `length` bytes from `offset`. The vector shrinks to what was actually read, so it
// is short near the end of the file and empty when the file cannot be opened.
inline std::vector<uint8_t> file_bytes(const std::string& path, size_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

}  // namespace quillon::test
