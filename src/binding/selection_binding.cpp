// computeProposerIndex(Electra) and computeSyncCommitteeIndices(Electra): balance-weighted
// selection on the JavaScript thread. Arguments are converted in position order and the first
// failure is thrown.
#include <cstdint>
#include <span>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "binding/export_tables.hpp"
#include "binding/integers.hpp"
#include "binding/result_storage.hpp"
#include "binding/typed_array_view.hpp"
#include "common/messages.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {
namespace {

// The readers of the exports' arguments, named after them. Typed arrays are borrowed for the
// call (no reference; the seed alone is copied, on entry).
constexpr auto seed = borrowed_view<uint8_t>;
// The template argument fixes the accepted array type: a Uint8Array or Int32Array here fails with
// element_kind_error.
constexpr auto active_indices = borrowed_view<uint32_t>;
constexpr auto increments = borrowed_view<uint16_t>;  // effectiveBalanceIncrements
constexpr auto byte_count = to_byte_count;
// Being read modulo 2^32, an argument of -1 arrives as 4294967295, and it is up to
// check_sync_committee to judge the size.
constexpr auto committee_size = to_u32;     // syncCommitteeSize
constexpr auto max_balance = to_i64;        // maxEffectiveBalance
constexpr auto balance_increment = to_i64;  // effectiveBalanceIncrement
constexpr auto rounds = to_u32;

// The parameters of a selection. The seed is read from its copy, taken on entry.
SelectionParams params_of(const SeedCopy& seed_copy,
                          const TypedArrayView<uint32_t>& active,
                          const TypedArrayView<uint16_t>& balances,
                          int64_t max_effective_balance,
                          int64_t effective_balance_increment,
                          uint32_t round_count)
{
    // The three spans point into the seed copy and the views and own nothing, so both must stay
    // alive for as long as the parameters are used. The callers keep them as locals of the same
    // function.
    return SelectionParams{
        .seed = seed_copy.bytes(),
        .active_indices = active.elements(),
        .effective_balance_increments = balances.elements(),
        .max_effective_balance = max_effective_balance,
        .effective_balance_increment = effective_balance_increment,
        .rounds = round_count,
    };
}

Result<napi_value> proposer_value(napi_env env, const Result<uint32_t>& proposer)
{
    if (!proposer.ok()) {
        return proposer.error();
    }
    return from_u32(env, proposer.value());
}

// A sync committee of `size`, selected straight into the storage of the returned array by
// `fill(storage)`.
template <typename Fill>
Result<napi_value> committee_value(napi_env env,
                                   const SelectionParams& params,
                                   uint32_t size,
                                   Fill fill)
{
    // Checked before any storage is requested, so a refused size costs no allocation.
    if (auto refused = cs::check_sync_committee(params, size)) {
        return std::move(*refused);
    }
    // The elements start uninitialised, so `fill` has to write all `size` of them whenever it
    // reports success.
    Result<ResultStorage> storage = ResultStorage::create(env, size, messages::selected);
    if (!storage.ok()) {
        return std::move(storage).error();
    }
    // On failure the storage is dropped here, and JavaScript never sees a partly written array.
    if (auto error = fill(storage.value().elements())) {
        return std::move(*error);
    }
    return storage.value().to_array(env);
}

Result<napi_value> proposer_index_electra(napi_env env, napi_callback_info info)
{
    // The order of the readers is the order of the JavaScript arguments, and the names unpacked
    // below must follow it too. max_balance and balance_increment have the same type, so swapping
    // them would compile without a warning.
    auto args = read_args(env, info, seed, active_indices, increments, max_balance,
                          balance_increment, rounds);
    if (!args.ok()) {
        return std::move(args).error();
    }
    // These names refer to the tuple inside `args`, which therefore has to outlive the computation
    // along with its views.
    const auto& [seed_view, active, balances, max, increment, round_count] = args.value();
    // Copied only after every argument has converted; from here on the seed is read from the copy
    // and no longer from the view.
    const SeedCopy seed_copy(seed_view.elements());
    return proposer_value(env, cs::compute_proposer_index_electra(params_of(
                                   seed_copy, active, balances, max, increment, round_count)));
}

Result<napi_value> proposer_index(napi_env env, napi_callback_info info)
{
    // Here byte_count is the fourth argument, which moves the last three one place along compared
    // with the Electra form.
    auto args = read_args(env, info, seed, active_indices, increments, byte_count, max_balance,
                          balance_increment, rounds);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& [seed_view, active, balances, bytes, max, increment, round_count] = args.value();
    const SeedCopy seed_copy(seed_view.elements());
    // The byte count travels beside the parameters because SelectionParams has no field for it.
    return proposer_value(
        env, cs::compute_proposer_index(
                 params_of(seed_copy, active, balances, max, increment, round_count), bytes));
}

Result<napi_value> sync_committee_indices_electra(napi_env env, napi_callback_info info)
{
    // committee_size takes the fourth place. It and `rounds` are both uint32_t, so the compiler
    // would not notice if they were exchanged.
    auto args = read_args(env, info, seed, active_indices, increments, committee_size, max_balance,
                          balance_increment, rounds);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& [seed_view, active, balances, size, max, increment, round_count] = args.value();
    const SeedCopy seed_copy(seed_view.elements());
    const SelectionParams params =
        params_of(seed_copy, active, balances, max, increment, round_count);
    // The size is not passed on: the selector learns it from the length of `out`, which was
    // created with `size` elements. Capturing `params` by reference is sound because
    // committee_value calls the lambda before it returns.
    return committee_value(env, params, size, [&params](std::span<uint32_t> out) {
        return cs::compute_sync_committee_indices_electra_into(params, out);
    });
}

Result<napi_value> sync_committee_indices(napi_env env, napi_callback_info info)
{
    // The longest list, with eight readers: byte_count comes fourth and committee_size fifth,
    // ahead of the two balances and the rounds.
    auto args = read_args(env, info, seed, active_indices, increments, byte_count, committee_size,
                          max_balance, balance_increment, rounds);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& [seed_view, active, balances, bytes, size, max, increment, round_count] =
        args.value();
    const SeedCopy seed_copy(seed_view.elements());
    const SelectionParams params =
        params_of(seed_copy, active, balances, max, increment, round_count);
    // `bytes` is a structured binding, which some compilers do not let a lambda capture; an
    // ordinary local can be captured everywhere.
    const ByteCount byte_count_value = bytes;
    return committee_value(env, params, size, [&params, byte_count_value](std::span<uint32_t> out) {
        return cs::compute_sync_committee_indices_into(params, byte_count_value, out);
    });
}

constexpr ExportEntry k_rows[] = {
    function_export<"computeProposerIndexElectra", proposer_index_electra>(),
    function_export<"computeProposerIndex", proposer_index>(),
    function_export<"computeSyncCommitteeIndicesElectra", sync_committee_indices_electra>(),
    function_export<"computeSyncCommitteeIndices", sync_committee_indices>(),
};

}  // namespace

const std::span<const ExportEntry> k_selection_exports = k_rows;

}  // namespace cs::binding
