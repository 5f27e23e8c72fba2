// The balance-weighted walk behind every selector, and the seam through which tests and
// benchmarks reach it: the walk with the way of obtaining the candidates forced (WalkOptions,
// selection/walk_plan.hpp) and a report of what the walk did.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/addon_error.hpp"
#include "selection/selectors.hpp"
#include "selection/walk_plan.hpp"

namespace cs::selection {

// The refusals of a selection of `count` indices that come before its storage is reserved: the
// seed's length, the divisor, the list's length, and counts above k_max_selected_indices.
std::optional<AddonError> selection_arguments_error(const SelectionParams& params, uint64_t count);

// The balance-weighted selection of selected.size() indices into `selected`, with a chosen
// strategy, reporting what the walk did. On an error the storage holds nothing of use.
std::optional<AddonError> select_into(const SelectionParams& params,
                                      std::span<uint32_t> selected,
                                      ByteCount byte_count,
                                      const WalkOptions& options,
                                      WalkReport* report = nullptr) noexcept;

// The same into a list of `count` indices of its own (the tests' and benchmarks' selectors,
// test/probes/selectors.hpp).
Result<std::vector<uint32_t>> select_by_balance(const SelectionParams& params,
                                                uint32_t count,
                                                ByteCount byte_count,
                                                const WalkOptions& options,
                                                WalkReport* report = nullptr) noexcept;

}  // namespace cs::selection
