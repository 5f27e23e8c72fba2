// The seam through which tests and benchmarks reach the balance-weighted walk behind every
// selector: compute_balance_weighted_indices with the way of obtaining the candidates forced
// (WalkOptions, selection/walk_plan.hpp) and a report of what the walk did.
#pragma once

#include <cstdint>
#include <vector>

#include "common/addon_error.hpp"
#include "selection/selectors.hpp"
#include "selection/walk_plan.hpp"

namespace cs::selection {

// compute_balance_weighted_indices with a chosen strategy, reporting what the walk did.
Result<std::vector<uint32_t>> select_by_balance(const SelectionParams& params,
                                                uint32_t count,
                                                ByteCount byte_count,
                                                const WalkOptions& options,
                                                WalkReport* report = nullptr) noexcept;

}  // namespace cs::selection
