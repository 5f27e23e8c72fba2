// The checks of a selection and the choice of its walk.
#include "selection/balance_weighted.hpp"

#include <limits>
#include <string>
#include <utility>

#include "common/allocation.hpp"
#include "selection/walks.hpp"
#include "shuffle/swap_or_not.hpp"

namespace cs::selection {
namespace {

Result<std::vector<uint32_t>> walk(const Walk& w,
                                   std::vector<uint32_t> result,
                                   const WalkOptions& options,
                                   WalkReport& report)
{
    const uint64_t n = w.active.size();
    // The estimate reads a sample of the list; only the automatic choice between per_index and
    // whole_list needs it.
    const double expected =
        options.strategy == PositionStrategy::automatic && whole_list_available(n, w.rounds)
            ? estimate_draws(w.active, w.increments, w.count, w.byte_count, w.max_increments)
            : 0.0;
    const WalkPlan plan = plan_walk(options.strategy, expected, n, w.rounds, options);
    report.started_with = plan.start;

    if (plan.start == PositionStrategy::direct) {
        return walk_in_list_order(w, std::move(result), report);
    }
    CandidateSource source(w.seed, w.active, w.rounds);
    if (plan.start == PositionStrategy::whole_list) {
        if (auto error = source.load_whole_list()) {
            return std::move(*error);
        }
    }
    return shuffled_walk(w, source, plan.switch_at_positions, std::move(result), report);
}

}  // namespace

Result<std::vector<uint32_t>> select_by_balance(const SelectionParams& params,
                                                uint32_t count,
                                                ByteCount byte_count,
                                                const WalkOptions& options,
                                                WalkReport* report) noexcept
{
    // Named copies rather than a structured binding: clang 14 cannot capture bindings in the
    // lambda below.
    const std::span<const uint8_t> seed = params.seed;
    const std::span<const uint32_t> active_indices = params.active_indices;
    const std::span<const uint16_t> effective_balance_increments =
        params.effective_balance_increments;
    const int64_t max_effective_balance = params.max_effective_balance;
    const int64_t effective_balance_increment = params.effective_balance_increment;
    const uint32_t rounds = params.rounds;
    WalkReport local_report;
    WalkReport& out = report != nullptr ? *report : local_report;
    out = WalkReport{};
    const auto body = [&]() -> Result<std::vector<uint32_t>> {
        if (seed.size() != k_seed_length) {
            return AddonError::generic("Shuffling seed must be 32 bytes long");
        }
        if (effective_balance_increment == 0) {
            return AddonError::generic("Effective balance increment must not be 0");
        }
        if (effective_balance_increment == -1 &&
            max_effective_balance == std::numeric_limits<int64_t>::min()) {
            return AddonError::generic(
                "Max effective balance divided by effective balance increment overflows i64");
        }
        if (active_indices.size() > std::numeric_limits<uint32_t>::max()) {
            return AddonError::generic("ActiveIndices must fit in a u32");
        }
        const auto storage_refused = [count] {
            return AddonError::generic("Cannot reserve storage for " + std::to_string(count) +
                                       " selected indices");
        };
        // Above the cap the reservation is refused without being tried: under overcommit it
        // would succeed, and filling it would end the process on exhausted memory.
        if (count > k_max_selected_indices) {
            return storage_refused();
        }
        std::vector<uint32_t> result;
        if (!try_allocate(size_t{count} * sizeof(uint32_t), [&] { result.reserve(count); })) {
            return storage_refused();
        }
        if (count == 0) {
            return result;
        }
        if (active_indices.empty()) {
            return AddonError::generic("ActiveIndices must not be empty when selecting indices");
        }
        const Walk w{seed,  active_indices, effective_balance_increments,
                     count, byte_count,     max_effective_balance / effective_balance_increment,
                     rounds};
        return walk(w, std::move(result), options, out);
    };
    // Only memory exhaustion while the walk's caches grow can end the body early.
    return on_exhausted_memory(body, [] {
        return Result<std::vector<uint32_t>>(
            AddonError::generic("Out of memory during balance-weighted selection"));
    });
}

}  // namespace cs::selection
