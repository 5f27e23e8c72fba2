// Single-index swap-or-not shuffle with per-object memoisation of pivots and source digests.
//
// Every get runs rounds 0, 1, ..., rounds - 1 in ascending order, and each round needs its pivot
// and one source digest. The caches are therefore dense in the round number: round r is cached
// only once rounds 0 .. r - 1 are, and after the first get exactly `rounds` pivots and `rounds`
// source rounds are present. Entries are only ever added; no result depends on what is cached.
//
// Layout:
//   - pivots: a flat array indexed by round, grown as rounds are first reached;
//   - source digests of a round for windows below ceil(index_count / 256), the windows that
//     indices below index_count can reach: a table indexed by window, split into pages of 64
//     windows with a presence bit each. The table's page directory is allocated at the round's
//     first lookup and each page at its first digest, so memory follows use (a selection call
//     that asks for a handful of indices holds a handful of pages per round);
//   - source digests of windows at or beyond that, reached only by indices >= index_count: an
//     ordinary hash map per round, created at its first use.
//
// Round r hashes the round byte r mod 256, but every cache is keyed by the full round number, so
// round 256 is digested again and cached apart from round 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/addon_error.hpp"
#include "shuffle/sha256.hpp"

namespace cs {

class ComputeShuffledIndex
{
  public:
    // Refuses a seed that is not 32 bytes long ("Shuffling seed must be 32 bytes long") and an
    // index_count of 0 with rounds >= 1, for which no pivot exists. Computes no digest.
    static Result<ComputeShuffledIndex> create(std::span<const uint8_t> seed,
                                               uint32_t index_count,
                                               uint32_t rounds);

    ComputeShuffledIndex(const ComputeShuffledIndex& other);
    ComputeShuffledIndex& operator=(const ComputeShuffledIndex& other);
    ComputeShuffledIndex(ComputeShuffledIndex&&) noexcept = default;
    ComputeShuffledIndex& operator=(ComputeShuffledIndex&&) noexcept = default;
    ~ComputeShuffledIndex() = default;

    // The position reached from `index` by rounds 0, 1, ..., rounds - 1 in ascending order, with
    // the consensus specification's compute_shuffled_index arithmetic in 32 bits:
    // flip = ((index_count - index + pivot) mod 2^32) mod index_count. Indices at or above
    // index_count are not refused. With rounds 0, returns `index` and touches no cache.
    [[nodiscard]] uint32_t get(uint32_t index);

    [[nodiscard]] uint32_t index_count() const { return index_count_; }
    [[nodiscard]] uint32_t rounds() const { return rounds_; }

    // Number of rounds whose pivot is cached.
    [[nodiscard]] size_t cached_pivots() const { return pivots_.size(); }
    // Number of rounds that have looked up a source digest.
    [[nodiscard]] size_t cached_source_rounds() const { return sources_.size(); }
    // Number of (round, window) source digests cached, over all rounds.
    [[nodiscard]] size_t cached_source_digests() const { return source_digest_count_; }
    // Heap bytes held by the caches: array capacities, directories, pages and hash-map nodes and
    // buckets (map nodes are counted at their payload plus one link pointer; allocator
    // bookkeeping is not counted). A running total, so reading it costs nothing: the growth
    // caused by one get is memory_bytes() after it minus memory_bytes() before it, never
    // negative.
    [[nodiscard]] size_t memory_bytes() const { return memory_bytes_; }

  private:
    static constexpr uint32_t k_page_windows = 64;

    struct Page
    {
        uint64_t present = 0;  // bit w: digests[w] holds the digest of window 64 page + w
        std::array<sha256::Digest, k_page_windows> digests;
    };

    using BeyondMap = std::unordered_map<uint32_t, sha256::Digest>;

    struct RoundSources
    {
        std::vector<std::unique_ptr<Page>> pages;  // empty until the round's first lookup
        std::unique_ptr<BeyondMap> beyond;         // windows >= window_count_
    };

    ComputeShuffledIndex(const uint8_t* seed, uint32_t index_count, uint32_t rounds);

    uint32_t add_pivot(uint32_t round);
    const uint8_t* source_of(uint32_t round, uint32_t window);
    const uint8_t* add_beyond_digest(RoundSources& sources, uint32_t round, uint32_t window);
    [[nodiscard]] size_t count_memory_bytes() const;

    static size_t beyond_node_bytes();

    uint32_t index_count_;
    uint32_t rounds_;
    uint32_t window_count_;  // ceil(index_count / 256)
    std::array<uint8_t, 32> seed_{};
    std::vector<uint32_t> pivots_;       // pivots_[r]: pivot of round r
    std::vector<RoundSources> sources_;  // sources_[r]: source digests of round r
    size_t source_digest_count_ = 0;
    size_t memory_bytes_ = 0;
};

}  // namespace cs
