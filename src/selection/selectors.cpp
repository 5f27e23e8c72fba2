#include "selection/selectors.hpp"

#include <utility>

#include "selection/balance_weighted.hpp"

namespace cs {
namespace {

Result<uint32_t> first_of(Result<std::vector<uint32_t>> selected)
{
    if (!selected.ok()) {
        return std::move(selected).error();
    }
    // A walk for one index returns only once it has accepted one.
    return selected.value().front();
}

}  // namespace

// The walk with the strategy chosen automatically.
Result<std::vector<uint32_t>> compute_balance_weighted_indices(const SelectionParams& params,
                                                               uint32_t count,
                                                               ByteCount byte_count)
{
    return selection::select_by_balance(params, count, byte_count, selection::WalkOptions{});
}

Result<uint32_t> compute_proposer_index(const SelectionParams& params, ByteCount byte_count)
{
    return first_of(compute_balance_weighted_indices(params, 1, byte_count));
}

Result<uint32_t> compute_proposer_index_electra(const SelectionParams& params)
{
    return first_of(compute_balance_weighted_indices(params, 1, ByteCount::Two));
}

Result<std::vector<uint32_t>> compute_sync_committee_indices(const SelectionParams& params,
                                                             ByteCount byte_count,
                                                             uint32_t sync_committee_size)
{
    return compute_balance_weighted_indices(params, sync_committee_size, byte_count);
}

Result<std::vector<uint32_t>> compute_sync_committee_indices_electra(const SelectionParams& params,
                                                                     uint32_t sync_committee_size)
{
    return compute_balance_weighted_indices(params, sync_committee_size, ByteCount::Two);
}

std::optional<AddonError> check_sync_committee(const SelectionParams& params,
                                               uint32_t sync_committee_size)
{
    return selection::selection_arguments_error(params, sync_committee_size);
}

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
