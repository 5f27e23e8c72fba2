// Generated from messages.json by scripts/messages.js: edit that file, then run the script.
//
// The reason texts that only the binding raises: conversions of JavaScript values and of
// results, the WebAssembly build's copies, the class and the registration of the exports. It
// includes the computation's texts, which the binding passes on.
#pragma once

// clang-format off

#include <cstdint>
#include <string>
#include <string_view>

#include "common/messages.hpp"

namespace cs::messages {

// Memory that ran out anywhere else in an export: the last resort of the binding layer, which
// throws it as a C string.
inline constexpr const char* call_out_of_memory =
    "Cannot reserve storage for this call: out of memory";

// An asynchronous call made before the thread pool runs, with no room left for its threads.
inline constexpr std::string_view thread_pool_storage =
    "Cannot reserve storage for the thread pool's threads: out of memory";

// Conversions of JavaScript values. `expected` and `found` are element type names, such as
// "Uint32".
inline constexpr std::string_view call_info = "Failed to initialize napi function call.";
inline constexpr std::string_view create_reference = "Failed to create reference from Buffer";
inline constexpr std::string_view typed_array_info = "Get TypedArray info failed";

inline std::string element_kind(std::string_view expected, std::string_view found)
{
    return detail::joined({"Expected ", expected, "Array, got ", found, "Array"});
}

// The integer types a number is read as, by the names the conversion texts give them, and the
// conversion's text: `type` is a JavaScript value type name, such as "String"; `target` one of
// the targets.
inline constexpr std::string_view u32_target = "an unsigned 32-bit integer (u32)";
inline constexpr std::string_view i32_target = "a signed 32-bit integer (i32)";
inline constexpr std::string_view i64_target = "a signed 64-bit integer (i64)";

inline std::string number_conversion(std::string_view type, std::string_view target)
{
    return detail::joined({"Failed to convert napi value ", type, " into ", target});
}

// A ByteCount: the conversion's text is followed by the text of the number conversion that
// failed.
inline constexpr std::string_view byte_count_conversion =
    "Failed to convert napi value into enum `ByteCount`. ";

inline std::string byte_count_variant(int64_t value)
{
    return detail::joined({"value `", std::to_string(value),
                           "` does not match any variant of enum `ByteCount`"});
}

// Results handed to JavaScript.
inline constexpr std::string_view from_u32 =
    "Failed to convert a native unsigned 32-bit integer (u32) into a napi value";
inline constexpr std::string_view from_i32 =
    "Failed to convert a native signed 32-bit integer (i32) into a napi value";
inline constexpr std::string_view external_arraybuffer = "Create external arraybuffer failed";
inline constexpr std::string_view create_typed_array = "Create TypedArray failed";
inline constexpr std::string_view unref_reference = "Failed to unref ArrayBuffer reference in drop";
inline constexpr std::string_view delete_reference =
    "Failed to delete ArrayBuffer reference in drop";

// The WebAssembly build, which copies typed arrays into its memory for the length of a call and
// results out of it.
inline std::string module_copy(uint64_t byte_length)
{
    return detail::joined({"Cannot reserve ", std::to_string(byte_length),
                           " bytes of WebAssembly memory for a typed array"});
}

inline std::string copy_out_of_module(uint64_t byte_length)
{
    return detail::joined({"Cannot copy ", std::to_string(byte_length),
                           " bytes out of WebAssembly memory"});
}

inline constexpr std::string_view copy_across_module =
    "Cannot copy a typed array across WebAssembly memory";

// The class ComputeShuffledIndex.
inline constexpr std::string_view unwrap_compute_shuffled_index =
    "Failed to unwrap exclusive reference of `ComputeShuffledIndex` type from napi value";
inline constexpr std::string_view initialize_class = "Failed to initialize class `constructor`";
inline constexpr std::string_view plain_constructor_call =
    "Class constructor ComputeShuffledIndex cannot be invoked without 'new'";

// Registration of the module's exports. `new` on a class that has no constructor throws
// no_constructor, which the host takes as a C string.
inline constexpr std::string_view create_object = "Failed to create napi object";
inline constexpr std::string_view define_byte_count = "Failed to defined enum `ByteCount`";
inline constexpr const char* no_constructor = "Class contains no `constructor`, can not new it!";

inline std::string register_function(std::string_view native_name)
{
    return detail::joined({"Failed to register function `", native_name, "`"});
}

inline std::string register_class(std::string_view name)
{
    return detail::joined({"Failed to register class `", name, "`"});
}

inline std::string register_export(std::string_view js_name)
{
    return detail::joined({"Failed to register export `", js_name, "`"});
}

}  // namespace cs::messages

// clang-format on
