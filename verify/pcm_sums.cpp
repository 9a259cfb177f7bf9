#include "verify/pcm_sums.h"

#include <libdeflate.h>

#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 header starts some intrinsics from an undefined register
// on purpose and then warns about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace quillon::pcm_sums {

namespace {

uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void products_plain(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1, uint32_t& hi) {
    uint32_t lo_sum = 0;
    uint32_t hi_sum = 0;
    uint64_t k = k0;
    for (int64_t i = 0; i < count; ++i, ++k) {
        const uint64_t product = k * load_le32(p + 4 * i);
        lo_sum += static_cast<uint32_t>(product);
        hi_sum += static_cast<uint32_t>(product >> 32);
    }
    v1 += lo_sum;
    hi += hi_sum;
}

uint16_t peak_plain(const uint8_t* p, int64_t count) {
    int peak = 0;
    for (int64_t i = 0; i < count * 2; ++i) {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        const int a = v < 0 ? -static_cast<int>(v) : v;
        peak = a > peak ? a : peak;
    }
    return static_cast<uint16_t>(peak);
}

#if defined(__x86_64__)
// Eight samples per step, one load for both: the products of the even and
// the odd words come from two 32×32→64 multiplies (their low words make v1,
// their high words hi); the peak is |v| of sixteen 16-bit values as unsigned
// (so -32768 gives 32768).
__attribute__((target("avx2"))) void products_and_peak_avx2(const uint8_t* p, int64_t count, uint32_t k0,
                                                            uint32_t& v1, uint32_t& hi, uint16_t& peak) {
    __m256i k = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k0)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i step = _mm256_set1_epi32(8);
    __m256i lo_acc = _mm256_setzero_si256();
    __m256i hi_acc = _mm256_setzero_si256();
    __m256i top = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        const __m256i even = _mm256_mul_epu32(s, k);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), _mm256_srli_epi64(k, 32));
        lo_acc = _mm256_add_epi32(lo_acc, _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA));
        hi_acc = _mm256_add_epi32(hi_acc, _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA));
        top = _mm256_max_epu16(top, _mm256_abs_epi16(s));
        k = _mm256_add_epi32(k, step);
    }
    alignas(32) uint32_t lo_lanes[8];
    alignas(32) uint32_t hi_lanes[8];
    alignas(32) uint16_t top_lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo_lanes), lo_acc);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hi_lanes), hi_acc);
    _mm256_store_si256(reinterpret_cast<__m256i*>(top_lanes), top);
    for (int l = 0; l < 8; ++l) {
        v1 += lo_lanes[l];
        hi += hi_lanes[l];
    }
    for (const uint16_t t : top_lanes) peak = t > peak ? t : peak;
    products_plain(p + 4 * i, count - i, k0 + static_cast<uint32_t>(i), v1, hi);
    const uint16_t tail = peak_plain(p + 4 * i, count - i);
    peak = tail > peak ? tail : peak;
}

// The same with sixteen samples per step.
__attribute__((target("avx512f,avx512bw"))) void products_and_peak_avx512(const uint8_t* p, int64_t count,
                                                                        uint32_t k0, uint32_t& v1, uint32_t& hi,
                                                                        uint16_t& peak) {
    __m512i k = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(k0)),
                                 _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i step = _mm512_set1_epi32(16);
    __m512i lo_acc = _mm512_setzero_si512();
    __m512i hi_acc = _mm512_setzero_si512();
    __m512i top = _mm512_setzero_si512();
    constexpr __mmask16 kOdd = 0xAAAA;
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i s = _mm512_loadu_si512(p + 4 * i);
        const __m512i even = _mm512_mul_epu32(s, k);
        const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(s, 32), _mm512_srli_epi64(k, 32));
        lo_acc = _mm512_add_epi32(lo_acc, _mm512_mask_blend_epi32(kOdd, even, _mm512_slli_epi64(odd, 32)));
        hi_acc = _mm512_add_epi32(hi_acc, _mm512_mask_blend_epi32(kOdd, _mm512_srli_epi64(even, 32), odd));
        top = _mm512_max_epu16(top, _mm512_abs_epi16(s));
        k = _mm512_add_epi32(k, step);
    }
    // Lanes added as unsigned words: they wrap, as the sums do.
    alignas(64) uint32_t lo_lanes[16];
    alignas(64) uint32_t hi_lanes[16];
    _mm512_store_si512(lo_lanes, lo_acc);
    _mm512_store_si512(hi_lanes, hi_acc);
    for (int l = 0; l < 16; ++l) {
        v1 += lo_lanes[l];
        hi += hi_lanes[l];
    }
    alignas(64) uint16_t top_lanes[32];
    _mm512_store_si512(top_lanes, top);
    for (const uint16_t t : top_lanes) peak = t > peak ? t : peak;
    products_plain(p + 4 * i, count - i, k0 + static_cast<uint32_t>(i), v1, hi);
    const uint16_t tail = peak_plain(p + 4 * i, count - i);
    peak = tail > peak ? tail : peak;
}

