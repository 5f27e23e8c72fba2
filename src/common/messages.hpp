// Generated from messages.json by scripts/messages.js: edit that file, then run the script.
//
// The reason texts of the computation's errors, each written once. The computation and the
// binding take their texts from here, and so do the native tests that check them; a text that
// carries a number or a name is built by the function of the same name.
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
    std::string out = "Effective balance increments have no entry for validator index ";
    out += std::to_string(validator_index);
    out += " (length ";
    out += std::to_string(increments_length);
    out += ")";
    return out;
}

// Storage asked for by size, and refused with its size named: a result of `count` indices of
// one kind (selected or shuffled), the whole list that a selection walks in shuffled order, and
// the decision bits of a shuffle.
inline constexpr std::string_view selected = "selected";
inline constexpr std::string_view shuffled = "shuffled";

inline std::string index_storage(uint64_t count, std::string_view kind)
{
    std::string out = "Cannot reserve storage for ";
    out += std::to_string(count);
    out += " ";
    out += kind;
    out += " indices";
    return out;
}

inline std::string shuffled_candidates_storage(uint64_t count)
{
    std::string out = "Cannot reserve storage for ";
    out += std::to_string(count);
    out += " shuffled candidates";
    return out;
}

inline std::string decision_bitmap(uint64_t index_count)
{
    std::string out = "Cannot reserve the decision bitmap for ";
    out += std::to_string(index_count);
    out += " indices";
    return out;
}

// Memory that ran out in a selection's caches, where no size was asked for.
inline constexpr std::string_view selection_out_of_memory =
    "Out of memory during balance-weighted selection";

}  // namespace cs::messages
