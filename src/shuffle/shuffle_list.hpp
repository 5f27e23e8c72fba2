// Whole-list swap-or-not shuffle, in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/addon_error.hpp"

namespace cs {

// The native result list: owned, growable storage of 32-bit validator indices.
using IndexList = std::vector<uint32_t>;

// The refusal of a shuffle of `length` elements with these arguments, if any, from the checks of
// shuffle_in_place below: a caller can refuse before it reserves storage for the list.
std::optional<AddonError> shuffle_arguments_error(size_t length,
                                                  std::span<const uint8_t> seed,
                                                  int32_t rounds);

// Permutes `list` in place with `rounds` swap-or-not rounds of `seed`.
//   forwards == false: out[i] = in[compute_shuffled_index(i)], the consensus specification's order.
//   forwards == true:  out[compute_shuffled_index(i)] = in[i], its inverse.
// Checks, first match decides: rounds 0 or fewer than 2 elements leave the list unchanged; then
// more than 2^32 - 1 elements, a seed that is not 32 bytes long, rounds outside 0 to 255 (all
// GenericFailure, with the texts of common/messages.hpp).
//
// Each round takes one pivot digest and, in at most two batches, the source digests of the
// windows its pairs read (about n / 512 + 2), written into one bitmap that the call allocates
// (n / 8 bytes; messages::decision_bitmap when it cannot be had); then
// two swap passes (swap_pass.hpp) exchange the pairs in place. Every check comes before the first
// round, so an error leaves the list as it was.
std::optional<AddonError> shuffle_in_place(std::span<uint32_t> list,
                                           std::span<const uint8_t> seed,
                                           int32_t rounds,
                                           bool forwards);

// The bitmap of decision bits that shuffle_in_place takes for a list of `length` elements, which
// a caller may allocate beforehand (on another thread than the one that shuffles, or before it
// commits to the shuffle) and hand to the overload below.
using DecisionBitmap = std::vector<uint8_t>;

// Sizes `bits` for a shuffle of `length` elements, unless it is large enough already (nothing for
// fewer than 2); messages::decision_bitmap when the storage cannot be had.
std::optional<AddonError> reserve_decision_bitmap(size_t length, DecisionBitmap& bits);

// shuffle_in_place with the bitmap in `bits`, sized first when it is not yet
// (reserve_decision_bitmap): with a bitmap reserved beforehand the shuffle allocates nothing.
std::optional<AddonError> shuffle_in_place(std::span<uint32_t> list,
                                           std::span<const uint8_t> seed,
                                           int32_t rounds,
                                           bool forwards,
                                           DecisionBitmap& bits);

// shuffle_in_place on an owned list, which comes back permuted.
Result<IndexList> inner_shuffle_list(IndexList list,
                                     std::span<const uint8_t> seed,
                                     int32_t rounds,
                                     bool forwards);

}  // namespace cs
