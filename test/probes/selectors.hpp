// The selectors as the consensus specification names them, returning their indices in a list of
// their own, for the tests, benchmarks and fuzzers that compare them with the plain
// transcription. The addon selects into the storage of the returned array instead
// (compute_sync_committee_indices_into, selection/selectors.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include "common/addon_error.hpp"
#include "selection/balance_weighted.hpp"
#include "selection/selectors.hpp"

namespace cs {

// compute_sync_committee_indices_into for `count` indices, with the strategy chosen
// automatically, into a list of their own.
inline Result<std::vector<uint32_t>> compute_balance_weighted_indices(const SelectionParams& params,
                                                                      uint32_t count,
                                                                      ByteCount byte_count)
{
    return selection::select_by_balance(params, count, byte_count, selection::WalkOptions{});
}

inline Result<std::vector<uint32_t>> compute_sync_committee_indices(const SelectionParams& params,
                                                                    ByteCount byte_count,
                                                                    uint32_t sync_committee_size)
{
    return compute_balance_weighted_indices(params, sync_committee_size, byte_count);
}

// Two random bytes per draw.
inline Result<std::vector<uint32_t>> compute_sync_committee_indices_electra(
    const SelectionParams& params,
    uint32_t sync_committee_size)
{
    return compute_balance_weighted_indices(params, sync_committee_size, ByteCount::Two);
}

}  // namespace cs