// CRC-32 by folding: four 512-bit registers take 256 bytes at a time; each
// 128-bit lane is moved 2048 bits on (x^2048 mod P, split in two 64-bit
// constants) and the next bytes added. The registers then stand for the
// bytes read so far (same CRC), and libdeflate finishes over them and the
// rest. The constants are bit-reflected (x^(2048±32) mod P << 32)' << 1.
__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) inline __m512i fold_2048(__m512i x, __m512i k,
                                                                                const uint8_t* next) {
    const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
    return _mm512_xor_si512(moved, _mm512_loadu_si512(next));
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) uint32_t crc32_vpclmul(uint32_t crc, const uint8_t* p,
                                                                             size_t size) {
    const __m512i k = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1322d1430, 0x11542778a));
    // The CRC register so far goes into the first four bytes.
    __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_maskz_set1_epi32(1, static_cast<int>(~crc)));
    __m512i a1 = _mm512_loadu_si512(p + 64);
    __m512i a2 = _mm512_loadu_si512(p + 128);
    __m512i a3 = _mm512_loadu_si512(p + 192);
    p += 256;
    size -= 256;
    for (; size >= 256; p += 256, size -= 256) {
        a0 = fold_2048(a0, k, p);
        a1 = fold_2048(a1, k, p + 64);
        a2 = fold_2048(a2, k, p + 128);
        a3 = fold_2048(a3, k, p + 192);
    }
    alignas(64) uint8_t state[256];
    _mm512_store_si512(state, a0);
    _mm512_store_si512(state + 64, a1);
    _mm512_store_si512(state + 128, a2);
    _mm512_store_si512(state + 192, a3);
    // From a zero register over the state, then on over the rest.
    const uint32_t folded = libdeflate_crc32(0xFFFFFFFFu, state, sizeof state);
    return libdeflate_crc32(folded, p, size);
}

#endif

}  // namespace

Level best_level() {
#if defined(__x86_64__)
    static const Level level = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                       __builtin_cpu_supports("vpclmulqdq")
                                   ? Level::avx512
                               : __builtin_cpu_supports("avx2") ? Level::avx2
                                                                : Level::plain;
    return level;
#else
    return Level::plain;
#endif
}

// The products or the peak alone are wanted only at a track's edges: the
// vector levels compute both there.
void products(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1, uint32_t& hi, Level level) {
    if (level == Level::plain) return products_plain(p, count, k0, v1, hi);
    uint16_t unused = 0;
    products_and_peak(p, count, k0, v1, hi, unused, level);
}

uint32_t crc32(uint32_t crc, const uint8_t* p, size_t size, Level level) {
#if defined(__x86_64__)
    // Below 1 KiB the state's own CRC would cost more than it saves.
    if (level == Level::avx512 && size >= 1024) return crc32_vpclmul(crc, p, size);
#endif
    return libdeflate_crc32(crc, p, size);
}

void products_and_peak(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1, uint32_t& hi, uint16_t& peak,
                       Level level) {
#if defined(__x86_64__)
    if (level == Level::avx512) return products_and_peak_avx512(p, count, k0, v1, hi, peak);
    if (level == Level::avx2) return products_and_peak_avx2(p, count, k0, v1, hi, peak);
#endif
    products_plain(p, count, k0, v1, hi);
    const uint16_t top = peak_plain(p, count);
    peak = top > peak ? top : peak;
}

uint16_t peak(const uint8_t* p, int64_t count, Level level) {
    if (level == Level::plain) return peak_plain(p, count);
    uint32_t v1 = 0;
    uint32_t hi = 0;
    uint16_t top = 0;
    products_and_peak(p, count, 1, v1, hi, top, level);
    return top;
}

}  // namespace quillon::pcm_sums
