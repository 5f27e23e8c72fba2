// The rows that each binding file adds to the module object, one function per file. src/lib.cpp
// registers them in this order; a new export is a row in its file's table.
#pragma once

#include <span>

#include "binding/registry.hpp"

namespace cs::binding {

// shuffle_binding.cpp, async_shuffle_binding.cpp, selection_binding.cpp
std::span<const ExportEntry> shuffle_exports() noexcept;
std::span<const ExportEntry> async_shuffle_exports() noexcept;
std::span<const ExportEntry> selection_exports() noexcept;

// compute_shuffled_index_binding.cpp
const ClassEntry& compute_shuffled_index_class() noexcept;

}  // namespace cs::binding
