// Generated from messages.json by scripts/messages.js: edit that file, then run the script.
//
// The reason texts of the computation's errors, each written once. The computation and the
// binding take their texts from here, and so do the native tests that check them; a text that
// carries a number or a name is built by the function of the same name.
#pragma once

// clang-format off

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cs::messages {

namespace detail {

inline std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts) {
        out += part;
    }
    return out;
}

}  // namespace detail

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
    return detail::joined({"Effective balance increments have no entry for validator index ",
                           std::to_string(validator_index), " (length ",
                           std::to_string(increments_length), ")"});
}

// Storage asked for by size, and refused with its size named: a result of `count` indices of
// one kind (selected or shuffled), the whole list that a selection walks in shuffled order, and
// the decision bits of a shuffle.
inline constexpr std::string_view selected = "selected";
inline constexpr std::string_view shuffled = "shuffled";

inline std::string index_storage(uint64_t count, std::string_view kind)
{
    return detail::joined({"Cannot reserve storage for ", std::to_string(count), " ", kind,
                           " indices"});
}

inline std::string shuffled_candidates_storage(uint64_t count)
{
    return detail::joined({"Cannot reserve storage for ", std::to_string(count),
                           " shuffled candidates"});
}

inline std::string decision_bitmap(uint64_t index_count)
{
    return detail::joined({"Cannot reserve the decision bitmap for ", std::to_string(index_count),
                           " indices"});
}

// Memory that ran out in a selection's caches, where no size was asked for.
inline constexpr std::string_view selection_out_of_memory =
    "Out of memory during balance-weighted selection";

}  // namespace cs::messages

// clang-format on
