#include "binding/marshal.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "binding/messages.hpp"
#include "common/allocation.hpp"

namespace cs::binding {

std::string_view typedarray_type_name(napi_typedarray_type type) noexcept
{
    switch (type) {
        case napi_int8_array:
            return "Int8";
        case napi_uint8_array:
            return "Uint8";
        case napi_uint8_clamped_array:
            return "Uint8Clamped";
        case napi_int16_array:
            return "Int16";
        case napi_uint16_array:
            return "Uint16";
        case napi_int32_array:
            return "Int32";
        case napi_uint32_array:
            return "Uint32";
        case napi_float32_array:
            return "Float32";
        case napi_float64_array:
            return "Float64";
        case napi_bigint64_array:
            return "BigInt64";
        case napi_biguint64_array:
            return "BigUint64";
        default:
            return "Unknown";  // kinds added by later Node-API versions
    }
}

std::string_view value_type_name(napi_valuetype type) noexcept
{
    switch (type) {
        case napi_undefined:
            return "Undefined";
        case napi_null:
            return "Null";
        case napi_boolean:
            return "Boolean";
        case napi_number:
            return "Number";
        case napi_string:
            return "String";
        case napi_symbol:
            return "Symbol";
        case napi_object:
            return "Object";
        case napi_function:
            return "Function";
        case napi_external:
            return "External";
        case napi_bigint:
            return "BigInt";
        default:
            return "Unknown";
    }
}

void release_reference(napi_env env, napi_ref reference) noexcept
{
    napi_status status = napi_ok;
#if !defined(__wasm__)
    uint32_t count = 0;
    status = napi_reference_unref(env, reference, &count);
    if (status != napi_ok) {
        throw_addon_error(env, napi_failure(status, messages::unref_reference));
    }
#else
    // Deleted while still strong: emnapi turns a reference that drops to zero into a WeakRef, and
    // a WeakRef keeps its target alive until the current job ends, so a synchronous loop of
    // calls would keep every array it passed in until the loop returns.
#endif
    status = napi_delete_reference(env, reference);
    if (status != napi_ok) {
        throw_addon_error(env, napi_failure(status, messages::delete_reference));
    }
}

napi_status typedarray_info(napi_env env,
                            napi_value value,
                            napi_typedarray_type* type,
                            size_t* length,
                            void** data,
                            size_t* byte_offset) noexcept
{
    bool is_typedarray = false;
    const napi_status status = napi_is_typedarray(env, value, &is_typedarray);
    if (status != napi_ok) {
        return status;
    }
    if (!is_typedarray) {
        return napi_invalid_arg;
    }
#if defined(__wasm__)
    // Asked for the data, emnapi would copy the buffer and keep the copy until a finalizer runs.
    *data = nullptr;
    return napi_get_typedarray_info(env, value, type, length, nullptr, nullptr, byte_offset);
#else
    return napi_get_typedarray_info(env, value, type, length, data, nullptr, byte_offset);
#endif
}

AddonError element_kind_error(std::string_view expected, napi_typedarray_type found)
{
    return AddonError{AddonStatus::InvalidArg,
                      messages::element_kind(expected, typedarray_type_name(found))};
}

namespace {

// Reads `value` with the host's getter GET (one of napi_get_value_*). The type is checked first
// rather than left to the getter: Node.js refuses values that are not numbers itself, but a host
// that coerces them (Deno reads strings and booleans, calls valueOf, throws on BigInt and Symbol)
// would accept them, and run JavaScript in the middle of a call that already holds views of its
// typed arrays. When even the type cannot be asked, the error has the host's status and no
// reason.
template <typename T, typename Get>
Result<T> to_integer(napi_env env, napi_value value, std::string_view target, Get get)
{
    napi_valuetype type = napi_undefined;
    napi_status status = napi_typeof(env, value, &type);
    if (status != napi_ok) {
        return napi_failure(status, "");
    }
    if (type != napi_number) {
        return napi_failure(napi_number_expected,
                            messages::number_conversion(value_type_name(type), target));
    }
    T out = 0;
    status = get(env, value, &out);
    if (status != napi_ok) {
        return napi_failure(status, messages::number_conversion(value_type_name(type), target));
    }
    return out;
}

}  // namespace

Result<uint32_t> to_u32(napi_env env, napi_value value)
{
    return to_integer<uint32_t>(env, value, messages::u32_target, napi_get_value_uint32);
}

Result<int32_t> to_i32(napi_env env, napi_value value)
{
    return to_integer<int32_t>(env, value, messages::i32_target, napi_get_value_int32);
}

Result<int64_t> to_i64(napi_env env, napi_value value)
{
    return to_integer<int64_t>(env, value, messages::i64_target, napi_get_value_int64);
}

Result<ByteCount> to_byte_count(napi_env env, napi_value value)
{
    Result<int32_t> number = to_i32(env, value);
    if (!number.ok()) {
        const AddonError& e = number.error();
        return AddonError{e.status, std::string(messages::byte_count_conversion) + e.text()};
    }
    switch (number.value()) {
        case 1:
            return ByteCount::One;
        case 2:
            return ByteCount::Two;
        default:
            break;
    }
    return AddonError{AddonStatus::InvalidArg, messages::byte_count_variant(number.value())};
}

Result<napi_value> from_u32(napi_env env, uint32_t value)
{
    napi_value out = nullptr;
    const napi_status status = napi_create_uint32(env, value, &out);
    if (status != napi_ok) {
        return napi_failure(status, messages::from_u32);
    }
    return out;
}

Result<napi_value> from_i32(napi_env env, int32_t value)
{
    napi_value out = nullptr;
    const napi_status status = napi_create_int32(env, value, &out);
    if (status != napi_ok) {
        return napi_failure(status, messages::from_i32);
    }
    return out;
}

napi_status StrongReference::take(napi_env env, napi_value value) noexcept
{
    reset();
    env_ = env;
    return napi_create_reference(env, value, 1, &reference_);
}

napi_value StrongReference::value() const noexcept
{
    napi_value out = nullptr;
    if (reference_ == nullptr || napi_get_reference_value(env_, reference_, &out) != napi_ok) {
        return nullptr;
    }
    return out;
}

void StrongReference::reset() noexcept
{
    if (reference_ != nullptr) {
        release_reference(env_, std::exchange(reference_, nullptr));
    }
}

AddonError storage_refused(size_t length, std::string_view kind)
{
    return AddonError::generic(messages::index_storage(length, kind));
}

namespace {

#if !defined(__wasm__)
// The ArrayBuffer under a Node.js Buffer of `bytes` bytes, when the Buffer covers the whole of it;
// nothing when the host laid it out otherwise (a Buffer inside a shared pool, say).
napi_value whole_buffer_under(napi_env env, napi_value node_buffer, size_t bytes)
{
    napi_value arraybuffer = nullptr;
    size_t byte_offset = 0;
    if (napi_get_typedarray_info(env, node_buffer, nullptr, nullptr, nullptr, &arraybuffer,
                                 &byte_offset) != napi_ok ||
        byte_offset != 0) {
        return nullptr;
    }
    size_t byte_length = 0;
    if (napi_get_arraybuffer_info(env, arraybuffer, nullptr, &byte_length) != napi_ok ||
        byte_length != bytes) {
        return nullptr;
    }
    return arraybuffer;
}
#endif

// Drops the exception that a failed buffer creation may leave (Node.js 24 throws a RangeError
// from napi_create_buffer), so that the caller sees the call's own Error, or its rejection.
void clear_engine_exception(napi_env env) noexcept
{
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        napi_value dropped = nullptr;
        static_cast<void>(napi_get_and_clear_last_exception(env, &dropped));
    }
}

#if !defined(__wasm__)
// V8 ends the process when it cannot allocate the storage of an ArrayBuffer, after collecting
// garbage to make room (napi_create_arraybuffer and napi_create_buffer both reach
// FatalProcessOutOfMemory on Node.js 20 and 22, and napi_create_arraybuffer still does on 24).
// So the storage is first asked of the C allocator, which the engine's allocator uses too, and
// given back at once; when even that fails, the call is refused with an Error. What this cannot
// see: memory that only a collection would free (the call is then refused although the engine
// might have managed), and memory that another thread takes between the two requests.
bool engine_can_allocate(size_t bytes) noexcept
{
    // Called through a volatile pointer, so that the compiler cannot drop the unused allocation.
    static void* (*volatile const allocate)(size_t) = [](size_t n) noexcept {
        return std::malloc(n);  // NOLINT(cppcoreguidelines-no-malloc): the engine's own allocator
    };
    void* probe = allocate(bytes);
    std::free(probe);  // NOLINT(cppcoreguidelines-no-malloc)
    return probe != nullptr;
}
#endif

}  // namespace

