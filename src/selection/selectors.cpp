#include "selection/selectors.hpp"

#include <span>
#include <utility>

#include "selection/balance_weighted.hpp"

namespace cs {

// The walk for one index, which returns only once it has accepted one, selected into a local.
Result<uint32_t> compute_proposer_index(const SelectionParams& params, ByteCount byte_count)
{
    // This 0 doesn't reach a caller as a result: a failure takes the branch below, and a success
    // has overwritten it. The span of one element also means that an empty active list is an error
    // here, not an empty success.
    uint32_t proposer = 0;
    if (auto error = selection::select_into(params, std::span(&proposer, 1), byte_count,
                                            selection::WalkOptions{})) {
        return std::move(*error);
    }
    return proposer;
}

Result<uint32_t> compute_proposer_index_electra(const SelectionParams& params)
{
    return compute_proposer_index(params, ByteCount::Two);
}

// Passing this check doesn't promise a committee: an empty active list is refused only by
// select_into, and only when the size is not zero.
std::optional<AddonError> check_sync_committee(const SelectionParams& params,
                                               uint32_t sync_committee_size)
{
    return selection::selection_arguments_error(params, sync_committee_size);
}

// The length of `committee` is the number of indices selected, so the caller must size it
// beforehand.
std::optional<AddonError> compute_sync_committee_indices_into(const SelectionParams& params,
                                                              ByteCount byte_count,
                                                              std::span<uint32_t> committee)
{
    return selection::select_into(params, committee, byte_count, selection::WalkOptions{});
}

std::optional<AddonError> compute_sync_committee_indices_electra_into(const SelectionParams& params,
                                                                      std::span<uint32_t> committee)
{
    return compute_sync_committee_indices_into(params, ByteCount::Two, committee);
}

}  // namespace cs
