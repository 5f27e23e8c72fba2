#include "shuffle/compute_shuffled_index.hpp"

#include <cstring>

#include "shuffle/shuffle_hash_input.hpp"

namespace cs {

Result<ComputeShuffledIndex> ComputeShuffledIndex::create(std::span<const uint8_t> seed,
                                                          uint32_t index_count, uint32_t rounds)
{
    if (seed.size() != k_seed_length) {
        return AddonError::generic("Shuffling seed must be 32 bytes long");
    }
    if (index_count == 0 && rounds != 0) {
        return AddonError::generic("Index count must be at least 1 when rounds is not 0");
    }
    return ComputeShuffledIndex(seed.data(), index_count, rounds);
}

ComputeShuffledIndex::ComputeShuffledIndex(const uint8_t* seed, uint32_t index_count,
                                           uint32_t rounds)
    : index_count_(index_count), rounds_(rounds)
{
    std::memcpy(seed_.data(), seed, seed_.size());
}

uint32_t ComputeShuffledIndex::pivot_of(uint32_t round)
{
    auto it = pivot_cache_.find(round);
    if (it != pivot_cache_.end()) {
        return it->second;
    }
    const sha256::Digest digest = sha256::digest_33(seed_.data(), static_cast<uint8_t>(round));
    const auto p = static_cast<uint32_t>(pivot_from_digest(digest, index_count_));
    pivot_cache_.emplace(round, p);
    return p;
}

const sha256::Digest& ComputeShuffledIndex::source_of(uint32_t round, uint32_t window)
{
    auto& windows = source_cache_[round];
    auto it = windows.find(window);
    if (it != windows.end()) {
        return it->second;
    }
    return windows
        .emplace(window, sha256::digest_37(seed_.data(), static_cast<uint8_t>(round), window))
        .first->second;
}

uint32_t ComputeShuffledIndex::get(uint32_t index)
{
    for (uint32_t r = 0; r < rounds_; ++r) {
        const uint32_t p = pivot_of(r);
        const uint32_t flip = (index_count_ - index + p) % index_count_;
        const uint32_t position = index > flip ? index : flip;
        const sha256::Digest& digest = source_of(r, position >> 8);
        if (source_bit(digest.data(), position) != 0) {
            index = flip;
        }
    }
    return index;
}

size_t ComputeShuffledIndex::cached_source_digests() const
{
    size_t total = 0;
    for (const auto& entry : source_cache_) {
        total += entry.second.size();
    }
    return total;
}

size_t ComputeShuffledIndex::memory_bytes() const
{
    return cached_pivots() * 16 + cached_source_digests() * 48;
}

}  // namespace cs
