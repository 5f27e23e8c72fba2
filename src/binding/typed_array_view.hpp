// Typed arrays in: views of a call's typed-array arguments, borrowed for the call or held by a
// reference, and the seed's copy.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "binding/errors.hpp"
#include "binding/host_copy.hpp"
#include "binding/messages.hpp"
#include "binding/reference.hpp"
#include "common/addon_error.hpp"

namespace cs::binding {

std::string_view typedarray_type_name(napi_typedarray_type type) noexcept;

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

}  // namespace cs::binding
