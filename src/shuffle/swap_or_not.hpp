// The arithmetic of one swap-or-not round of compute_shuffled_index, shared by every path that
// shuffles single indices (ComputeShuffledIndex, ShuffledIndexBatch) and, for the pivot, by the
// whole-list shuffle.
//
// Round r of an index i in a list of n:
//   pivot    = first 8 bytes of SHA-256(seed || r mod 256), little-endian, modulo n
//   flip     = ((n - i + pivot) mod 2^32) mod n
//   position = max(i, flip)
//   bit      = bit (position mod 8) of byte (position mod 256) / 8 of
//              SHA-256(seed || r mod 256 || uint32_le(position / 256)), the source digest of the
//              position's window
//   i        = bit ? flip : i
// The flip is computed in 32 bits. For i < n <= 2^31 nothing wraps and it is the consensus
// specification's uint64 value; beyond that the 32-bit value is this library's definition.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace cs {

inline constexpr size_t k_seed_length = 32;

// The first 8 bytes of a pivot digest, little-endian, reduced modulo list_size (at least 1).
inline uint64_t pivot_from_digest(const uint8_t* digest, uint64_t list_size)
{
    uint64_t value = 0;
    for (size_t k = 0; k < 8; ++k) {
        value |= uint64_t{digest[k]} << (8 * k);
    }
    return value % list_size;
}

// The flip of an index below n. The true sum n - index + pivot lies in [1, 2n), and whenever it
// wraps (n > 2^31) the wrapped value is already below n, so one conditional subtraction is the
// 32-bit remainder.
inline uint32_t flip_below_count(uint32_t index, uint32_t n, uint32_t pivot)
{
    const uint32_t sum = n - index + pivot;
    return sum >= n ? sum - n : sum;
}

// The flip of any index. One at or above n (possible only before its first flip) takes the
// division.
inline uint32_t flip_of(uint32_t index, uint32_t n, uint32_t pivot)
{
    return index < n ? flip_below_count(index, n, pivot) : (n - index + pivot) % n;
}

// The position whose decision bit decides the pair {index, flip}.
inline uint32_t decision_position(uint32_t index, uint32_t flip)
{
    return std::max(index, flip);
}

// The decision bit of `position` in the source digest of its window (position >> 8).
inline uint32_t source_bit(const uint8_t* digest, uint64_t position)
{
    return (uint32_t{digest[(position & 255) >> 3]} >> (position & 7)) & 1u;
}

// `flip` when `bit` is 1, else `index`, without a branch.
inline uint32_t swap_or_not(uint32_t index, uint32_t flip, uint32_t bit)
{
    return index ^ ((index ^ flip) & (0u - bit));
}

// One whole round of a single index, given the round's pivot and `source_of(window)`, which
// returns the source digest of a window.
template <typename SourceOf>
inline uint32_t swap_or_not_round(uint32_t index, uint32_t n, uint32_t pivot, SourceOf&& source_of)
{
    const uint32_t flip = flip_of(index, n, pivot);
    const uint32_t position = decision_position(index, flip);
    return swap_or_not(index, flip, source_bit(source_of(position >> 8), position));
}

}  // namespace cs
