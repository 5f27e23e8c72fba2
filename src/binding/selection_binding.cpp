// computeProposerIndex(Electra) and computeSyncCommitteeIndices(Electra): balance-weighted
// selection on the JavaScript thread. Arguments are converted in position order and the first
// failure is thrown.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "common/messages.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {
namespace {

// The readers of the exports' arguments, named after them. Typed arrays are borrowed for the
// call (no reference; the seed alone is copied, on entry).
constexpr auto seed = borrowed_view<uint8_t>;
constexpr auto active_indices = borrowed_view<uint32_t>;
constexpr auto increments = borrowed_view<uint16_t>;  // effectiveBalanceIncrements
constexpr auto byte_count = to_byte_count;
constexpr auto committee_size = to_u32;     // syncCommitteeSize
constexpr auto max_balance = to_i64;        // maxEffectiveBalance
constexpr auto balance_increment = to_i64;  // effectiveBalanceIncrement
constexpr auto rounds = to_u32;

// The parameters of a selection from its converted arguments: the three arrays come first, the
// two balances and the round count last. The seed is read from its copy, taken on entry.
template <typename Values>
SelectionParams params_of(const Values& values, const SeedCopy& seed_copy)
{
    constexpr size_t n = std::tuple_size_v<Values>;
    return SelectionParams{
        .seed = seed_copy.bytes(),
        .active_indices = std::get<1>(values).elements(),
        .effective_balance_increments = std::get<2>(values).elements(),
        .max_effective_balance = std::get<n - 3>(values),
        .effective_balance_increment = std::get<n - 2>(values),
        .rounds = std::get<n - 1>(values),
    };
}

// A proposer: `selector(params, values)` gives the index.
template <typename Values, typename Selector>
Result<napi_value> propose(napi_env env, Result<Values> args, Selector selector)
{
    if (!args.ok()) {
        return std::move(args).error();
    }
    const Values& values = args.value();
    const SeedCopy seed_copy(std::get<0>(values).elements());
    Result<uint32_t> proposer = selector(params_of(values, seed_copy), values);
    if (!proposer.ok()) {
        return std::move(proposer).error();
    }
    return from_u32(env, proposer.value());
}

// A sync committee, selected straight into the storage of the returned array:
// `selector(params, values, storage)` fills it. Its size is the argument just before the two
// balances.
template <typename Values, typename Selector>
Result<napi_value> select_committee(napi_env env, Result<Values> args, Selector selector)
{
    if (!args.ok()) {
        return std::move(args).error();
    }
    const Values& values = args.value();
    const uint32_t size = std::get<std::tuple_size_v<Values> - 4>(values);
    const SeedCopy seed_copy(std::get<0>(values).elements());
    const SelectionParams params = params_of(values, seed_copy);
    if (auto refused = cs::check_sync_committee(params, size)) {
        return std::move(*refused);
    }
    Result<ResultStorage> storage = ResultStorage::create(env, size, messages::selected);
    if (!storage.ok()) {
        return std::move(storage).error();
    }
    if (auto error = selector(params, values, storage.value().elements())) {
        return std::move(*error);
    }
    return storage.value().to_array(env);
}

}  // namespace

napi_value compute_proposer_index_electra(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeProposerIndexElectra", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, max_balance,
                              balance_increment, rounds);
        return finish(env, propose(env, std::move(args),
                                   [](const SelectionParams& params, const auto& /*values*/) {
                                       return cs::compute_proposer_index_electra(params);
                                   }));
    });
}

napi_value compute_proposer_index(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeProposerIndex", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, byte_count, max_balance,
                              balance_increment, rounds);
        return finish(
            env,
            propose(env, std::move(args), [](const SelectionParams& params, const auto& values) {
                return cs::compute_proposer_index(params, std::get<3>(values));
            }));
    });
}

napi_value compute_sync_committee_indices_electra(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeSyncCommitteeIndicesElectra", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, committee_size,
                              max_balance, balance_increment, rounds);
        return finish(
            env,
            select_committee(
                env, std::move(args),
                [](const SelectionParams& params, const auto& /*values*/, std::span<uint32_t> out) {
                    return cs::compute_sync_committee_indices_electra_into(params, out);
                }));
    });
}

napi_value compute_sync_committee_indices(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeSyncCommitteeIndices", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, byte_count,
                              committee_size, max_balance, balance_increment, rounds);
        return finish(env, select_committee(env, std::move(args),
                                            [](const SelectionParams& params, const auto& values,
                                               std::span<uint32_t> out) {
                                                return cs::compute_sync_committee_indices_into(
                                                    params, std::get<3>(values), out);
                                            }));
    });
}

}  // namespace cs::binding
