#include "binding/typed_array_view.hpp"

#include "binding/messages.hpp"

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

}  // namespace cs::binding
