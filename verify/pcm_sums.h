// The per-sample work of the AccurateRip sums over a run of 16-bit stereo
// samples, with vector instructions where the processor has them. Internal
// to verify/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon::pcm_sums {

// Which instructions the loops use: each function takes the best the
// processor runs unless told otherwise (tests run every level there is).
enum class Level { plain, avx2, avx512 };
Level best_level();

// Adds k·s over samples [0, count) of `p` (little-endian 32-bit words, the
// first with multiplier k0, the next k0 + 1, ...) to `v1` (the low 32 bits of
// each product) and `hi` (the high 32 bits), both modulo 2^32. Multipliers
// stay below 2^32 (a disc holds fewer samples).
void products(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1, uint32_t& hi, Level level = best_level());

// Both of the above over the same samples in one pass: adds to v1 and hi,
// raises `peak` to the largest |sample|.
void products_and_peak(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1, uint32_t& hi, uint16_t& peak,
                       Level level = best_level());

// Largest |sample| over both channels of `count` samples (32768 for -32768).
uint16_t peak(const uint8_t* p, int64_t count, Level level = best_level());

// CRC-32 (the zlib one) of `size` bytes continuing from `crc` (0 to
// start): carry-less multiplies on 512-bit registers at the avx512 level,
// libdeflate's otherwise.
uint32_t crc32(uint32_t crc, const uint8_t* p, size_t size, Level level = best_level());

}  // namespace quillon::pcm_sums
