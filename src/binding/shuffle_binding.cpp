// shuffleList and unshuffleList: the whole-list shuffle on the JavaScript thread.
#include <algorithm>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "binding/export_tables.hpp"
#include "binding/integers.hpp"
#include "binding/result_storage.hpp"
#include "binding/typed_array_view.hpp"
#include "common/messages.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::binding {
namespace {

// shuffleList(indices: Uint32Array, seed: Uint8Array, rounds: number), likewise unshuffleList
// (Forwards false). The caller's arrays are only read: the indices are copied into the result's
// storage, which is then shuffled in place.
template <bool Forwards>
Result<napi_value> shuffle_call(napi_env env, napi_callback_info info)
{
    auto args = read_args(env, info, referenced_view<uint32_t>, referenced_view<uint8_t>, to_i32);
    if (!args.ok()) {
        return std::move(args).error();  // the views made so far are released on the way out
    }
    auto& [indices, seed_view, rounds] = args.value();
    const SeedCopy seed(seed_view.elements());
    release_view(seed_view);

    const auto elements = indices.elements();
    if (auto refused = shuffle_arguments_error(elements.size(), seed.bytes(), rounds)) {
        return std::move(*refused);
    }
    Result<ResultStorage> storage = ResultStorage::create(env, elements.size(), messages::shuffled);
    if (!storage.ok()) {
        return std::move(storage).error();
    }
    const auto list = storage.value().elements();
    std::copy(elements.begin(), elements.end(), list.begin());
    release_view(indices);
    if (auto error = shuffle_in_place(list, seed.bytes(), rounds, Forwards)) {
        return std::move(*error);
    }
    return storage.value().to_array(env);
}

constexpr ExportEntry k_rows[] = {
    function_export<"shuffleList", shuffle_call<true>>(),
    function_export<"unshuffleList", shuffle_call<false>>(),
};

}  // namespace

const std::span<const ExportEntry> k_shuffle_exports = k_rows;

}  // namespace cs::binding
