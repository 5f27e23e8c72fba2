// The native callbacks behind the module's exports, registered by src/lib.cpp. Each one runs on
// the JavaScript thread of the environment that calls it, and lets no C++ exception out.
#pragma once

#include <node_api.h>

namespace cs::binding {

// shuffle_binding.cpp
napi_value shuffle_list(napi_env env, napi_callback_info info) noexcept;
napi_value unshuffle_list(napi_env env, napi_callback_info info) noexcept;

// src/async/shuffle_task.cpp
napi_value async_shuffle_list(napi_env env, napi_callback_info info) noexcept;
napi_value async_unshuffle_list(napi_env env, napi_callback_info info) noexcept;

// compute_shuffled_index_binding.cpp
napi_value compute_shuffled_index_constructor(napi_env env, napi_callback_info info) noexcept;
napi_value compute_shuffled_index_get(napi_env env, napi_callback_info info) noexcept;

// selection_binding.cpp
napi_value compute_proposer_index_electra(napi_env env, napi_callback_info info) noexcept;
napi_value compute_proposer_index(napi_env env, napi_callback_info info) noexcept;
napi_value compute_sync_committee_indices_electra(napi_env env, napi_callback_info info) noexcept;
napi_value compute_sync_committee_indices(napi_env env, napi_callback_info info) noexcept;

#if defined(CS_TEST_HOOKS)
// live_objects.cpp, test addons only: the counts of live native records, the engine's total of
// reported external memory, the names of the implementations chosen at load, and the package
// version that the record tag was derived from.
napi_value live_objects(napi_env env, napi_callback_info info) noexcept;
napi_value external_memory(napi_env env, napi_callback_info info) noexcept;
napi_value implementations(napi_env env, napi_callback_info info) noexcept;
napi_value package_version(napi_env env, napi_callback_info info) noexcept;

// test/addon/foreign_objects.cpp, test addons only: objects wrapped or tagged as another addon
// would leave them, and the count of the records of those wrapped.
napi_value foreign_wrapped_constructor(napi_env env, napi_callback_info info) noexcept;
napi_value foreign_wrapped_value(napi_env env, napi_callback_info info) noexcept;
napi_value tag_as_foreign(napi_env env, napi_callback_info info) noexcept;
napi_value foreign_records(napi_env env, napi_callback_info info) noexcept;
#endif

}  // namespace cs::binding
