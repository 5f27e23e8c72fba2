// computeProposerIndex(Electra) and computeSyncCommitteeIndices(Electra): balance-weighted
// selection on the JavaScript thread. Typed arrays are borrowed for the call (no reference, no
// copy); arguments are converted in position order and the first failure is thrown.
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {
namespace {

// The readers of the exports' arguments, named after them.
constexpr auto seed = borrowed_view<uint8_t>;
constexpr auto active_indices = borrowed_view<uint32_t>;
constexpr auto increments = borrowed_view<uint16_t>;  // effectiveBalanceIncrements
constexpr auto byte_count = to_byte_count;
constexpr auto committee_size = to_u32;     // syncCommitteeSize
constexpr auto max_balance = to_i64;        // maxEffectiveBalance
constexpr auto balance_increment = to_i64;  // effectiveBalanceIncrement
constexpr auto rounds = to_u32;

Result<napi_value> to_js(napi_env env, uint32_t proposer)
{
    return from_u32(env, proposer);
}
Result<napi_value> to_js(napi_env env, std::vector<uint32_t> committee)
{
    return new_uint32_array(env, std::move(committee));
}

// Every export's arguments are the three arrays, the export's own arguments (byteCount,
// syncCommitteeSize, both or none), then the two balances and the round count.
template <typename Selector, typename Values, size_t... Own>
auto call_selector(Selector selector, const Values& values, std::index_sequence<Own...> /*own*/)
{
    constexpr size_t n = std::tuple_size_v<Values>;
    const SelectionParams params{
        .seed = std::get<0>(values).elements(),
        .active_indices = std::get<1>(values).elements(),
        .effective_balance_increments = std::get<2>(values).elements(),
        .max_effective_balance = std::get<n - 3>(values),
        .effective_balance_increment = std::get<n - 2>(values),
        .rounds = std::get<n - 1>(values),
    };
    return selector(params, std::get<3 + Own>(values)...);
}

// Calls `selector` with the converted arguments and converts its result.
template <typename Selector, typename... Values>
Result<napi_value> select(napi_env env, Result<std::tuple<Values...>> args, Selector selector)
{
    if (!args.ok()) {
        return std::move(args).error();
    }
    auto selected =
        call_selector(selector, args.value(), std::make_index_sequence<sizeof...(Values) - 6>{});
    if (!selected.ok()) {
        return std::move(selected).error();
    }
    return to_js(env, std::move(selected).value());
}

}  // namespace

napi_value compute_proposer_index_electra(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeProposerIndexElectra", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, max_balance,
                              balance_increment, rounds);
        return finish(env, select(env, std::move(args), cs::compute_proposer_index_electra));
    });
}

napi_value compute_proposer_index(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeProposerIndex", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, byte_count, max_balance,
                              balance_increment, rounds);
        return finish(env, select(env, std::move(args), cs::compute_proposer_index));
    });
}

napi_value compute_sync_committee_indices_electra(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeSyncCommitteeIndicesElectra", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, committee_size,
                              max_balance, balance_increment, rounds);
        return finish(env,
                      select(env, std::move(args), cs::compute_sync_committee_indices_electra));
    });
}

napi_value compute_sync_committee_indices(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: computeSyncCommitteeIndices", [&] {
        auto args = read_args(env, info, seed, active_indices, increments, byte_count,
                              committee_size, max_balance, balance_increment, rounds);
        return finish(env, select(env, std::move(args), cs::compute_sync_committee_indices));
    });
}

}  // namespace cs::binding
