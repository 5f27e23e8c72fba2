// What the caches of a ComputeShuffledIndex hold, for the tests and benchmarks that check how it
// answers (its results never depend on it). The class names this struct its friend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shuffle/compute_shuffled_index.hpp"

namespace cs {

struct ComputeShuffledIndexProbe
{
    // True once every index below index_count is answered from the permutation.
    static bool answers_from_permutation(const ComputeShuffledIndex& c)
    {
        return !c.permutation_.empty();
    }
    // Distinct indices below index_count answered so far, counted while the permutation may still
    // be built (0 where it cannot be, and once it is).
    static uint32_t distinct_queries(const ComputeShuffledIndex& c) { return c.distinct_queries_; }
    // True once an allocation of the caches has failed: from then on they hold what they held.
    static bool caches_frozen(const ComputeShuffledIndex& c) { return c.caches_frozen_; }
    // Number of rounds whose pivot is cached: after the first get, rounds or k_max_cached_rounds,
    // whichever is smaller (0 again once the permutation has replaced the caches).
    static size_t cached_pivots(const ComputeShuffledIndex& c) { return c.pivots_.size(); }
    // Number of rounds that have looked up a source digest in the cache.
    static size_t cached_source_rounds(const ComputeShuffledIndex& c) { return c.sources_.size(); }
    // Number of (round, window) source digests cached, over all rounds.
    static size_t cached_source_digests(const ComputeShuffledIndex& c)
    {
        return c.source_digest_count_;
    }
};

}  // namespace cs
