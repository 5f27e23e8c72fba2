/*
 * Computes shuffled positions for a small batch of indices without shuffling a whole list. The
 * constructor derives the pivots once per seed, and get then carries its indices through the
 * rounds together, hashing their windows in one call per round.
 */
#include "shuffle/shuffled_index_batch.hpp"

#include <algorithm>

#include "shuffle/swap_or_not.hpp"

namespace cs {

ShuffledIndexBatch::ShuffledIndexBatch(const uint8_t* seed, uint32_t index_count, uint32_t rounds)
    : seed_(seed), sha_(&sha256::active()), index_count_(index_count), rounds_(rounds)
{
    if (rounds_ == 0) {
        return;
    }
    // Rounds enter the hash as one byte, so pivots repeat after 256 rounds. With rounds to run,
    // index_count must be at least 1 for the modulo.
    const size_t distinct = std::min<size_t>(rounds_, pivots_.size());
    std::array<uint8_t, 32 * 256> digests;
    sha_->digest_33_rounds(seed_, 0, distinct, digests.data());
    for (size_t r = 0; r < distinct; ++r) {
        pivots_[r] =
            static_cast<uint32_t>(pivot_from_digest(digests.data() + 32 * r, index_count_));
    }
}

// count must not exceed k_max_lanes, the size of the local arrays. Working on a copy lets out
// alias indices.
void ShuffledIndexBatch::get(const uint32_t* indices, size_t count, uint32_t* out) const
{
    uint32_t index[k_max_lanes];
    uint32_t flip[k_max_lanes];
    uint32_t position[k_max_lanes];
    uint32_t window[k_max_lanes];
    alignas(32) uint8_t digests[32 * k_max_lanes];
    std::copy_n(indices, count, index);

    const uint32_t n = index_count_;
    for (uint32_t r = 0; r < rounds_; ++r) {
        const uint32_t pivot = pivots_[r & 255];
        for (size_t k = 0; k < count; ++k) {
            // Every index is below n, so the flip needs no division.
            flip[k] = flip_below_count(index[k], n, pivot);
            position[k] = decision_position(index[k], flip[k]);
            window[k] = position[k] >> 8;
        }
        sha_->digest_37_window_list(seed_, static_cast<uint8_t>(r), window, count, digests);
        for (size_t k = 0; k < count; ++k) {
            index[k] = swap_or_not(index[k], flip[k], source_bit(digests + 32 * k, position[k]));
        }
    }
    std::copy_n(index, count, out);
}

}  // namespace cs
