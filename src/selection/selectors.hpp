// Balance-weighted selection of validator indices: block proposers and sync committees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/addon_error.hpp"

namespace cs {

// Random bytes per selection draw.
enum class ByteCount : uint8_t
{
    One = 1,
    Two = 2,
};

// The largest number of indices one selection selects: 2^26, 256 MiB of result. Far above any
// committee of the consensus specification (512), and within every host's buffer limit. A larger
// count is refused as storage that cannot be had (messages::index_storage) before anything is
// reserved.
inline constexpr uint32_t k_max_selected_indices = uint32_t{1} << 26;

// What every selection reads: the seed, the candidates and their balances, and the shuffle's
// round count. The spans are read during the call only.
struct SelectionParams
{
    std::span<const uint8_t> seed;
    std::span<const uint32_t> active_indices;
    // Effective balances in increments, looked up by validator index.
    std::span<const uint16_t> effective_balance_increments;
    int64_t max_effective_balance = 0;
    int64_t effective_balance_increment = 0;
    uint32_t rounds = 0;
};

Result<uint32_t> compute_proposer_index(const SelectionParams& params, ByteCount byte_count);

// Two random bytes per draw.
Result<uint32_t> compute_proposer_index_electra(const SelectionParams& params);

// The refusals of a sync committee of `sync_committee_size` members that come before its storage
// is reserved, in the order the selectors below report them: the seed's length, the divisor, the
// list's length, and sizes above k_max_selected_indices.
std::optional<AddonError> check_sync_committee(const SelectionParams& params,
                                               uint32_t sync_committee_size);

// Walks active_indices in swap-or-not shuffled order and keeps each candidate with probability
// proportional to its effective balance, until committee.size() indices are kept, and writes
// them into `committee` in acceptance order.
std::optional<AddonError> compute_sync_committee_indices_into(const SelectionParams& params,
                                                              ByteCount byte_count,
                                                              std::span<uint32_t> committee);

// Two random bytes per draw.
std::optional<AddonError> compute_sync_committee_indices_electra_into(
    const SelectionParams& params,
    std::span<uint32_t> committee);

}  // namespace cs
