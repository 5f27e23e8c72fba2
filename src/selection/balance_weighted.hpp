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
// N / k_whole_list_positions_per_draw.
//
// Why 256. A per-index position costs `rounds` cache look-ups in ComputeShuffledIndex and, while
// few positions share a 256-position window, nearly `rounds` fresh source digests; the unshuffle
// costs about rounds * N / 256 digests plus rounds * N exchanges. Measured with
// bench/core/selection_bench.cpp (selection_strategy; 90 rounds, portable SHA-256, hash-map
// ComputeShuffledIndex, scalar unshuffle), the two cost the same at about N / 45 distinct positions
// for N = 65 536, N / 80 for 250 000, N / 330 for 1 000 000 and N / 450 for 2 000 000, whatever
// the balances (all 32 or mixed 16..2048). The point drifts because a per-index position gets
// dearer as the list grows (about 35 us at 250 000, 50 to 65 us at one to two million, of which
// about 25 us are its 90 digests): the caches outgrow the CPU caches, while the unshuffle only
// grows linearly. 256 matches mainnet sizes (one million) and keeps the cost within about 1.5 times
// the better choice at 250 000 and at 2 000 000 (1.85 times at 65 536, where both take about
// 10 ms). An Electra sync committee (about 32 000 draws) takes the whole list up to about
// 8 million validators, an Electra proposer (about 64 draws) only below 16 384.
//
// The figures belong to the implementations named above. Re-run selection_strategy whenever
// either path changes speed, and move this constant to where the two curves meet at one to two
// million.
inline constexpr uint64_t k_whole_list_positions_per_draw = 256;

struct WalkOptions
{
    PositionStrategy strategy = PositionStrategy::automatic;
    // The switch point; see k_whole_list_positions_per_draw. Must be at least 1.
    uint64_t whole_list_positions_per_draw = k_whole_list_positions_per_draw;
};

// What a walk did, for tests and benchmarks.
struct WalkReport
{
    // The strategy the walk started with (never `automatic`).
    PositionStrategy started_with = PositionStrategy::per_index;
    // True when a per-index walk reached twice the switch point in distinct positions and went on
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

// True when one unshuffle of the whole list is expected to be cheaper than shuffling the
// positions the walk reaches one at a time.
bool prefer_whole_list(double expected_draws,
                       uint64_t index_count,
                       uint32_t rounds,
                       uint64_t whole_list_positions_per_draw) noexcept;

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
