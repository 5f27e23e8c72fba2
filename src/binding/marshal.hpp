// JavaScript values in and out: call arguments, typed-array views, integers, the ByteCount enum
// and returned Uint32Arrays.
//
// Every conversion of one argument is a reader, a function (napi_env, napi_value) -> Result<T>:
// borrowed_view<T>, referenced_view<T>, to_u32, to_i32, to_i64, to_byte_count. read_args takes
// one reader per argument, in argument order:
//
//   read_args(env, info, referenced_view<uint32_t>, referenced_view<uint8_t>, to_i32)
//     -> Result<std::tuple<TypedArrayView<uint32_t>, TypedArrayView<uint8_t>, int32_t>>
#pragma once

#include <node_api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "binding/host_copy.hpp"
#include "binding/messages.hpp"
#include "common/addon_error.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {

// ---------------------------------------------------------------------------------------------
// Arguments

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

// ---------------------------------------------------------------------------------------------
// Typed-array views

std::string_view typedarray_type_name(napi_typedarray_type type) noexcept;
std::string_view value_type_name(napi_valuetype type) noexcept;

template <typename T>
struct ElementKind;
template <>
struct ElementKind<uint8_t>
{
    static constexpr napi_typedarray_type type = napi_uint8_array;
    static constexpr std::string_view name = "Uint8";
};
template <>
struct ElementKind<uint16_t>
{
    static constexpr napi_typedarray_type type = napi_uint16_array;
    static constexpr std::string_view name = "Uint16";
};
template <>
struct ElementKind<uint32_t>
{
    static constexpr napi_typedarray_type type = napi_uint32_array;
    static constexpr std::string_view name = "Uint32";
};

// Read-only view of a JavaScript typed array. The borrowed form is valid while the callback
// that made it runs. The referenced form also holds a Node-API reference (count 1) on the array,
// released by release_view or, on every other path, by the destructor; both run on the
// JavaScript thread of the view's environment.
template <typename T>
class TypedArrayView
{
  public:
    TypedArrayView(const T* data, size_t length) noexcept : data_(data), length_(length) {}
    TypedArrayView(napi_env env,
                   napi_ref reference,
                   const T* data,
                   size_t length,
                   size_t byte_offset) noexcept
        : data_(data), length_(length), env_(env), reference_(reference), byte_offset_(byte_offset)
    {}
    TypedArrayView(TypedArrayView&& other) noexcept
        : data_(other.data_),
          length_(other.length_),
          env_(other.env_),
          reference_(std::exchange(other.reference_, nullptr)),
          byte_offset_(other.byte_offset_),
          copy_(std::move(other.copy_))
    {}
    TypedArrayView& operator=(TypedArrayView&&) = delete;
    TypedArrayView(const TypedArrayView&) = delete;
    TypedArrayView& operator=(const TypedArrayView&) = delete;
    ~TypedArrayView() { release(); }

    // The elements; a view without a data pointer is empty.
    [[nodiscard]] std::span<const T> elements() const noexcept
    {
        if (data_ == nullptr) {
            return {};
        }
        return {data_, length_};
    }
    [[nodiscard]] size_t byte_offset() const noexcept { return byte_offset_; }
    [[nodiscard]] bool referenced() const noexcept { return reference_ != nullptr; }

    // From now on the elements are read from `copy`, the binding's own copy of them
    // (host_copy.hpp), which the view owns.
    void read_from(HostCopy copy) noexcept
    {
        data_ = static_cast<const T*>(static_cast<const void*>(copy.get()));
        copy_ = std::move(copy);
    }

    // Drops the reference: unref, then delete. A failure of either is thrown into the
    // environment and the release goes on.
    void release() noexcept;

  private:
    const T* data_ = nullptr;
    size_t length_ = 0;
    napi_env env_ = nullptr;
    napi_ref reference_ = nullptr;
    size_t byte_offset_ = 0;
    HostCopy copy_;
};

void release_reference(napi_env env, napi_ref reference) noexcept;

