/*
 * Builds the raw 2352-byte form of a Mode 1 sector from 2048 user bytes and checks its EDC. The
 * sector is filled in order: the sync pattern and BCD header, then the user data, then the EDC
 * over everything so far, then P parity and finally Q parity. Each later step reads bytes the
 * earlier ones wrote. A set of lookup tables, built once, serves both the EDC and the parity
 * passes.
 */
#include "vdrive/cd_sector.h"

#include <array>
#include <cstring>

#include "vdrive/mmc.h"

namespace quillon::vdrive {
namespace {

struct Tables {
    std::array<uint32_t, 256> edc{};
    std::array<uint8_t, 256> ecc_f{};  // multiply by x in GF(2^8), polynomial 0x11D
    std::array<uint8_t, 256> ecc_b{};  // divide by (x + 1)
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0u);
            edc[i] = e;
            uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
            ecc_f[i] = static_cast<uint8_t>(f);
            // Storing i at index i·(x+1) makes this table the inverse of multiplying by x+1.
            ecc_b[i ^ f] = static_cast<uint8_t>(i);
        }
    }
};

const Tables& tables() {
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe.
    static const Tables t;
    return t;
}

// Two decimal digits in one byte, e.g. 42 becomes 0x42; it is only meaningful for 0..99.
uint8_t to_bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// One Reed-Solomon product code pass (P: 86 columns of 24 bytes; Q: 52
// diagonals of 43 bytes) over the sector from its header on.
void ecc_block(const uint8_t* src, int major_count, int minor_count, int major_mult,
               int minor_inc, uint8_t* dest) {
    const Tables& t = tables();
    const int size = major_count * minor_count;
    for (int major = 0; major < major_count; ++major) {
        // Bytes go in even/odd pairs, so odd majors start one byte later. For example, Q major 3
        // starts at 1*86+1 = 87.
        int index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (int minor = 0; minor < minor_count; ++minor) {
            uint8_t v = src[index];
            index += minor_inc;
            // Stepping wraps within the block (2064 bytes for P, 2236 for Q).
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.ecc_f[a];
        }
        a = t.ecc_b[t.ecc_f[a] ^ b];
        dest[major] = a;
        // Each major yields two parity bytes, stored major_count apart.
        dest[major + major_count] = a ^ b;
    }
}

}  // namespace

uint32_t cd_edc(const uint8_t* data, size_t length) {
    const Tables& t = tables();
    uint32_t edc = 0;
    // Table-driven CRC, one byte at a time, starting from zero.
    for (size_t i = 0; i < length; ++i) edc = (edc >> 8) ^ t.edc[(edc ^ data[i]) & 0xFF];
    return edc;
}

void write_sector_header(int lba, uint8_t mode, uint8_t* raw) {
    raw[0] = 0x00;
    std::memset(raw + 1, 0xFF, 10);
    raw[11] = 0x00;
    const Msf msf = lba_to_msf(lba);
    // BCD holds only two digits, so minutes wrap at 100.
    raw[12] = to_bcd(msf.m % 100);
    raw[13] = to_bcd(msf.s);
    raw[14] = to_bcd(msf.f);
    raw[15] = mode;
}

void encode_mode1_sector(int lba, const uint8_t* user_data, uint8_t* raw) {
    std::memset(raw, 0, kRawSectorBytes);
    write_sector_header(lba, 0x01, raw);
    std::memcpy(raw + 16, user_data, kUserDataBytes);
    // 16 header bytes plus 2048 user bytes give 2064.
    uint32_t edc = cd_edc(raw, 2064);
    raw[2064] = static_cast<uint8_t>(edc);
    raw[2065] = static_cast<uint8_t>(edc >> 8);
    raw[2066] = static_cast<uint8_t>(edc >> 16);
    raw[2067] = static_cast<uint8_t>(edc >> 24);
    // bytes 2068..2075 stay zero
    ecc_block(raw + 12, 86, 24, 2, 86, raw + 2076);   // P parity, 172 bytes
    // Q runs after P because its 2236-byte span from offset 12 includes the P parity. The P parity
    // ends at 2248, and the Q parity ends at 2352.
    ecc_block(raw + 12, 52, 43, 86, 88, raw + 2248);  // Q parity, 104 bytes
}

bool mode1_edc_ok(const uint8_t* raw) {
    uint32_t edc = cd_edc(raw, 2064);
    return raw[2064] == static_cast<uint8_t>(edc) && raw[2065] == static_cast<uint8_t>(edc >> 8) &&
           raw[2066] == static_cast<uint8_t>(edc >> 16) && raw[2067] == static_cast<uint8_t>(edc >> 24);
}

}  // namespace quillon::vdrive
