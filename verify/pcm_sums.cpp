#include "verify/pcm_sums.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillon::pcm_sums {

namespace {

uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

#if defined(__x86_64__)
// Eight samples per step: the products of the even and the odd words come
// from two 32×32→64 multiplies; their low words make v1, their high words hi.
__attribute__((target("avx2"))) void products_avx2(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1,
                                                   uint32_t& hi) {
    __m256i k = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(k0)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i step = _mm256_set1_epi32(8);
    __m256i lo_acc = _mm256_setzero_si256();
    __m256i hi_acc = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        const __m256i even = _mm256_mul_epu32(s, k);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), _mm256_srli_epi64(k, 32));
        lo_acc = _mm256_add_epi32(lo_acc, _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA));
        hi_acc = _mm256_add_epi32(hi_acc, _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA));
        k = _mm256_add_epi32(k, step);
    }
    alignas(32) uint32_t lo_lanes[8];
    alignas(32) uint32_t hi_lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lo_lanes), lo_acc);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hi_lanes), hi_acc);
    uint32_t lo_sum = 0;
    uint32_t hi_sum = 0;
    for (int l = 0; l < 8; ++l) {
        lo_sum += lo_lanes[l];
        hi_sum += hi_lanes[l];
    }
    v1 += lo_sum;
    hi += hi_sum;
    products_plain(p + 4 * i, count - i, k0 + static_cast<uint32_t>(i), v1, hi);
}

// Sixteen 16-bit values per step: |v| as unsigned (so -32768 gives 32768).
__attribute__((target("avx2"))) uint16_t peak_avx2(const uint8_t* p, int64_t count) {
    __m256i top = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        top = _mm256_max_epu16(top, _mm256_abs_epi16(s));
    }
    __m128i m = _mm_max_epu16(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
    uint16_t best = peak_plain(p + 4 * i, count - i);
    for (const uint16_t v : lanes) best = v > best ? v : best;
    return best;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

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

void products(const uint8_t* p, int64_t count, uint32_t k0, uint32_t& v1, uint32_t& hi) {
#if defined(__x86_64__)
    if (kHaveAvx2) return products_avx2(p, count, k0, v1, hi);
#endif
    products_plain(p, count, k0, v1, hi);
}

uint16_t peak(const uint8_t* p, int64_t count) {
#if defined(__x86_64__)
    if (kHaveAvx2) return peak_avx2(p, count);
#endif
    return peak_plain(p, count);
}

}  // namespace quillon::pcm_sums
