// Single-index swap-or-not shuffle with per-object memoisation of pivots and source digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "core/addon_error.hpp"
#include "shuffle/sha256.hpp"

namespace cs {

class ComputeShuffledIndex
{
public:
    // Refuses a seed that is not 32 bytes long ("Shuffling seed must be 32 bytes long") and an
    // index_count of 0 with rounds >= 1, for which no pivot exists. Computes no digest.
    static Result<ComputeShuffledIndex> create(std::span<const uint8_t> seed, uint32_t index_count,
                                               uint32_t rounds);

    // The position reached from `index` by rounds 0, 1, ..., rounds - 1 in ascending order, with
    // the consensus specification's compute_shuffled_index arithmetic in 32 bits. Indices at or
    // above index_count are not refused.
    [[nodiscard]] uint32_t get(uint32_t index);

    [[nodiscard]] uint32_t index_count() const { return index_count_; }
    [[nodiscard]] uint32_t rounds() const { return rounds_; }

    // Cache sizes, for tests and for reporting memory to the garbage collector.
    [[nodiscard]] size_t cached_pivots() const { return pivot_cache_.size(); }
    [[nodiscard]] size_t cached_source_rounds() const { return source_cache_.size(); }
    [[nodiscard]] size_t cached_source_digests() const;
    [[nodiscard]] size_t memory_bytes() const;

private:
    ComputeShuffledIndex(const uint8_t* seed, uint32_t index_count, uint32_t rounds);

    uint32_t pivot_of(uint32_t round);
    const sha256::Digest& source_of(uint32_t round, uint32_t window);

    uint32_t index_count_;
    uint32_t rounds_;
    std::array<uint8_t, 32> seed_{};
    std::unordered_map<uint32_t, uint32_t> pivot_cache_;
    std::unordered_map<uint32_t, std::unordered_map<uint32_t, sha256::Digest>> source_cache_;
};

}  // namespace cs
