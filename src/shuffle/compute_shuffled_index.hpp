// Single-index swap-or-not shuffle with per-object memoisation of pivots and source digests.
//
// Every get runs rounds 0, 1, ..., rounds - 1 in ascending order, and each round needs its pivot
// and one source digest. The caches are therefore dense in the round number: round r is cached
// only once rounds 0 .. r - 1 are, and after the first get exactly `rounds` pivots and `rounds`
// source rounds are present. Entries are only ever added; no result depends on what is cached.
//
// Layout. Pivots sit in a flat array indexed by round. Source digests are kept per round in up to
// three places, chosen by how many the round holds:
//   - one inline slot, for the round's first window: an object that answers a single query (a
//     selection call often does) allocates nothing per round;
//   - an ordinary hash map from window to digest, created at the round's second window;
//   - a flat table indexed by window with a presence bit per window, covering the windows below
//     ceil(index_count / 256) that indices below index_count can reach. It is allocated once the
//     round holds a quarter of those windows, and takes over the ones held so far; windows at or
//     beyond it (reached only by indices >= index_count) stay in the inline slot or the map.
// A round that serves scattered queries therefore costs about its digests' worth of memory, and a
// round that serves most indices a table lookup per query.
//
// Round r hashes the round byte r mod 256, but every cache is keyed by the full round number, so
// round 256 is digested again and cached apart from round 0.
//
// Permutation. Once an object has answered enough distinct indices below index_count that computing
// the whole permutation costs less than going on (permutation_after, by
// default default_permutation_after(index_count)), it unshuffles the identity list once with
// inner_shuffle_list, whose entry i is the answer for i, and answers every later index below
// index_count from that permutation. The digest caches are released then: the permutation takes 4
// bytes an index, where the caches of a busy object take up to 11 (90 rounds of 32-byte digests per
// 256 positions). Distinct indices are counted exactly, the first one in a field and the others in
// a bitmap of index_count bits allocated at the second, so repeating one index never builds the
// permutation. Only where the whole-list arithmetic is this class's: index_count from 2 to 2^31 and
// rounds from 1 to 255. Indices at or above index_count, larger counts and other round counts
// go on through the caches, which then start again from empty.
//
// Exhausted memory. A cache that cannot grow stops growing: the first allocation that fails (a
// round's entry, its map or a node of it, its table, a pivot beyond the reserved rounds) leaves the
// caches as they were and freezes them, and every later get answers through them where they hold
// a digest and by computing it afresh where they do not. Nothing is reported: the answers are the
// same. Since the nodes of a map are small, they could take the last of the memory and leave none
// for the rest of the process; so once per MiB of growth (counted over all objects of the process)
// the caches also ask whether 64 MiB more could be had (memory_headroom_available), and freeze
// when not; after an answer of no, every object asks at its next growth until one is yes. A round's
// table, the bitmap of distinct indices and the permutation are large pieces that would take the
// last of the memory at once: each is allocated only when it leaves those 64 MiB, else it counts as
// an allocation that failed. Memory that the permutation cannot get leaves the object on its caches
// for good, and the bitmap of distinct indices is released then, as it is once the permutation is
// built.
//
// Depth. Only rounds below k_max_cached_rounds are cached; the rounds of a larger round count
// beyond it digest their pivot and source input afresh in every get. The answers are the same,
// and the memory of one object stays bounded whatever its round count: the caches of 2^32 - 1
// rounds would otherwise grow by about 80 bytes per round until memory runs out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/addon_error.hpp"
#include "sha256/sha256.hpp"

namespace cs {

class ComputeShuffledIndex
{
  public:
    // Rounds from this one on are not cached (see Depth above). A multiple of 256, far above
    // the consensus specification's round counts (10 and 90).
    static constexpr uint32_t k_max_cached_rounds = uint32_t{1} << 16;

    // Refuses a seed that is not 32 bytes long and an index_count of 0 with rounds >= 1, for
    // which no pivot exists. Computes no digest.
    static Result<ComputeShuffledIndex> create(std::span<const uint8_t> seed,
                                               uint32_t index_count,
                                               uint32_t rounds);
    // The same, with the number of distinct indices below index_count whose get builds the
    // permutation (see Permutation above); 0 and 1 build it at the first get, k_no_permutation
    // never builds it.
    static Result<ComputeShuffledIndex> create(std::span<const uint8_t> seed,
                                               uint32_t index_count,
                                               uint32_t rounds,
                                               uint32_t permutation_after);

    // A permutation_after that no object reaches: distinct indices below index_count number at
    // most 2^31 where a permutation is possible.
    static constexpr uint32_t k_no_permutation = UINT32_MAX;

    // The distinct indices from which the permutation is built by default, for index_count indices:
    // about where answering them through the caches has cost as much as one unshuffle of the
    // whole list (see the .cpp file for the figures).
    [[nodiscard]] static uint32_t default_permutation_after(uint32_t index_count);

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

