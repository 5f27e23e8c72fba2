// Helpers shared by the vector swap passes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cs::swap_pass::detail {

// Bits q .. q + 31 - (q & 7) of the bitmap, starting at bit q.
inline uint32_t bits_from(const uint8_t* bits, size_t q)
{
    uint32_t word;
    std::memcpy(&word, bits + (q >> 3), sizeof word);
    return word >> (q & 7);
}

// The number of leading pairs (at most count) to leave to the scalar pass so that the high chunks
// that follow start on an `alignment`-byte boundary. Only one side of a pass can be aligned in
// general; aligning one keeps half of the vector loads and stores from straddling cache lines,
// which is worth a good part of the pass's time on lists far larger than the caches.
inline size_t pairs_to_align(const uint32_t* list, size_t hi, size_t count, size_t alignment)
{
    // The high chunk after k pairs ends at list[hi - k], so it is aligned when list + hi + 1 - k
    // is.
    const auto end = reinterpret_cast<uintptr_t>(list + hi + 1);
    return std::min(count, (end % alignment) / sizeof(uint32_t));
}

}  // namespace cs::swap_pass::detail
