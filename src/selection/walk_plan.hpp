// How the balance-weighted walk behind every selector obtains its candidates, and the plan that
// chooses among the ways.
//
// The walk visits pre-shuffle positions p = i mod N for draws i = 0, 1, 2, ..., takes the
// candidate active_indices[s(p)], where s is the forward swap-or-not permutation (the consensus
// specification's compute_shuffled_index), and keeps it when its effective balance wins against
// the draw's random value. Two ways of obtaining the candidates give identical results:
//
//   per_index   the positions the walk reaches, shuffled a batch at a time by ShuffledIndexBatch
//               (the lanes of a batch go through the rounds together, each round's source
//               digests computed side by side, nothing cached) and memoised in walk order, so
//               that a walk that goes round the list more than once shuffles every position once.
//               Its cost grows with the number of distinct positions reached: `rounds` digests
//               each.
//   whole_list  one unshuffle of a copy of the active list (inner_shuffle_list with forwards false
//               gives out[p] = active_indices[s(p)] for every p at once). Its cost is that of one
//               whole-list shuffle, whatever the length of the walk. Only for rounds 1 to 255,
//               the range inner_shuffle_list accepts, and lists of at most 2^31 entries (see
//               k_whole_list_max_indices).
//   direct      rounds 0, where s is the identity: the candidate at position p is
//               active_indices[p], read in place (no batch, no memo). The Gloas
//               payload-timeliness committee (compute_ptc, shuffle_indices false) is such a walk.
//
// `automatic` takes `direct` at rounds 0 and otherwise chooses by the expected number of draws;
// plan_walk makes every choice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "selection/selectors.hpp"

namespace cs::selection {

enum class PositionStrategy : uint8_t
{
    automatic,
    per_index,
    whole_list,
    direct,
};

// The switch point: the walk unshuffles the whole list once the expected number of draws reaches
// whole_list_threshold(N) = max(N / k_whole_list_positions_per_draw, k_whole_list_min_draws).
// A per-index position costs `rounds` digests whatever N, the unshuffle a fixed amount per index,
// so the two meet at a fixed fraction of N. Measured with selection_strategy in
// bench/core/selection_bench.cpp, which keeps the figures and when to measure again.
inline constexpr uint64_t k_whole_list_positions_per_draw = 200;
inline constexpr uint64_t k_whole_list_min_draws = 8;

// The longest list the unshuffle serves. compute_shuffled_index's arithmetic, which the per-index
// path follows, forms n - index + pivot in 32 bits; that sum wraps once n exceeds 2^31, while the
// unshuffle computes every flip exactly. The two orders differ there, and the selection is the
// one of the single-index arithmetic, so longer lists are always walked per index.
inline constexpr uint64_t k_whole_list_max_indices = uint64_t{1} << 31;

struct WalkOptions
{
    PositionStrategy strategy = PositionStrategy::automatic;
    // The switch point; see k_whole_list_positions_per_draw (at least 1) and
    // k_whole_list_min_draws.
    uint64_t whole_list_positions_per_draw = k_whole_list_positions_per_draw;
    uint64_t whole_list_min_draws = k_whole_list_min_draws;
};

// How a walk obtains its candidates.
struct WalkPlan
{
    // Never `automatic`.
    PositionStrategy start = PositionStrategy::per_index;
    // For a per-index start under `automatic`: the number of distinct positions from which the
    // walk goes on with the whole list, twice whole_list_threshold. Empty when it never switches.
    std::optional<uint64_t> switch_at_positions;
};

// What a walk did, for tests and benchmarks.
struct WalkReport
{
    // The strategy the walk started with (never `automatic`).
    PositionStrategy started_with = PositionStrategy::per_index;
    // True when a per-index walk reached twice the threshold in distinct positions and went on
    // with the whole list (only under `automatic`). The factor two keeps walks whose estimate was
    // close from switching; a badly misjudged walk costs at most about three times the better
    // choice.
    bool switched_to_whole_list = false;
    // Draws made: the draw counter of the last accepted draw plus one; 0 when nothing was drawn.
    uint64_t draws = 0;
};

// The expected number of draws until `count` candidates are accepted, estimated from the
// acceptance probabilities of up to 256 candidates spread evenly over active_indices. Candidates
// without an entry in effective_balance_increments are left out of the estimate. Needs
// count >= 1 and a non-empty active_indices.
double estimate_draws(std::span<const uint32_t> active_indices,
                      std::span<const uint16_t> effective_balance_increments,
                      uint32_t count,
                      ByteCount byte_count,
                      int64_t max_increments) noexcept;

// The expected number of draws from which a walk over index_count positions unshuffles the whole
// list: max(index_count / whole_list_positions_per_draw, whole_list_min_draws).
uint64_t whole_list_threshold(uint64_t index_count, const WalkOptions& options) noexcept;

// True when the unshuffle may serve a walk: rounds 1 to 255 and 2 to k_whole_list_max_indices
// indices.
bool whole_list_available(uint64_t index_count, uint32_t rounds) noexcept;

// True when one unshuffle of the whole list is expected to be cheaper than shuffling the
// positions the walk reaches one at a time: the expected draws reach whole_list_threshold, and
// the unshuffle is available.
bool prefer_whole_list(double expected_draws,
                       uint64_t index_count,
                       uint32_t rounds,
                       const WalkOptions& options) noexcept;

// The strategy of a walk over index_count positions, and whether it may switch mid-walk:
//   - rounds 0 under `automatic` (or `direct`): `direct`;
//   - `automatic` otherwise: `whole_list` when prefer_whole_list, else `per_index`, switching at
//     twice whole_list_threshold when the unshuffle is available;
//   - a forced `per_index` stays per index; a forced `whole_list` or `direct` where it is not
//     available goes per index, without a switch.
// expected_draws is read only under `automatic` when whole_list_available; callers may pass
// anything (estimate_draws costs a sample of the list) in the other cases.
WalkPlan plan_walk(PositionStrategy requested,
                   double expected_draws,
                   uint64_t index_count,
                   uint32_t rounds,
                   const WalkOptions& options) noexcept;

}  // namespace cs::selection
