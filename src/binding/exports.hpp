// The native callbacks behind the module's exports, registered by src/lib.cpp. Each one runs on
// the JavaScript thread of the environment that calls it, and lets no C++ exception out.
#pragma once

#include <node_api.h>

namespace cs::binding {

// shuffle_binding.cpp
napi_value shuffle_list(napi_env env, napi_callback_info info) noexcept;
napi_value unshuffle_list(napi_env env, napi_callback_info info) noexcept;

// async_shuffle_binding.cpp
napi_value async_shuffle_list(napi_env env, napi_callback_info info) noexcept;
napi_value async_unshuffle_list(napi_env env, napi_callback_info info) noexcept;
// Starts the Node.js thread pool, once per process, while there is room for its threads (see
// async_shuffle_binding.cpp); called at registration. Does nothing in the WebAssembly build.
void start_thread_pool(napi_env env) noexcept;

// compute_shuffled_index_binding.cpp
napi_value compute_shuffled_index_constructor(napi_env env, napi_callback_info info) noexcept;
napi_value compute_shuffled_index_get(napi_env env, napi_callback_info info) noexcept;

// selection_binding.cpp
napi_value compute_proposer_index_electra(napi_env env, napi_callback_info info) noexcept;
napi_value compute_proposer_index(napi_env env, napi_callback_info info) noexcept;
napi_value compute_sync_committee_indices_electra(napi_env env, napi_callback_info info) noexcept;
napi_value compute_sync_committee_indices(napi_env env, napi_callback_info info) noexcept;

}  // namespace cs::binding
