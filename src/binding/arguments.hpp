// The arguments of a call, converted in position order.
//
// Every conversion of one argument is a reader, a function (napi_env, napi_value) -> Result<T>:
// borrowed_view<T>, referenced_view<T> (typed_array_view.hpp), to_u32, to_i32, to_i64,
// to_byte_count (integers.hpp). read_args takes one reader per argument, in argument order:
//
//   read_args(env, info, referenced_view<uint32_t>, referenced_view<uint8_t>, to_i32)
//     -> Result<std::tuple<TypedArrayView<uint32_t>, TypedArrayView<uint8_t>, int32_t>>
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/errors.hpp"
#include "binding/messages.hpp"
#include "common/addon_error.hpp"

namespace cs::binding {

template <size_t N>
struct CallArgs
{
    napi_value receiver = nullptr;
    std::array<napi_value, N> argv{};
};

// The receiver and the first N arguments; missing ones are `undefined`, extra ones are ignored.
template <size_t N>
Result<CallArgs<N>> read_call_args(napi_env env, napi_callback_info info)
{
    CallArgs<N> args;
    size_t argc = N;
    const napi_status status =
        napi_get_cb_info(env, info, &argc, args.argv.data(), &args.receiver, nullptr);
    if (status != napi_ok) {
        return napi_failure(status, messages::call_info);
    }
    return args;
}

// The value type of a reader's result.
template <typename Reader>
using read_type = typename std::invoke_result_t<Reader, napi_env, napi_value>::value_type;

namespace detail {

template <typename... Readers, size_t... I>
Result<std::tuple<read_type<Readers>...>> convert_each(napi_env env,
                                                       const napi_value* argv,
                                                       std::index_sequence<I...> /*positions*/,
                                                       Readers... readers)
{
    std::tuple<std::optional<read_type<Readers>>...> slots;
    std::optional<AddonError> failure;
    const auto convert = [&](auto& slot, auto reader, napi_value value) {
        auto converted = reader(env, value);
        if (!converted.ok()) {
            failure.emplace(std::move(converted).error());
            return false;
        }
        slot.emplace(std::move(converted).value());
        return true;
    };
    // && stops at the first failure: later arguments are not looked at.
    if (!(convert(std::get<I>(slots), readers, argv[I]) && ...)) {
        return std::move(*failure);
    }
    return std::tuple<read_type<Readers>...>(std::move(*std::get<I>(slots))...);
}

}  // namespace detail

// Converts argv[i] with the i-th reader, in order, and stops at the first failure, whose error
// it returns. The values converted before it are dropped, so referenced views release their
// references.
template <typename... Readers>
Result<std::tuple<read_type<Readers>...>>
convert_args(napi_env env, std::span<const napi_value, sizeof...(Readers)> argv, Readers... readers)
{
    return detail::convert_each(env, argv.data(), std::index_sequence_for<Readers...>{},
                                readers...);
}

// Reads as many arguments as there are readers (missing ones are `undefined` and fail their
// conversion, extra ones are ignored) and converts them with convert_args.
template <typename... Readers>
Result<std::tuple<read_type<Readers>...>> read_args(napi_env env,
                                                    napi_callback_info info,
                                                    Readers... readers)
{
    Result<CallArgs<sizeof...(Readers)>> args = read_call_args<sizeof...(Readers)>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    return convert_args(env, args.value().argv, readers...);
}

}  // namespace cs::binding
