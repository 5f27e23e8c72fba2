// shuffleList and unshuffleList: the whole-list shuffle on the JavaScript thread.
#include <utility>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::binding {
namespace {

// Arguments: the index list (Uint32Array), the seed (Uint8Array), the rounds (number, i32).
// The caller's arrays are only read; the result is a new array.
Result<napi_value> shuffle_call(napi_env env, napi_callback_info info, bool forwards)
{
    Result<CallArgs<3>> args = read_call_args<3>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& argv = args.value().argv;
    Result<TypedArrayView<uint32_t>> indices = referenced_view<uint32_t>(env, argv[0]);
    if (!indices.ok()) {
        return std::move(indices).error();
    }
    Result<TypedArrayView<uint8_t>> seed = referenced_view<uint8_t>(env, argv[1]);
    if (!seed.ok()) {
        return std::move(seed).error();  // the index view is released on the way out
    }
    Result<int32_t> rounds = to_i32(env, argv[2]);
    if (!rounds.ok()) {
        return std::move(rounds).error();
    }

    const auto elements = indices.value().elements();
    Result<IndexList> shuffled =
        inner_shuffle_list(IndexList(elements.begin(), elements.end()), seed.value().elements(),
                           rounds.value(), forwards);
    release_view(seed.value());
    release_view(indices.value());
    if (!shuffled.ok()) {
        return std::move(shuffled).error();
    }
    return new_uint32_array(env, std::move(shuffled).value());
}

}  // namespace

napi_value shuffle_list(napi_env env, napi_callback_info info) noexcept
{
    return guarded("consensus-shuffle: shuffleList",
                   [&] { return finish(env, shuffle_call(env, info, true)); });
}

napi_value unshuffle_list(napi_env env, napi_callback_info info) noexcept
{
    return guarded("consensus-shuffle: unshuffleList",
                   [&] { return finish(env, shuffle_call(env, info, false)); });
}

}  // namespace cs::binding
