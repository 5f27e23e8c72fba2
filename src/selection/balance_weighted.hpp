// The balance-weighted walk behind every selector, with the knobs that tests and benchmarks turn.
//
// The walk visits pre-shuffle positions p = i mod N for draws i = 0, 1, 2, ..., takes the
// candidate active_indices[s(p)], where s is the forward swap-or-not permutation (the consensus
// specification's compute_shuffled_index), and keeps it when its effective balance wins against
// the draw's random value. Two ways of obtaining the candidates give identical results:
//
//   per_index   ComputeShuffledIndex for each position the walk reaches, memoised, so that a walk
//               that goes round the list more than once shuffles every position once. Its cost
//               grows with the number of distinct positions reached.
//   whole_list  one unshuffle of a copy of the active list (inner_shuffle_list with forwards false
//               gives out[p] = active_indices[s(p)] for every p at once). Its cost is that of one
//               whole-list shuffle, whatever the length of the walk. Only for rounds 1 to 255,
//               the range inner_shuffle_list accepts.
//
// `automatic` chooses by the expected number of draws; see prefer_whole_list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/addon_error.hpp"
#include "selection/selectors.hpp"

namespace cs::selection {

enum class PositionStrategy : uint8_t
{
    automatic,
    per_index,
    whole_list,
};

// The switch point: the walk unshuffles the whole list once the expected number of draws reaches
// whole_list_threshold(N) = max(N / k_whole_list_positions_per_draw, k_whole_list_min_draws).
//
// Why there. A per-index position costs `rounds` cache look-ups in ComputeShuffledIndex and, while
// few positions share a 256-position window, nearly `rounds` fresh source digests; the unshuffle
// costs about rounds * N / 256 digests plus rounds * N exchanges. Measured with
// bench/core/selection_bench.cpp (selection_strategy; 90 rounds, portable SHA-256, hash-map
// ComputeShuffledIndex, scalar unshuffle; four runs on a shared machine whose load moved single
// rows by up to a factor 1.5), the two cost the same at about 150 to 250 distinct positions for
// N = 4096, 700 for 16 384, 1100 to 1500 for 65 536, 1800 to 3300 for 250 000, 2200 to 4500 for
// 1 000 000 and 2900 to 4400 for 2 000 000, whatever the balances (all 32 or mixed 16..2048).
// So the point is not a fixed fraction of N: a per-index position gets dearer as the list grows
// (about 30 us at 65 536, 35 us at 250 000, 45 to 65 us at one to two million, of which about
// 25 us are its 90 digests) because the caches outgrow the CPU caches, and on small lists many
// positions share each window's digests. The fraction N / 384 sits inside the measured range at
// one and two million; the floor of 512 draws keeps short walks (every proposer, with about 64
// draws under Electra) per index on lists up to about 200 000, where the fraction alone would
// unshuffle too early. Near the switch the worse choice costs at most about 1.3 to 1.5 times the
// better one at one and two million, up to 1.7 times at 65 536 and 250 000 and 2.1 times at 4096
// (where both take about a millisecond). An Electra sync committee (about 32 000 draws) takes the
// whole list up to about 12 million validators.
//
// The figures belong to the implementations named above. Re-run selection_strategy whenever
// either path changes speed, and move the two constants to where the curves meet.
inline constexpr uint64_t k_whole_list_positions_per_draw = 384;
inline constexpr uint64_t k_whole_list_min_draws = 512;

struct WalkOptions
{
    PositionStrategy strategy = PositionStrategy::automatic;
    // The switch point; see k_whole_list_positions_per_draw (at least 1) and
    // k_whole_list_min_draws.
    uint64_t whole_list_positions_per_draw = k_whole_list_positions_per_draw;
    uint64_t whole_list_min_draws = k_whole_list_min_draws;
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

// True when one unshuffle of the whole list is expected to be cheaper than shuffling the
// positions the walk reaches one at a time: the expected draws reach whole_list_threshold, and
// the unshuffle is available (rounds 1 to 255, at least 2 indices).
bool prefer_whole_list(double expected_draws,
                       uint64_t index_count,
                       uint32_t rounds,
                       const WalkOptions& options) noexcept;

// The acceptance test max_random_value * increment >= r * max_increments, evaluated as the
// comparison of unbounded integers. lhs = max_random_value * increment (never negative, below
// 2^32). accepts() uses 128-bit arithmetic where the compiler has it; accepts_portable() is the
// division form for compilers without it, and the two are tested against each other.
bool accepts(int64_t lhs, uint32_t r, int64_t max_increments) noexcept;
bool accepts_portable(int64_t lhs, uint32_t r, int64_t max_increments) noexcept;

// compute_balance_weighted_indices with a chosen strategy, reporting what the walk did.
Result<std::vector<uint32_t>> select_by_balance(
    std::span<const uint8_t> seed,
    std::span<const uint32_t> active_indices,
    std::span<const uint16_t> effective_balance_increments,
    uint32_t count,
    ByteCount byte_count,
    int64_t max_effective_balance,
    int64_t effective_balance_increment,
    uint32_t rounds,
    const WalkOptions& options,
    WalkReport* report = nullptr) noexcept;

}  // namespace cs::selection
