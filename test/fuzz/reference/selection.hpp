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
// Balances arrive in increments, indexed by validator index, so the test is
//   MAX_RANDOM_VALUE * increments[candidate] >= random_value * (max_effective_balance / increment)
// with the quotient truncated toward zero. Both sides are evaluated exactly, in 128 bits.
//
// Calls outside the routine's limits are refused: a seed that is not 32 bytes, a divisor of 0 or
// the one quotient that does not exist in 64 bits, an empty list when something is to be
// selected, and a candidate that has no entry in the increments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "reference/swap_or_not.hpp"

namespace fuzz::reference {

__extension__ typedef __int128 int128;

struct SelectionCase
{
    std::span<const uint8_t> seed;
    std::span<const uint32_t> active_indices;
    std::span<const uint16_t> effective_balance_increments;
    uint32_t count = 0;
    unsigned random_bytes = 1;  // 1 or 2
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
};

inline bool quotient_defined(int64_t dividend, int64_t divisor)
{
    return divisor != 0 && !(dividend == std::numeric_limits<int64_t>::min() && divisor == -1);
}

inline Selection select(const SelectionCase& c, uint64_t draw_limit)
{
    if (c.seed.size() != 32 ||
        !quotient_defined(c.max_effective_balance, c.effective_balance_increment)) {
        return {Outcome::Refused, {}};
    }
    if (c.count == 0) {
        return {Outcome::Selected, {}};
    }
    if (c.active_indices.empty()) {
        return {Outcome::Refused, {}};
    }
    const int64_t max_increments = c.max_effective_balance / c.effective_balance_increment;
    const int64_t max_random_value = c.random_bytes == 1 ? 255 : 65535;
    const uint64_t total = c.active_indices.size();
    const uint64_t draws_per_hash = c.random_bytes == 1 ? 32 : 16;

    // compute_shuffled_index is a pure function of the position; remembering its answers only
    // saves time on walks that pass the same position again.
    std::unordered_map<uint64_t, uint64_t> shuffled_of;
    // Likewise the hash of the current block of draws, which the draws of one block share.
    std::array<uint8_t, 32> random_hash{};
    uint64_t hashed_block = std::numeric_limits<uint64_t>::max();
    Selection out{Outcome::Selected, {}};
    for (uint64_t i = 0;; ++i) {
        if (i == draw_limit) {
            return {Outcome::DrawLimitReached, {}};
        }
        const uint64_t position = i % total;
        auto it = shuffled_of.find(position);
        if (it == shuffled_of.end()) {
            it = shuffled_of
                     .emplace(position, compute_shuffled_index(position, total, c.seed, c.rounds))
                     .first;
        }
        const uint32_t candidate_index = c.active_indices[it->second];
        if (candidate_index >= c.effective_balance_increments.size()) {
            return {Outcome::Refused, {}};
        }

        const uint64_t block = i / draws_per_hash;
        if (block != hashed_block) {
            std::vector<uint8_t> message(c.seed.begin(), c.seed.end());
            for (unsigned k = 0; k < 8; ++k) {
                message.push_back(static_cast<uint8_t>(block >> (8 * k)));
            }
            random_hash = hash(message);
            hashed_block = block;
        }
        int64_t random_value = 0;
        if (c.random_bytes == 1) {
            random_value = random_hash[i % 32];
        } else {
            const uint64_t offset = i % 16 * 2;
            random_value = random_hash[offset] | (random_hash[offset + 1] << 8);
        }

        const int64_t increments = c.effective_balance_increments[candidate_index];
        if (int128{increments} * max_random_value >= int128{random_value} * max_increments) {
            out.indices.push_back(candidate_index);
        }
        if (out.indices.size() == c.count) {
            return out;
        }
    }
}

// True when random_value * max_increments stays inside signed 64 bits for every random value,
// the range in which the system's result is defined to be the exact one.
inline bool acceptance_fits_in_64_bits(const SelectionCase& c)
{
    if (!quotient_defined(c.max_effective_balance, c.effective_balance_increment)) {
        return true;
    }
    const int128 max_increments = c.max_effective_balance / c.effective_balance_increment;
    const int128 magnitude = max_increments < 0 ? -max_increments : max_increments;
    const int128 max_random_value = c.random_bytes == 1 ? 255 : 65535;
    return magnitude * max_random_value <= std::numeric_limits<int64_t>::max();
}

}  // namespace fuzz::reference