Result<ResultStorage> ResultStorage::create(napi_env env, size_t length, std::string_view kind)
{
    if (length > std::numeric_limits<size_t>::max() / sizeof(uint32_t)) {
        return storage_refused(length, kind);
    }
    const size_t bytes = length * sizeof(uint32_t);
    ResultStorage storage;
#if defined(__wasm__)
    static_cast<void>(env);
    if (!try_allocate(bytes, [&] { storage.module_storage_.resize(length); })) {
        return storage_refused(length, kind);
    }
    storage.elements_ = storage.module_storage_;
#else
    if (bytes != 0 && !engine_can_allocate(bytes)) {
        return storage_refused(length, kind);
    }
    void* data = nullptr;
    if (bytes != 0) {
        // A Node.js Buffer's storage is not zeroed first, unlike an ArrayBuffer's (a millisecond
        // less for the 4 MB of a mainnet shuffle); every element is written before the result
        // is seen.
        napi_value node_buffer = nullptr;
        const napi_status status = napi_create_buffer(env, bytes, &data, &node_buffer);
        if (status != napi_ok) {
            clear_engine_exception(env);
            return napi_failure(status, messages::external_arraybuffer);
        }
        if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) == 0) {
            storage.buffer_ = whole_buffer_under(env, node_buffer, bytes);
        }
    }
    if (storage.buffer_ == nullptr) {
        const napi_status status = napi_create_arraybuffer(env, bytes, &data, &storage.buffer_);
        if (status != napi_ok) {
            clear_engine_exception(env);
            return napi_failure(status, messages::external_arraybuffer);
        }
    }
    storage.elements_ = {static_cast<uint32_t*>(data), length};
#endif
    return storage;
}

napi_status ResultStorage::hold(napi_env env) noexcept
{
#if defined(__wasm__)
    static_cast<void>(env);
    return napi_ok;
#else
    return reference_.take(env, buffer_);
#endif
}

Result<napi_value> ResultStorage::to_array(napi_env env)
{
#if defined(__wasm__)
    // A copy of the module's memory in a new Uint32Array over a buffer of the engine
    // (host_copy.hpp), then the module's storage is given back.
    Result<napi_value> array = copy_out_of_module(env, elements_.data(), elements_.size());
    elements_ = {};
    std::vector<uint32_t>().swap(module_storage_);
    if (!array.ok()) {
        clear_engine_exception(env);
    }
    return array;
#else
    const size_t length = elements_.size();
    napi_value buffer = reference_.held() ? reference_.value() : buffer_;
    if (buffer == nullptr) {
        return napi_failure(napi_generic_failure, messages::create_typed_array);
    }
    napi_value array = nullptr;
    const napi_status status =
        napi_create_typedarray(env, napi_uint32_array, length, buffer, 0, &array);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_typed_array);
    }
    return array;
#endif
}

}  // namespace cs::binding