template <typename T>
void TypedArrayView<T>::release() noexcept
{
    if (reference_ != nullptr) {
        release_reference(env_, std::exchange(reference_, nullptr));
    }
}

// Releases a referenced view now; a borrowed view is left as it is.
template <typename T>
void release_view(TypedArrayView<T>& view) noexcept
{
    view.release();
}

AddonError element_kind_error(std::string_view expected, napi_typedarray_type found);

// napi_get_typedarray_info for a value that must be a typed array. Anything else is refused as
// Node.js refuses it (InvalidArg) before the host is asked: emnapi answers a DataView with
// GenericFailure, and the module's errors are the same on every host. In the WebAssembly build
// `data` comes back null: the elements are copied by copy_view_data instead.
napi_status typedarray_info(napi_env env,
                            napi_value value,
                            napi_typedarray_type* type,
                            size_t* length,
                            void** data,
                            size_t* byte_offset) noexcept;

// In the WebAssembly build, gives `view` its own copy of the elements of `value`
// (host_copy.hpp); the native builds read the engine's storage and do nothing here.
template <typename T>
std::optional<AddonError> copy_view_data([[maybe_unused]] napi_env env,
                                         [[maybe_unused]] napi_value value,
                                         [[maybe_unused]] size_t length,
                                         [[maybe_unused]] TypedArrayView<T>& view)
{
#if defined(__wasm__)
    Result<HostCopy> copy = copy_into_module(env, value, ElementKind<T>::type, length * sizeof(T));
    if (!copy.ok()) {
        return std::move(copy).error();
    }
    view.read_from(std::move(copy).value());
#endif
    return std::nullopt;
}

// References `value`, then checks that it is a typed array of T.
template <typename T>
Result<TypedArrayView<T>> referenced_view(napi_env env, napi_value value)
{
    napi_ref reference = nullptr;
    napi_status status = napi_create_reference(env, value, 1, &reference);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_reference);
    }
    napi_typedarray_type type = napi_int8_array;
    size_t length = 0;
    void* data = nullptr;
    size_t byte_offset = 0;
    status = typedarray_info(env, value, &type, &length, &data, &byte_offset);
    if (status != napi_ok) {
        release_reference(env, reference);
        return napi_failure(status, messages::typed_array_info);
    }
    if (type != ElementKind<T>::type) {
        release_reference(env, reference);
        return element_kind_error(ElementKind<T>::name, type);
    }
    TypedArrayView<T> view(env, reference, static_cast<const T*>(data), length, byte_offset);
    if (auto error = copy_view_data(env, value, length, view)) {
        return std::move(*error);  // the view releases its reference
    }
    return view;
}

// Checks that `value` is a typed array of T; no reference, no copy.
template <typename T>
Result<TypedArrayView<T>> borrowed_view(napi_env env, napi_value value)
{
    napi_typedarray_type type = napi_int8_array;
    size_t length = 0;
    void* data = nullptr;
    const napi_status status = typedarray_info(env, value, &type, &length, &data, nullptr);
    if (status != napi_ok) {
        return napi_failure(status, messages::typed_array_info);
    }
    if (type != ElementKind<T>::type) {
        return element_kind_error(ElementKind<T>::name, type);
    }
    TypedArrayView<T> view(static_cast<const T*>(data), length);
    if (auto error = copy_view_data(env, value, length, view)) {
        return std::move(*error);
    }
    return view;
}

// A copy of a seed argument's bytes, taken on entry: the computation then reads bytes that no
// other thread can change while it runs, even when the caller's array is over a
// SharedArrayBuffer. Every computation accepts 32-byte seeds only and refuses the others by
// their length alone, so a longer seed is kept to 33 bytes, which are refused alike.
class SeedCopy
{
  public:
    explicit SeedCopy(std::span<const uint8_t> seed) noexcept
        : length_(seed.size() < bytes_.size() ? seed.size() : bytes_.size())
    {
        std::copy_n(seed.begin(), length_, bytes_.begin());
    }

