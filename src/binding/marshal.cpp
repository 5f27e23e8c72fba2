#include "binding/marshal.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "binding/live_objects.hpp"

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
    uint32_t count = 0;
    napi_status status = napi_reference_unref(env, reference, &count);
    if (status != napi_ok) {
        throw_addon_error(env,
                          napi_failure(status, "Failed to unref ArrayBuffer reference in drop"));
    }
    status = napi_delete_reference(env, reference);
    if (status != napi_ok) {
        throw_addon_error(env,
                          napi_failure(status, "Failed to delete ArrayBuffer reference in drop"));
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
    return napi_get_typedarray_info(env, value, type, length, data, nullptr, byte_offset);
}

AddonError element_kind_error(std::string_view expected, napi_typedarray_type found)
{
    std::string reason = "Expected ";
    reason += expected;
    reason += "Array, got ";
    reason += typedarray_type_name(found);
    reason += "Array";
    return AddonError{AddonStatus::InvalidArg, std::move(reason)};
}

namespace {

std::string conversion_reason(napi_valuetype type, std::string_view target)
{
    std::string reason = "Failed to convert napi value ";
    reason += value_type_name(type);
    reason += " into ";
    reason += target;
    return reason;
}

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
        return napi_failure(napi_number_expected, conversion_reason(type, target));
    }
    T out = 0;
    status = get(env, value, &out);
    if (status != napi_ok) {
        return napi_failure(status, conversion_reason(type, target));
    }
    return out;
}

}  // namespace

Result<uint32_t> to_u32(napi_env env, napi_value value)
{
    return to_integer<uint32_t>(env, value, "an unsigned 32-bit integer (u32)",
                                napi_get_value_uint32);
}

Result<int32_t> to_i32(napi_env env, napi_value value)
{
    return to_integer<int32_t>(env, value, "a signed 32-bit integer (i32)", napi_get_value_int32);
}

Result<int64_t> to_i64(napi_env env, napi_value value)
{
    return to_integer<int64_t>(env, value, "a signed 64-bit integer (i64)", napi_get_value_int64);
}

Result<ByteCount> to_byte_count(napi_env env, napi_value value)
{
    Result<int32_t> number = to_i32(env, value);
    if (!number.ok()) {
        const AddonError& e = number.error();
        return AddonError{e.status,
                          "Failed to convert napi value into enum `ByteCount`. " + e.text()};
    }
    switch (number.value()) {
        case 1:
            return ByteCount::One;
        case 2:
            return ByteCount::Two;
        default:
            break;
    }
    return AddonError{AddonStatus::InvalidArg, "value `" + std::to_string(number.value()) +
                                                   "` does not match any variant of enum "
                                                   "`ByteCount`"};
}

Result<napi_value> from_u32(napi_env env, uint32_t value)
{
    napi_value out = nullptr;
    const napi_status status = napi_create_uint32(env, value, &out);
    if (status != napi_ok) {
        return napi_failure(status,
                            "Failed to convert a native unsigned 32-bit integer (u32) into a "
                            "napi value");
    }
    return out;
}

Result<napi_value> from_i32(napi_env env, int32_t value)
{
    napi_value out = nullptr;
    const napi_status status = napi_create_int32(env, value, &out);
    if (status != napi_ok) {
        return napi_failure(status,
                            "Failed to convert a native signed 32-bit integer (i32) into a napi "
                            "value");
    }
    return out;
}

namespace {

// The record behind an external array buffer: owns the list until the engine collects the
// buffer.
struct ExternalList
{
    explicit ExternalList(IndexList storage) noexcept : list(std::move(storage)) {}
    IndexList list;
    LiveObject<LiveKind::ResultList> live;
};

// Finalizer of an external array buffer; runs on the JavaScript thread when the engine
// collects the buffer, or when the environment is torn down.
void free_external_list(napi_env /*env*/, void* /*data*/, void* hint)
{
    guarded("consensus-shuffle: result buffer finalizer",
            [hint] { std::unique_ptr<ExternalList> owned(static_cast<ExternalList*>(hint)); });
}

// Storage above this size is copied rather than handed over: a host may refuse to adopt a buffer
// of its size and then release it through the finalizer itself, and a mainnet-sized list is
// orders of magnitude below it.
constexpr size_t k_max_external_bytes = size_t{1} << 31;

Result<napi_value> copied_arraybuffer(napi_env env, const IndexList& list, size_t byte_length)
{
    void* data = nullptr;
    napi_value buffer = nullptr;
    const napi_status status = napi_create_arraybuffer(env, byte_length, &data, &buffer);
    if (status != napi_ok) {
        return napi_failure(status, "Create external arraybuffer failed");
    }
    if (byte_length != 0) {
        std::memcpy(data, list.data(), byte_length);
    }
    return buffer;
}

Result<napi_value> result_buffer(napi_env env, IndexList list)
{
    const size_t byte_length = list.size() * sizeof(uint32_t);
    if (list.empty() || byte_length > k_max_external_bytes) {
        return copied_arraybuffer(env, list, byte_length);
    }
    auto owned = std::make_unique<ExternalList>(std::move(list));
    napi_value buffer = nullptr;
    const napi_status status = napi_create_external_arraybuffer(
        env, owned->list.data(), byte_length, free_external_list, owned.get(), &buffer);
    if (status == napi_ok) {
        static_cast<void>(owned.release());  // the engine's finalizer frees it now
        return buffer;
    }
    if (status == napi_no_external_buffers_allowed) {
        return copied_arraybuffer(env, owned->list, byte_length);
    }
    return napi_failure(status, "Create external arraybuffer failed");
}

}  // namespace

Result<napi_value> new_uint32_array(napi_env env, IndexList list)
{
    const size_t length = list.size();
    Result<napi_value> buffer = result_buffer(env, std::move(list));
    if (!buffer.ok()) {
        return std::move(buffer).error();
    }
    napi_value array = nullptr;
    const napi_status status =
        napi_create_typedarray(env, napi_uint32_array, length, buffer.value(), 0, &array);
    if (status != napi_ok) {
        return napi_failure(status, "Create TypedArray failed");
    }
    return array;
}

}  // namespace cs::binding
