// computeProposerIndex(Electra) and computeSyncCommitteeIndices(Electra): balance-weighted
// selection on the JavaScript thread. Typed arrays are borrowed for the call (no reference, no
// copy); arguments are converted in position order and the first failure is thrown.
#include <utility>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {
namespace {

// The three typed arrays that every selection export takes first.
struct SelectionArrays
{
    TypedArrayView<uint8_t> seed;
    TypedArrayView<uint32_t> active_indices;
    TypedArrayView<uint16_t> effective_balance_increments;
};

template <size_t N>
Result<SelectionArrays> read_arrays(napi_env env, const CallArgs<N>& args)
{
    Result<TypedArrayView<uint8_t>> seed = borrowed_view<uint8_t>(env, args.argv[0]);
    if (!seed.ok()) {
        return std::move(seed).error();
    }
    Result<TypedArrayView<uint32_t>> active = borrowed_view<uint32_t>(env, args.argv[1]);
    if (!active.ok()) {
        return std::move(active).error();
    }
    Result<TypedArrayView<uint16_t>> increments = borrowed_view<uint16_t>(env, args.argv[2]);
    if (!increments.ok()) {
        return std::move(increments).error();
    }
    return SelectionArrays{std::move(seed).value(), std::move(active).value(),
                           std::move(increments).value()};
}

// The balance parameters and the round count that close every argument list.
struct SelectionTail
{
    int64_t max_effective_balance;
    int64_t effective_balance_increment;
    uint32_t rounds;
};

Result<SelectionTail> read_tail(napi_env env,
                                napi_value max_effective_balance,
                                napi_value effective_balance_increment,
                                napi_value rounds)
{
    Result<int64_t> max = to_i64(env, max_effective_balance);
    if (!max.ok()) {
        return std::move(max).error();
    }
    Result<int64_t> increment = to_i64(env, effective_balance_increment);
    if (!increment.ok()) {
        return std::move(increment).error();
    }
    Result<uint32_t> round_count = to_u32(env, rounds);
    if (!round_count.ok()) {
        return std::move(round_count).error();
    }
    return SelectionTail{max.value(), increment.value(), round_count.value()};
}

// (seed, activeIndices, effectiveBalanceIncrements, maxEffectiveBalance,
//  effectiveBalanceIncrement, rounds)
Result<napi_value> proposer_electra(napi_env env, napi_callback_info info)
{
    Result<CallArgs<6>> args = read_call_args<6>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& argv = args.value().argv;
    Result<SelectionArrays> arrays = read_arrays(env, args.value());
    if (!arrays.ok()) {
        return std::move(arrays).error();
    }
    Result<SelectionTail> tail = read_tail(env, argv[3], argv[4], argv[5]);
    if (!tail.ok()) {
        return std::move(tail).error();
    }
    const SelectionArrays& a = arrays.value();
    const SelectionTail& t = tail.value();
    Result<uint32_t> index = cs::compute_proposer_index_electra(
        a.seed.elements(), a.active_indices.elements(), a.effective_balance_increments.elements(),
        t.max_effective_balance, t.effective_balance_increment, t.rounds);
    if (!index.ok()) {
        return std::move(index).error();
    }
    return from_u32(env, index.value());
}

// (seed, activeIndices, effectiveBalanceIncrements, byteCount, maxEffectiveBalance,
//  effectiveBalanceIncrement, rounds)
Result<napi_value> proposer(napi_env env, napi_callback_info info)
{
    Result<CallArgs<7>> args = read_call_args<7>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& argv = args.value().argv;
    Result<SelectionArrays> arrays = read_arrays(env, args.value());
    if (!arrays.ok()) {
        return std::move(arrays).error();
    }
    Result<ByteCount> byte_count = to_byte_count(env, argv[3]);
    if (!byte_count.ok()) {
        return std::move(byte_count).error();
    }
    Result<SelectionTail> tail = read_tail(env, argv[4], argv[5], argv[6]);
    if (!tail.ok()) {
        return std::move(tail).error();
    }
    const SelectionArrays& a = arrays.value();
    const SelectionTail& t = tail.value();
    Result<uint32_t> index = cs::compute_proposer_index(
        a.seed.elements(), a.active_indices.elements(), a.effective_balance_increments.elements(),
        byte_count.value(), t.max_effective_balance, t.effective_balance_increment, t.rounds);
    if (!index.ok()) {
        return std::move(index).error();
    }
    return from_u32(env, index.value());
}

// (seed, activeIndices, effectiveBalanceIncrements, syncCommitteeSize, maxEffectiveBalance,
//  effectiveBalanceIncrement, rounds)
Result<napi_value> sync_committee_electra(napi_env env, napi_callback_info info)
{
    Result<CallArgs<7>> args = read_call_args<7>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& argv = args.value().argv;
    Result<SelectionArrays> arrays = read_arrays(env, args.value());
    if (!arrays.ok()) {
        return std::move(arrays).error();
    }
    Result<uint32_t> size = to_u32(env, argv[3]);
    if (!size.ok()) {
        return std::move(size).error();
    }
    Result<SelectionTail> tail = read_tail(env, argv[4], argv[5], argv[6]);
    if (!tail.ok()) {
        return std::move(tail).error();
    }
    const SelectionArrays& a = arrays.value();
    const SelectionTail& t = tail.value();
    Result<std::vector<uint32_t>> committee = cs::compute_sync_committee_indices_electra(
        a.seed.elements(), a.active_indices.elements(), a.effective_balance_increments.elements(),
        size.value(), t.max_effective_balance, t.effective_balance_increment, t.rounds);
    if (!committee.ok()) {
        return std::move(committee).error();
    }
    return new_uint32_array(env, std::move(committee).value());
}

// (seed, activeIndices, effectiveBalanceIncrements, byteCount, syncCommitteeSize,
//  maxEffectiveBalance, effectiveBalanceIncrement, rounds)
Result<napi_value> sync_committee(napi_env env, napi_callback_info info)
{
    Result<CallArgs<8>> args = read_call_args<8>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& argv = args.value().argv;
    Result<SelectionArrays> arrays = read_arrays(env, args.value());
    if (!arrays.ok()) {
        return std::move(arrays).error();
    }
    Result<ByteCount> byte_count = to_byte_count(env, argv[3]);
    if (!byte_count.ok()) {
        return std::move(byte_count).error();
    }
    Result<uint32_t> size = to_u32(env, argv[4]);
    if (!size.ok()) {
        return std::move(size).error();
    }
    Result<SelectionTail> tail = read_tail(env, argv[5], argv[6], argv[7]);
    if (!tail.ok()) {
        return std::move(tail).error();
    }
    const SelectionArrays& a = arrays.value();
    const SelectionTail& t = tail.value();
    Result<std::vector<uint32_t>> committee = cs::compute_sync_committee_indices(
        a.seed.elements(), a.active_indices.elements(), a.effective_balance_increments.elements(),
        byte_count.value(), size.value(), t.max_effective_balance, t.effective_balance_increment,
        t.rounds);
    if (!committee.ok()) {
        return std::move(committee).error();
    }
    return new_uint32_array(env, std::move(committee).value());
}

}  // namespace

napi_value compute_proposer_index_electra(napi_env env, napi_callback_info info) noexcept
{
    return guarded("consensus-shuffle: computeProposerIndexElectra",
                   [&] { return finish(env, proposer_electra(env, info)); });
}

napi_value compute_proposer_index(napi_env env, napi_callback_info info) noexcept
{
    return guarded("consensus-shuffle: computeProposerIndex",
                   [&] { return finish(env, proposer(env, info)); });
}

napi_value compute_sync_committee_indices_electra(napi_env env, napi_callback_info info) noexcept
{
    return guarded("consensus-shuffle: computeSyncCommitteeIndicesElectra",
                   [&] { return finish(env, sync_committee_electra(env, info)); });
}

napi_value compute_sync_committee_indices(napi_env env, napi_callback_info info) noexcept
{
    return guarded("consensus-shuffle: computeSyncCommitteeIndices",
                   [&] { return finish(env, sync_committee(env, info)); });
}

}  // namespace cs::binding