    [[nodiscard]] std::span<const uint8_t> bytes() const noexcept
    {
        return {bytes_.data(), length_};
    }

  private:
    std::array<uint8_t, 33> bytes_{};
    size_t length_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Integers and the ByteCount enum. Numbers follow the host's rules (fractions dropped, taken
// modulo the width, NaN and infinities read as 0); only values that are not numbers fail.

Result<uint32_t> to_u32(napi_env env, napi_value value);
Result<int32_t> to_i32(napi_env env, napi_value value);
Result<int64_t> to_i64(napi_env env, napi_value value);
Result<ByteCount> to_byte_count(napi_env env, napi_value value);

Result<napi_value> from_u32(napi_env env, uint32_t value);
Result<napi_value> from_i32(napi_env env, int32_t value);

// ---------------------------------------------------------------------------------------------
// Returned arrays

// A strong Node-API reference (count 1) on a value, deleted with its owner on the JavaScript
// thread; a failed deletion is thrown into the environment, as release_view does.
class StrongReference
{
  public:
    StrongReference() noexcept = default;
    StrongReference(StrongReference&& other) noexcept
        : env_(other.env_), reference_(std::exchange(other.reference_, nullptr))
    {}
    StrongReference& operator=(StrongReference&&) = delete;
    StrongReference(const StrongReference&) = delete;
    StrongReference& operator=(const StrongReference&) = delete;
    ~StrongReference() { reset(); }

    // Takes the reference; nothing is held when the host refuses.
    napi_status take(napi_env env, napi_value value) noexcept;
    [[nodiscard]] bool held() const noexcept { return reference_ != nullptr; }
    // The value, or null when the host cannot give it.
    [[nodiscard]] napi_value value() const noexcept;
    void reset() noexcept;

  private:
    napi_env env_ = nullptr;
    napi_ref reference_ = nullptr;
};

// The storage of a result of `length` 32-bit indices, which the computation writes before it
// becomes the returned Uint32Array.
//
// On native hosts it is an ArrayBuffer that the engine owns, written in place: the garbage
// collector reclaims it like any other buffer, also during a long synchronous loop, and it can be
// transferred to another thread. Nothing in JavaScript sees it before to_array. In the
// WebAssembly build the engine's buffers lie outside the module's memory, so the result is
// written into the module's memory instead and copied into a new buffer of the engine by
// to_array, which frees it at once.
class ResultStorage
{
  public:
    // New storage for `length` indices of a `kind` (messages::selected or messages::shuffled);
    // the elements are not initialised. When the memory cannot be had: messages::index_storage
    // (GenericFailure). A buffer that the engine refuses otherwise gives
    // messages::external_arraybuffer with the engine's status.
    static Result<ResultStorage> create(napi_env env, size_t length, std::string_view kind);

    ResultStorage(ResultStorage&&) noexcept = default;
    ResultStorage& operator=(ResultStorage&&) = delete;
    ResultStorage(const ResultStorage&) = delete;
    ResultStorage& operator=(const ResultStorage&) = delete;
    ~ResultStorage() = default;

    [[nodiscard]] std::span<uint32_t> elements() const noexcept { return elements_; }

    // Keeps the storage for later callbacks (an asynchronous shuffle holds it until its promise
    // settles): a reference on the engine's buffer, taken on the JavaScript thread.
    napi_status hold(napi_env env) noexcept;

    // The Uint32Array over the storage, on the JavaScript thread: messages::create_typed_array
    // when the engine refuses it.
    Result<napi_value> to_array(napi_env env);

  private:
    ResultStorage() noexcept = default;

    std::span<uint32_t> elements_;
#if defined(__wasm__)
    std::vector<uint32_t> module_storage_;
#else
    napi_value buffer_ = nullptr;  // valid in the callback that made it
    StrongReference reference_;    // once held
#endif
};

// The refusal messages::index_storage(length, kind), status GenericFailure.
AddonError storage_refused(size_t length, std::string_view kind);

}  // namespace cs::binding
