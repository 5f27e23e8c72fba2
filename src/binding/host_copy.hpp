// Typed-array contents and results across the memory of the WebAssembly build.
//
// Under emnapi the engine's array buffers live outside the module's memory. Asked for a typed
// array's data, emnapi copies the buffer into the module's memory and keeps that copy until a
// FinalizationRegistry callback frees it, after the buffer is collected and the event loop turns;
// a result handed over as an external buffer stays in the module's memory just as long. A
// synchronous loop of calls would fill the 4 GiB address space. So the WebAssembly build copies
// each typed-array argument into storage that the call owns and frees when it ends, and each
// result (ResultStorage::to_array, result_storage.hpp) into an array buffer that the engine owns,
// with the engine's own TypedArray set(): one copy in and one copy out per call, the same copies
// emnapi would make, and nothing left in the module's memory after the call. Neither needs a
// Node.js Buffer, so browsers take the same path. The native builds read the engine's storage
// directly and write their results into it.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "common/addon_error.hpp"

namespace cs::binding {

struct FreeHostCopy
{
    void operator()(std::byte* memory) const noexcept { std::free(memory); }
};

// Storage the binding made for a copy of a typed array's contents; always empty in the native
// builds.
using HostCopy = std::unique_ptr<std::byte, FreeHostCopy>;

#if defined(__wasm__)
// The largest copy in one piece: emnapi's views of the module's memory stop below 2 GiB.
inline constexpr size_t k_max_host_copy_bytes = 0x7fffffff;

// The `byte_length` bytes of `typedarray` (elements of `type`) copied into the module's memory.
// Empty for no bytes. Fails with GenericFailure when the copy cannot be had, with the host's
// status when a Node-API call fails.
Result<HostCopy> copy_into_module(napi_env env,
                                  napi_value typedarray,
                                  napi_typedarray_type type,
                                  size_t byte_length);

// A new Uint32Array over an engine-owned buffer holding `length` values copied from `data`:
// messages::external_arraybuffer or messages::create_typed_array with the host's status when the
// engine refuses them.
Result<napi_value> copy_out_of_module(napi_env env, const uint32_t* data, size_t length);
#endif

}  // namespace cs::binding