    // Heap bytes held by the caches: array capacities, tables, and hash-map objects, nodes and
    // buckets (a node is counted as its payload plus one link pointer, rounded up to the
    // allocator's alignment; allocator bookkeeping is not counted), the bitmap of distinct
    // indices and the permutation. A running total, so reading it costs nothing. It grows
    // with the caches and falls once, in the get that builds the permutation and releases the
    // caches: the change caused by one get is memory_bytes() after it minus memory_bytes() before
    // it.
    [[nodiscard]] size_t memory_bytes() const { return memory_bytes_; }

  private:
    // Tests and benchmarks read what the caches hold through this friend alone
    // (test/probes/compute_shuffled_index_probe.hpp).
    friend struct ComputeShuffledIndexProbe;

    using WindowMap = std::unordered_map<uint32_t, sha256::Digest>;

    // Storage taken with malloc or calloc, so that its failure is a null pointer.
    struct FreeMemory
    {
        void operator()(void* memory) const noexcept { std::free(memory); }
    };

    struct RoundSources
    {
        sha256::Digest first_digest;  // valid when has_first
        uint32_t first_window = 0;
        bool has_first = false;
        // Windows below window_count_ held in the inline slot and the map (0 once the table
        // exists).
        uint32_t sparse_in_range = 0;
        std::unique_ptr<WindowMap> map;
        // The table: digest of window w at table_digests[w], valid when bit w of table_present is
        // set. Both null until the round moves to it.
        std::unique_ptr<uint64_t[], FreeMemory> table_present;
        std::unique_ptr<sha256::Digest[], FreeMemory> table_digests;
    };

    ComputeShuffledIndex(const uint8_t* seed,
                         uint32_t index_count,
                         uint32_t rounds,
                         uint32_t permutation_after);

    // Counts `index` (below index_count) if it is new; true when the count reaches
    // permutation_after.
    bool count_distinct(uint32_t index);
    // Builds the permutation and releases the caches; false (and no permutation, ever) when the
    // memory for it cannot be had.
    bool build_permutation();
    // No permutation from here on: stops counting and releases the bitmap of distinct indices.
    void abandon_permutation() noexcept;

    // Adds the pivot of `round` to the caches when it is the next one missing and they can grow.
    uint32_t add_pivot(uint32_t round);
    [[nodiscard]] uint32_t uncached_round(uint32_t round, uint32_t index) const;
    const uint8_t* source_of(uint32_t round, uint32_t window);
    const uint8_t* cached_source(uint32_t round, uint32_t window);
    // Called where the caches grew: once per k_headroom_check_bytes of growth (of all objects of
    // the process), freezes them when the process has less than k_headroom_bytes left.
    void check_headroom() noexcept;
    // The digest of a window that the frozen caches do not hold, in scratch_.
    const uint8_t* uncached_source(uint32_t round, uint32_t window);
    const uint8_t* table_digest(RoundSources& sources, uint32_t round, uint32_t window);
    // False, with `sources` as it was, when the table cannot be had.
    bool move_to_table(RoundSources& sources);
    void compute_source(uint32_t round, uint32_t window, uint8_t* out) const;
    [[nodiscard]] size_t table_bytes() const;
    [[nodiscard]] size_t count_memory_bytes() const;

    static size_t map_node_bytes();
    static size_t map_bucket_bytes(const WindowMap& map);

    uint32_t index_count_;
    uint32_t rounds_;
    uint32_t window_count_;  // ceil(index_count / 256)
    uint32_t table_after_;   // a round moves to its table once it holds this many in-range windows
    std::array<uint8_t, 32> seed_{};
    std::vector<uint32_t> pivots_;       // pivots_[r]: pivot of round r
    std::vector<RoundSources> sources_;  // sources_[r]: source digests of round r
    size_t source_digest_count_ = 0;
    size_t memory_bytes_ = 0;
    bool caches_frozen_ = false;
    size_t counted_bytes_ = 0;  // memory_bytes_ when check_headroom last counted the growth
    // The source digest handed out for a window that the frozen caches do not hold; read before
    // the next one is asked for.
    sha256::Digest scratch_{};

    // permutation_[i]: the answer for i < index_count, once built.
    std::vector<uint32_t> permutation_;
    // Distinct indices below index_count from which the permutation is built; k_no_permutation
    // where it is impossible, once it is built, or after building it failed.
    uint32_t permutation_after_;
    uint32_t distinct_queries_ = 0;
    uint32_t first_query_ = 0;  // the first distinct index, while distinct_queries_ is 1
    // Bit i set once index i has been answered; allocated at the second distinct index, zeroed
    // by calloc, so that the pages of a large count are not touched before they are needed.
    std::unique_ptr<uint64_t[], FreeMemory> seen_;
};

}  // namespace cs
