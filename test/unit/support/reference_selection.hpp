// A deliberately plain transcription of the consensus specification's selection loops, to test
// the fast selectors against.
//
// compute_shuffled_index, compute_proposer_index (phase0 and Electra) and
// get_next_sync_committee_indices (Altair and Electra) as the specification writes them: one
// shuffled index per draw with no cache, one SHA-256 of seed || uint64(i // k) per draw, and the
// acceptance test in unbounded integers. The only generalisations are those of this library's
// interface: the round count (round r hashes the byte r mod 256), the byte count (1 for the
// phase0/Altair forms, 2 for Electra) and the balance parameters are arguments, and balances are
// given in increments, so the test reads
//     increments[c] * max_random_value >= max_increments * random_value
// with max_increments = max_effective_balance / effective_balance_increment, truncated.
//
// Everything hashes with sha256_portable, so the reference shares no digest code with the fast
// paths. Inputs outside the selection's limits give std::nullopt instead of a result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cs::reference {

// compute_shuffled_index(index, index_count, seed) with `rounds` rounds; needs
// index < index_count and a 32-byte seed.
uint32_t compute_shuffled_index(uint64_t index,
                                uint64_t index_count,
                                std::span<const uint8_t> seed,
                                uint32_t rounds);

struct Selection
{
    std::vector<uint32_t> indices;
    // The draw counter i of the last accepted draw (no value when nothing was selected).
    std::optional<uint64_t> last_draw;
};

// compute_proposer_index: the first accepted candidate, as a one-element Selection.
std::optional<Selection> compute_proposer_index(std::span<const uint8_t> seed,
                                                std::span<const uint32_t> active_indices,
                                                std::span<const uint16_t> increments,
                                                int byte_count,
                                                int64_t max_effective_balance,
                                                int64_t effective_balance_increment,
                                                uint32_t rounds);

// get_next_sync_committee_indices with `size` members.
std::optional<Selection> get_next_sync_committee_indices(std::span<const uint8_t> seed,
                                                         std::span<const uint32_t> active_indices,
                                                         std::span<const uint16_t> increments,
                                                         int byte_count,
                                                         uint32_t size,
                                                         int64_t max_effective_balance,
                                                         int64_t effective_balance_increment,
                                                         uint32_t rounds);

}  // namespace cs::reference
