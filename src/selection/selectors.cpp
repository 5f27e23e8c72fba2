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

Result<std::vector<uint32_t>> compute_balance_weighted_indices(
    std::span<const uint8_t> seed,
    std::span<const uint32_t> active_indices,
    std::span<const uint16_t> effective_balance_increments,
    uint32_t count,
    ByteCount byte_count,
    int64_t max_effective_balance,
    int64_t effective_balance_increment,
    uint32_t rounds)
{
    return selection::select_by_balance(
        seed, active_indices, effective_balance_increments, count, byte_count,
        max_effective_balance, effective_balance_increment, rounds, selection::WalkOptions{});
}

Result<uint32_t> compute_proposer_index(std::span<const uint8_t> seed,
                                        std::span<const uint32_t> active_indices,
                                        std::span<const uint16_t> effective_balance_increments,
                                        ByteCount byte_count,
                                        int64_t max_effective_balance,
                                        int64_t effective_balance_increment,
                                        uint32_t rounds)
{
    return first_of(compute_balance_weighted_indices(
        seed, active_indices, effective_balance_increments, 1, byte_count, max_effective_balance,
        effective_balance_increment, rounds));
}

Result<uint32_t> compute_proposer_index_electra(
    std::span<const uint8_t> seed,
    std::span<const uint32_t> active_indices,
    std::span<const uint16_t> effective_balance_increments,
    int64_t max_effective_balance,
    int64_t effective_balance_increment,
    uint32_t rounds)
{
    return compute_proposer_index(seed, active_indices, effective_balance_increments,
                                  ByteCount::Two, max_effective_balance,
                                  effective_balance_increment, rounds);
}

Result<std::vector<uint32_t>> compute_sync_committee_indices(
    std::span<const uint8_t> seed,
    std::span<const uint32_t> active_indices,
    std::span<const uint16_t> effective_balance_increments,
    ByteCount byte_count,
    uint32_t sync_committee_size,
    int64_t max_effective_balance,
    int64_t effective_balance_increment,
    uint32_t rounds)
{
    return compute_balance_weighted_indices(seed, active_indices, effective_balance_increments,
                                            sync_committee_size, byte_count, max_effective_balance,
                                            effective_balance_increment, rounds);
}

Result<std::vector<uint32_t>> compute_sync_committee_indices_electra(
    std::span<const uint8_t> seed,
    std::span<const uint32_t> active_indices,
    std::span<const uint16_t> effective_balance_increments,
    uint32_t sync_committee_size,
    int64_t max_effective_balance,
    int64_t effective_balance_increment,
    uint32_t rounds)
{
    return compute_sync_committee_indices(
        seed, active_indices, effective_balance_increments, ByteCount::Two, sync_committee_size,
        max_effective_balance, effective_balance_increment, rounds);
}

}  // namespace cs
