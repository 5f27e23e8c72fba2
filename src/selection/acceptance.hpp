// One draw of the balance-weighted walk: its random value, read from the digest of its block of
// draws, and the acceptance test of its candidate's effective balance, max_random_value *
// increment >= r * max_increments.
//
// The test comes in the forms the walks need: accepts() for any max_increments (128-bit
// arithmetic where the compiler has it, accepts_portable() where it does not; the two are tested
// against each other), keeps() for a max_increments clamped to [0, 2^32], and on SSE2 the whole
// block of sixteen two-byte draws at once for a max_increments below 2^16.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "selection/selectors.hpp"

namespace cs::selection {

constexpr uint32_t max_random_value(ByteCount byte_count)
{
    return byte_count == ByteCount::One ? 255u : 65535u;
}

// The random value of draw k of a block, from the block's digest: byte k with one byte per draw,
// bytes 2k (low) and 2k + 1 (high) with two.
inline uint32_t random_value(const uint8_t* digest, size_t k, bool one_byte)
{
    return one_byte ? uint32_t{digest[k]}
                    : uint32_t{digest[2 * k]} | (uint32_t{digest[2 * k + 1]} << 8);
}

// The largest random value that some increment accepts: r <= this value exactly when
// max_value * 65535 >= r * max_increments.
inline uint32_t largest_acceptable_value(int64_t max_value, int64_t max_increments)
{
    if (max_increments <= 0) {
        return static_cast<uint32_t>(max_value);  // every draw is accepted
    }
    return static_cast<uint32_t>(std::min(max_value * 65535 / max_increments, max_value));
}

// The acceptance test as the comparison of unbounded integers, in the division form: for
// compilers without 128-bit integers, and the reference of accepts(). lhs = max_random_value *
// increment (never negative, below 2^32).
inline bool accepts_portable(int64_t lhs, uint32_t r, int64_t max_increments) noexcept
{
    // r * max_increments <= lhs, for r > 0 and max_increments > 0, holds exactly when
    // max_increments <= floor(lhs / r): lhs is not negative, so the division truncates downwards.
    if (max_increments <= 0 || r == 0) {
        return true;  // the right-hand side is at most 0 and lhs is never negative
    }
    return max_increments <= lhs / static_cast<int64_t>(r);
}

// The acceptance test as the comparison of unbounded integers, for any max_increments.
inline bool accepts(int64_t lhs, uint32_t r, int64_t max_increments) noexcept
{
#if defined(__SIZEOF_INT128__)
    // |r * max_increments| < 2^32 * 2^63, well inside 128 bits.
    __extension__ using Wide = __int128;
    return static_cast<Wide>(r) * max_increments <= static_cast<Wide>(lhs);
#else
    return accepts_portable(lhs, r, max_increments);
#endif
}

// The acceptance test of a draw with random value r: r * max_increments <= max_random_value *
// increment, for a max_increments clamped to [0, 2^32]. The right-hand side is formed by a shift
// and a subtraction, since the left-hand side already keeps the multiplier busy.
template <bool OneByte>
bool keeps(uint32_t r, int64_t max_increments, uint16_t increment)
{
    return int64_t{r} * max_increments <= (int64_t{increment} << (OneByte ? 8 : 16)) - increment;
}

#if defined(__SSE2__)
// The draws of a two-byte block that keeps() accepts, as a mask of 16 bits, for a max_increments
// below 2^16: r * max_increments and increment * 65535 are then below 2^32 and are compared as
// (high, low) pairs of 16-bit lanes.
inline uint32_t kept_mask_two_bytes(const uint8_t* digest,
                                    const uint16_t* increments,
                                    uint16_t max_increments)
{
    const __m128i m = _mm_set1_epi16(static_cast<int16_t>(max_increments));
    const __m128i zero = _mm_setzero_si128();
    const auto kept = [&](size_t half) {
        // x86 is little-endian: lane k is the random value of draw k.
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digest + 16 * half));
        const __m128i inc =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + 8 * half));
        const __m128i a_low = _mm_mullo_epi16(r, m);
        const __m128i a_high = _mm_mulhi_epu16(r, m);
        // increment * 65535 = (increment << 16) - increment.
        const __m128i b_low = _mm_sub_epi16(zero, inc);
        const __m128i b_high =
            _mm_add_epi16(inc, _mm_andnot_si128(_mm_cmpeq_epi16(inc, zero), _mm_set1_epi16(-1)));
        // a <= b, unsigned: a_high < b_high, or equal and a_low <= b_low.
        const __m128i high_below = _mm_andnot_si128(
            _mm_cmpeq_epi16(_mm_subs_epu16(b_high, a_high), zero), _mm_set1_epi16(-1));
        const __m128i high_equal = _mm_cmpeq_epi16(a_high, b_high);
        const __m128i low_within = _mm_cmpeq_epi16(_mm_subs_epu16(a_low, b_low), zero);
        return _mm_or_si128(high_below, _mm_and_si128(high_equal, low_within));
    };
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(kept(0), kept(1))));
}
#endif

}  // namespace cs::selection
