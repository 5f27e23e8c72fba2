// The reason texts of the module's errors, each written once. The computation and the binding
// take their texts from here, and so do the native tests that check them; a text that carries a
// number or a name is built by the function of the same name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cs::messages {

// Argument checks of the computation.
inline constexpr std::string_view seed_length = "Shuffling seed must be 32 bytes long";
inline constexpr std::string_view rounds_range = "Rounds must be between 0 and 255";
inline constexpr std::string_view active_indices_u32 = "ActiveIndices must fit in a u32";
inline constexpr std::string_view index_count_zero =
    "Index count must be at least 1 when rounds is not 0";
inline constexpr std::string_view increment_zero = "Effective balance increment must not be 0";
inline constexpr std::string_view max_increments_overflow =
    "Max effective balance divided by effective balance increment overflows i64";
inline constexpr std::string_view active_indices_empty =
    "ActiveIndices must not be empty when selecting indices";

inline std::string missing_increment(uint64_t validator_index, uint64_t increments_length)
{
    return "Effective balance increments have no entry for validator index " +
           std::to_string(validator_index) + " (length " + std::to_string(increments_length) + ")";
}

// Storage asked for by size, and refused with its size named: a result of `count` indices of
// one kind (selected or shuffled), the whole list that a selection walks in shuffled order, and
// the decision bits of a shuffle.
inline constexpr std::string_view selected = "selected";
inline constexpr std::string_view shuffled = "shuffled";

inline std::string index_storage(uint64_t count, std::string_view kind)
{
    std::string out = "Cannot reserve storage for " + std::to_string(count) + " ";
    out += kind;
    out += " indices";
    return out;
}

inline std::string shuffled_candidates_storage(uint64_t count)
{
    return "Cannot reserve storage for " + std::to_string(count) + " shuffled candidates";
}

inline std::string decision_bitmap(uint64_t index_count)
{
    return "Cannot reserve the decision bitmap for " + std::to_string(index_count) + " indices";
}

// Memory that ran out where no size was asked for: in a selection's caches, and anywhere else in
// an export (the last resort of the binding layer, which throws it as a C string and so keeps it
// a null-terminated literal).
inline constexpr std::string_view selection_out_of_memory =
    "Out of memory during balance-weighted selection";
inline constexpr const char* call_out_of_memory =
    "Cannot reserve storage for this call: out of memory";
// An asynchronous call made before the thread pool runs, with no room left for its threads.
inline constexpr std::string_view thread_pool_storage =
    "Cannot reserve storage for the thread pool's threads: out of memory";

// Conversions of JavaScript values.
inline constexpr std::string_view call_info = "Failed to initialize napi function call.";
inline constexpr std::string_view create_reference = "Failed to create reference from Buffer";
inline constexpr std::string_view typed_array_info = "Get TypedArray info failed";

// `expected` and `found` are element type names, such as "Uint32".
inline std::string element_kind(std::string_view expected, std::string_view found)
{
    std::string out = "Expected ";
    out += expected;
    out += "Array, got ";
    out += found;
    out += "Array";
    return out;
}

// The integer types a number is read as, by the names the conversion texts give them.
inline constexpr std::string_view u32_target = "an unsigned 32-bit integer (u32)";
inline constexpr std::string_view i32_target = "a signed 32-bit integer (i32)";
inline constexpr std::string_view i64_target = "a signed 64-bit integer (i64)";

// `type` is a JavaScript value type name, such as "String"; `target` one of the targets above.
inline std::string number_conversion(std::string_view type, std::string_view target)
{
    std::string out = "Failed to convert napi value ";
    out += type;
    out += " into ";
    out += target;
    return out;
}

// Followed by the text of the number conversion that failed.
inline constexpr std::string_view byte_count_conversion =
    "Failed to convert napi value into enum `ByteCount`. ";

inline std::string byte_count_variant(int64_t value)
{
    return "value `" + std::to_string(value) + "` does not match any variant of enum `ByteCount`";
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
    return "Cannot reserve " + std::to_string(byte_length) +
           " bytes of WebAssembly memory for a typed array";
}

inline std::string copy_out_of_module(uint64_t byte_length)
{
    return "Cannot copy " + std::to_string(byte_length) + " bytes out of WebAssembly memory";
}

inline constexpr std::string_view copy_across_module =
    "Cannot copy a typed array across WebAssembly memory";

// The class ComputeShuffledIndex.
inline constexpr std::string_view unwrap_compute_shuffled_index =
    "Failed to unwrap exclusive reference of `ComputeShuffledIndex` type from napi value";
inline constexpr std::string_view initialize_class = "Failed to initialize class `constructor`";
inline constexpr std::string_view plain_constructor_call =
    "Class constructor ComputeShuffledIndex cannot be invoked without 'new'";

// Registration of the module's exports.
inline constexpr std::string_view create_object = "Failed to create napi object";
inline constexpr std::string_view define_byte_count = "Failed to defined enum `ByteCount`";
// Thrown by `new` on a class that has no constructor; a null-terminated literal, since the host
// takes it as a C string.
inline constexpr const char* no_constructor = "Class contains no `constructor`, can not new it!";

// "Failed to register <what> `<name>`", for the three kinds of export below.
inline std::string registration(std::string_view what, std::string_view name)
{
    std::string out = "Failed to register ";
    out += what;
    out += " `";
    out += name;
    out += "`";
    return out;
}

inline std::string register_function(std::string_view native_name)
{
    return registration("function", native_name);
}

inline std::string register_class(std::string_view name)
{
    return registration("class", name);
}

inline std::string register_export(std::string_view js_name)
{
    return registration("export", js_name);
}

}  // namespace cs::messages
