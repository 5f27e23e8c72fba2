// The test addons' own exports, registered after the module's (the extra exports of
// src/binding/registry.hpp). The test addons are the module's sources built with CS_TEST_HOOKS,
// plus the files of this folder.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>

#include "binding/test_seam.hpp"

#if !defined(CS_TEST_HOOKS)
#error "test/addon/ is built into the test addons only, with CS_TEST_HOOKS defined"
#endif

namespace cs::binding {

inline int64_t live_count(LiveKind kind) noexcept
{
    return g_live_objects[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
}

// live_objects.cpp: the counts of live native records, the engine's total of reported external
// memory, the names of the implementations chosen at load, and the package version that the
// record tag was derived from.
napi_value live_objects(napi_env env, napi_callback_info info) noexcept;
napi_value external_memory(napi_env env, napi_callback_info info) noexcept;
napi_value implementations(napi_env env, napi_callback_info info) noexcept;
napi_value package_version(napi_env env, napi_callback_info info) noexcept;

// foreign_objects.cpp: objects wrapped or tagged as another addon would leave them, and the
// count of the records of those wrapped.
napi_value foreign_wrapped_constructor(napi_env env, napi_callback_info info) noexcept;
napi_value foreign_wrapped_value(napi_env env, napi_callback_info info) noexcept;
napi_value tag_as_foreign(napi_env env, napi_callback_info info) noexcept;
napi_value foreign_records(napi_env env, napi_callback_info info) noexcept;

// exhausted_memory.cpp: ends the process through the fatal path once the heap is exhausted.
napi_value fatal_with_heap_exhausted(napi_env env, napi_callback_info info) noexcept;

}  // namespace cs::binding
