// shuffleList and unshuffleList: the whole-list shuffle on the JavaScript thread.
#include <utility>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::binding {
namespace {

// shuffleList(indices: Uint32Array, seed: Uint8Array, rounds: number), likewise unshuffleList.
// The caller's arrays are only read; the result is a new array.
Result<napi_value> shuffle_call(napi_env env, napi_callback_info info, bool forwards)
{
    auto args = read_args(env, info, referenced_view<uint32_t>, referenced_view<uint8_t>, to_i32);
    if (!args.ok()) {
        return std::move(args).error();  // the views made so far are released on the way out
    }
    auto& [indices, seed, rounds] = args.value();

    const auto elements = indices.elements();
    Result<IndexList> shuffled = inner_shuffle_list(IndexList(elements.begin(), elements.end()),
                                                    seed.elements(), rounds, forwards);
    release_view(seed);
    release_view(indices);
    if (!shuffled.ok()) {
        return std::move(shuffled).error();
    }
    return new_uint32_array(env, std::move(shuffled).value());
}

}  // namespace

napi_value shuffle_list(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: shuffleList",
                   [&] { return finish(env, shuffle_call(env, info, true)); });
}

napi_value unshuffle_list(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: unshuffleList",
                   [&] { return finish(env, shuffle_call(env, info, false)); });
}

}  // namespace cs::binding
