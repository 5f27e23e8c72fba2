// The checks of a selection and the choice of its walk.
#include "selection/balance_weighted.hpp"

#include <limits>
#include <string>
#include <utility>

#include "common/allocation.hpp"
#include "common/messages.hpp"
#include "selection/walks.hpp"
#include "shuffle/swap_or_not.hpp"

namespace cs::selection {
namespace {

// Expects what select_into has already ruled out: an empty active list and an empty selection.
// With both excluded, n and w.count are at least 1, as estimate_draws needs. The accepted indices
// go straight into the storage behind `result`, so callers look at the return value only for an
// error.
Result<Accepted> walk(const Walk& w,
                      Accepted result,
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
    // The 0.0 passed when no estimate was made cannot influence the plan: plan_walk looks at the
    // figure only under `automatic`, and there prefer_whole_list tests availability before
    // comparing it.
    const WalkPlan plan = plan_walk(options.strategy, expected, n, w.rounds, options);
    report.started_with = plan.start;

    // Handled before a CandidateSource exists, because with rounds 0 the candidates are read in
    // place. plan_walk returns `direct` for no other round count, so a shuffled order can't be
    // skipped here.
    if (plan.start == PositionStrategy::direct) {
        return walk_in_list_order(w, result, report);
    }
    CandidateSource source(w.seed, w.active, w.rounds);
    // Loading first makes every position known, so at() has no batch left to shuffle. A per-index
    // start leaves the source empty, and the first batch is shuffled when position 0 is asked for.
    if (plan.start == PositionStrategy::whole_list) {
        if (auto error = source.load_whole_list()) {
            return std::move(*error);
        }
    }
    return shuffled_walk(w, source, plan.switch_at_positions, result, report);
}

// Shared by the cap check and a failed allocation, so both report the same message.
AddonError storage_refused(uint64_t count)
{
    return AddonError::generic(messages::index_storage(count, messages::selected));
}

}  // namespace

// Takes the count in 64 bits so that a span's size reaches the cap check unnarrowed; select_into
// casts it to 32 bits only after this has passed.
std::optional<AddonError> selection_arguments_error(const SelectionParams& params, uint64_t count)
{
    if (params.seed.size() != k_seed_length) {
        return AddonError::generic(messages::seed_length);
    }
    if (params.effective_balance_increment == 0) {
        return AddonError::generic(messages::increment_zero);
    }
    // The one quotient of two int64_t values that doesn't fit: -2^63 / -1 is 2^63, one above the
    // maximum, and the division in select_into would be undefined.
    if (params.effective_balance_increment == -1 &&
        params.max_effective_balance == std::numeric_limits<int64_t>::min()) {
        return AddonError::generic(messages::max_increments_overflow);
    }
    // Positions and the list's length are held in 32 bits further down, so a longer list would be
    // truncated there.
    if (params.active_indices.size() > std::numeric_limits<uint32_t>::max()) {
        return AddonError::generic(messages::active_indices_u32);
    }
    // Above the cap the storage is refused without being asked for: under overcommit it would
    // be granted, and filling it would end the process on exhausted memory.
    if (count > k_max_selected_indices) {
        return storage_refused(count);
    }
    return std::nullopt;
}

std::optional<AddonError> select_into(const SelectionParams& params,
                                      std::span<uint32_t> selected,
                                      ByteCount byte_count,
                                      const WalkOptions& options,
                                      WalkReport* report) noexcept
{
    WalkReport local_report;
    WalkReport& out = report != nullptr ? *report : local_report;
    // Cleared before any check, so a refused call doesn't leave the figures of an earlier one in a
    // reused report.
    out = WalkReport{};
    const auto body = [&]() -> std::optional<AddonError> {
        if (auto refused = selection_arguments_error(params, selected.size())) {
            return refused;
        }
        // Tested after the arguments but before the list: selecting nothing from an empty list
        // succeeds, while a seed of the wrong length is still refused.
        if (selected.empty()) {
            return std::nullopt;
        }
        if (params.active_indices.empty()) {
            return AddonError::generic(messages::active_indices_empty);
        }
        // The division truncates towards zero: a maximum of 2048000000000 with an increment of
        // 1000000000 gives 2048. The cast of the size loses nothing, as the cap of 2^26 has been
        // applied.
        const Walk w{params.seed,
                     params.active_indices,
                     params.effective_balance_increments,
                     static_cast<uint32_t>(selected.size()),
                     byte_count,
                     params.max_effective_balance / params.effective_balance_increment,
                     params.rounds};
        Result<Accepted> walked = walk(w, Accepted(selected), options, out);
        if (!walked.ok()) {
            return std::move(walked).error();
        }
        return std::nullopt;
    };
    // Only memory exhaustion while the walk's caches grow can end the body early.
    return on_exhausted_memory(body, []() -> std::optional<AddonError> {
        return AddonError::generic(messages::selection_out_of_memory);
    });
}

Result<std::vector<uint32_t>> select_by_balance(const SelectionParams& params,
                                                uint32_t count,
                                                ByteCount byte_count,
                                                const WalkOptions& options,
                                                WalkReport* report) noexcept
{
    const auto body = [&]() -> Result<std::vector<uint32_t>> {
        // Checked here as well as in select_into, so that bad arguments are reported before
        // storage is tried for. The report is cleared on this path because select_into, which
        // otherwise does it, isn't reached.
        if (auto refused = selection_arguments_error(params, count)) {
            if (report != nullptr) {
                *report = WalkReport{};
            }
            return std::move(*refused);
        }
        std::vector<uint32_t> result;
        // The cap keeps this product at 2^28 bytes or less, so it can't wrap even where size_t has
        // 32 bits.
        if (!try_allocate(size_t{count} * sizeof(uint32_t), [&] { result.resize(count); })) {
            return storage_refused(count);
        }
        if (auto error = select_into(params, result, byte_count, options, report)) {
            return std::move(*error);
        }
        return result;
    };
    // Only exhausted memory while an error's reason is written can end the body early.
    return on_exhausted_memory(body, [] {
        return Result<std::vector<uint32_t>>(
            AddonError::generic(messages::selection_out_of_memory));
    });
}

}  // namespace cs::selection
