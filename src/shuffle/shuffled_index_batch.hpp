// Single-index swap-or-not shuffle of several indices at once, without a cache.
//
// ComputeShuffledIndex answers one index at a time and keeps every digest it computes, which pays
// when many queries share a round's 256-position windows. A short walk over a large list (an
// Electra proposer reaches about 64 positions of a million) shares almost none: nearly every
// (round, window) it meets is new, and the caches cost more than they save. This class keeps
// nothing but the pivots and runs the lanes of a batch through the rounds together. In each round
// it forms every lane's flip and window, then computes the lanes' source digests in one
// digest_37_window_list call, whose fast paths compress them side by side instead of one after
// another.
//
// Pivots depend on the round byte alone (round mod 256), so at most 256 are computed, all in one
// digest_33_rounds call at construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sha256/sha256.hpp"

namespace cs {

class ShuffledIndexBatch
{
  public:
    // The most indices one get() takes.
    static constexpr size_t k_max_lanes = 64;

    // `seed` is 32 bytes, borrowed for the life of the object. index_count is at least 1 when
    // rounds is not 0 (callers check; ComputeShuffledIndex::create states the same limits).
    ShuffledIndexBatch(const uint8_t* seed, uint32_t index_count, uint32_t rounds);

    // out[k] = the position reached from indices[k] by rounds 0, 1, ..., rounds - 1, for
    // k < count, with count at most k_max_lanes and every index below index_count: the value
    // ComputeShuffledIndex::get gives. `indices` and `out` may be the same array.
    void get(const uint32_t* indices, size_t count, uint32_t* out) const;

  private:
    const uint8_t* seed_;
    const sha256::Implementation* sha_;
    uint32_t index_count_;
    uint32_t rounds_;
    std::array<uint32_t, 256> pivots_{};  // pivots_[r mod 256]: pivot of round r
};

}  // namespace cs
