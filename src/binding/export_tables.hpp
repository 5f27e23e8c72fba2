// The rows that each binding file adds to the module object, one table per file. src/lib.cpp
// registers them in this order; a new export is a row in its file's table.
#pragma once

#include <node_api.h>

#include <span>

#include "binding/registry.hpp"

namespace cs::binding {

extern const std::span<const ExportEntry> k_shuffle_exports;        // shuffle_binding.cpp
extern const std::span<const ExportEntry> k_async_shuffle_exports;  // async_shuffle_binding.cpp
extern const std::span<const ExportEntry> k_selection_exports;      // selection_binding.cpp
extern const ClassEntry k_compute_shuffled_index_class;  // compute_shuffled_index_binding.cpp

// Starts the Node.js thread pool, once per process, while there is room for its threads (see
// async_shuffle_binding.cpp); called at registration. Does nothing in the WebAssembly build.
void start_thread_pool(napi_env env) noexcept;

}  // namespace cs::binding
