#include "binding/integers.hpp"

#include <cstdint>
#include <string>

#include "binding/errors.hpp"
#include "binding/messages.hpp"

namespace cs::binding {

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

}  // namespace cs::binding
