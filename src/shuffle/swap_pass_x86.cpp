// AVX2 and AVX-512 swap passes.
//
// Each step loads the low chunk list[i .. i + L) and the high chunk list[q .. q + L), with
// q = j - L + 1: lane t of the high chunk is position q + t and pairs with lane L - 1 - t of the
// low chunk. The low chunk is reversed so that lanes line up, the L decision bits of positions
// q .. j are read from the bitmap in one unaligned load, the masked lanes are exchanged, and the
// low chunk is reversed back before it is stored. A few leading pairs (to align the high chunks)
// and the remainder of fewer than L pairs go to the scalar pass.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "shuffle/swap_pass.hpp"
#include "shuffle/swap_pass_detail.hpp"

#if defined(CS_ARCH_X86_64)
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#endif

namespace cs::swap_pass {

#if defined(CS_ARCH_X86_64)
namespace {

using detail::bits_from;
using detail::pairs_to_align;

CS_TARGET("avx2")
void avx2_run(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count)
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    size_t k = pairs_to_align(list, hi, count, 32);
    scalar().run(list, bits, lo, hi, k);
    for (; k + 8 <= count; k += 8) {
        uint32_t* low = list + lo + k;
        uint32_t* high = list + (hi - k - 7);
        const auto m = static_cast<int>(bits_from(bits, hi - k - 7) & 0xffu);
        const __m256i mask =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(m), lane_bit), lane_bit);
        const __m256i a = _mm256_loadu_si256(static_cast<const __m256i*>(static_cast<void*>(low)));
        const __m256i b = _mm256_loadu_si256(static_cast<const __m256i*>(static_cast<void*>(high)));
        const __m256i a_reversed = _mm256_permutevar8x32_epi32(a, reverse);
        const __m256i d = _mm256_and_si256(_mm256_xor_si256(a_reversed, b), mask);
        _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(high)),
                            _mm256_xor_si256(b, d));
        _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(low)),
                            _mm256_permutevar8x32_epi32(_mm256_xor_si256(a_reversed, d), reverse));
    }
    scalar().run(list, bits, lo + k, hi - k, count - k);
}

// Lane t of the result is lane 15 - t of v. (Two-source form of the permute: GCC 12's one-source
// _mm512_permutexvar_epi32 trips its own -Wmaybe-uninitialized.)
inline CS_TARGET("avx512f") __m512i reversed16(__m512i v, __m512i reverse)
{
    return _mm512_permutex2var_epi32(v, reverse, v);
}

CS_TARGET("avx512f")
void avx512_run(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count)
{
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    size_t k = pairs_to_align(list, hi, count, 64);
    scalar().run(list, bits, lo, hi, k);
    for (; k + 16 <= count; k += 16) {
        uint32_t* low = list + lo + k;
        uint32_t* high = list + (hi - k - 15);
        const auto mask = static_cast<__mmask16>(bits_from(bits, hi - k - 15));
        const __m512i a = _mm512_loadu_si512(low);
        const __m512i b = _mm512_loadu_si512(high);
        const __m512i a_reversed = reversed16(a, reverse);
        _mm512_storeu_si512(high, _mm512_mask_blend_epi32(mask, b, a_reversed));
        _mm512_storeu_si512(low, reversed16(_mm512_mask_blend_epi32(mask, a_reversed, b), reverse));
    }
    scalar().run(list, bits, lo + k, hi - k, count - k);
}

}  // namespace

extern constinit const Implementation k_x86_avx2{"avx2", [] { return cpu::features().avx2; },
                                                 avx2_run};
extern constinit const Implementation k_x86_avx512{"avx512", [] { return cpu::features().avx512f; },
                                                   avx512_run};

#endif

}  // namespace cs::swap_pass
