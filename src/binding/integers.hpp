// Integers and the ByteCount enum. Numbers follow the host's rules (fractions dropped, taken
// modulo the width, NaN and infinities read as 0); only values that are not numbers fail.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

#include "common/addon_error.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {

std::string_view value_type_name(napi_valuetype type) noexcept;

Result<uint32_t> to_u32(napi_env env, napi_value value);
Result<int32_t> to_i32(napi_env env, napi_value value);
Result<int64_t> to_i64(napi_env env, napi_value value);
Result<ByteCount> to_byte_count(napi_env env, napi_value value);

Result<napi_value> from_u32(napi_env env, uint32_t value);
Result<napi_value> from_i32(napi_env env, int32_t value);

}  // namespace cs::binding
