// Balance-weighted selection as the consensus specification writes it, in one transcription of
// compute_proposer_index (phase0: one random byte per draw; Electra: two) and
// get_next_sync_committee_indices (Altair / Electra), with the number of indices to keep as a
// parameter (1 for a proposer):
//
//   i = 0
//   while len(selected) < count:
//       shuffled_index = compute_shuffled_index(i % total, total, seed)
//       candidate_index = indices[shuffled_index]
//       one byte:  random_value = hash(seed + uint_to_bytes(uint64(i // 32)))[i % 32]
//       two bytes: random_bytes = hash(seed + uint_to_bytes(uint64(i // 16)))
//                  random_value = bytes_to_uint64(random_bytes[i % 16 * 2 : i % 16 * 2 + 2])
//       if effective_balance * MAX_RANDOM_VALUE >= MAX_EFFECTIVE_BALANCE * random_value:
//           selected.append(candidate_index)
//       i += 1
//
// The generalisations are those of the library's interface: the round count (round r hashes the
// byte r mod 256), the byte count and the balance parameters are arguments, and balances arrive
// in increments, indexed by validator index, so the test is
//   MAX_RANDOM_VALUE * increments[candidate] >= random_value * (max_effective_balance / increment)
// with the quotient truncated toward zero. Both sides are evaluated exactly, in 128 bits.
//
// Calls outside the routine's limits are refused: a seed that is not 32 bytes, a divisor of 0 or
// the one quotient that does not exist in 64 bits, an empty list when something is to be
// selected, and a candidate that has no entry in the increments.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace reference {

struct SelectionCase
{
    std::span<const uint8_t> seed;
    std::span<const uint32_t> active_indices;
    std::span<const uint16_t> effective_balance_increments;
    uint32_t count = 0;
    int byte_count = 1;  // random bytes per draw: 1 or 2
    int64_t max_effective_balance = 0;
    int64_t effective_balance_increment = 0;
    uint32_t rounds = 0;
};

enum class Outcome
{
    Selected,
    Refused,
    DrawLimitReached,  // the walk needs more draws than the caller allowed
};

struct Selection
{
    Outcome outcome = Outcome::Refused;
    std::vector<uint32_t> indices;
    // The draw counter i of the last accepted draw (no value when nothing was selected).
    std::optional<uint64_t> last_draw;
};

// The loop above, stopping with DrawLimitReached once draw_limit draws were made without
// selecting `count` indices.
Selection compute_balance_weighted_selection(
    const SelectionCase& c,
    uint64_t draw_limit = std::numeric_limits<uint64_t>::max());

// compute_proposer_index: the first accepted candidate, as a one-element Selection; no value when
// refused.
std::optional<Selection> compute_proposer_index(std::span<const uint8_t> seed,
                                                std::span<const uint32_t> active_indices,
                                                std::span<const uint16_t> increments,
                                                int byte_count,
                                                int64_t max_effective_balance,
                                                int64_t effective_balance_increment,
                                                uint32_t rounds);

// get_next_sync_committee_indices with `size` members; no value when refused.
std::optional<Selection> get_next_sync_committee_indices(std::span<const uint8_t> seed,
                                                         std::span<const uint32_t> active_indices,
                                                         std::span<const uint16_t> increments,
                                                         int byte_count,
                                                         uint32_t size,
                                                         int64_t max_effective_balance,
                                                         int64_t effective_balance_increment,
                                                         uint32_t rounds);

// True when dividend / divisor exists in int64_t.
bool quotient_defined(int64_t dividend, int64_t divisor);

// True when random_value * max_increments stays inside signed 64 bits for every random value:
// the range in which cs::compute_balance_weighted_indices (and the selectors built on it) is
// defined to give exactly this loop's result.
bool acceptance_fits_in_64_bits(const SelectionCase& c);

}  // namespace reference
