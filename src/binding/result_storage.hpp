// Results out: the storage of a returned Uint32Array, written by the computation before
// JavaScript sees it.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "binding/reference.hpp"
#include "common/addon_error.hpp"

namespace cs::binding {

// The storage of a result of `length` 32-bit indices, which the computation writes before it
// becomes the returned Uint32Array.
//
// On native hosts it is an ArrayBuffer that the engine owns, written in place: the garbage
// collector reclaims it like any other buffer, also during a long synchronous loop, and it can be
// transferred to another thread. Nothing in JavaScript sees it before to_array. In the
// WebAssembly build the engine's buffers lie outside the module's memory, so the result is
// written into the module's memory instead and copied into a new buffer of the engine by
// to_array, which frees it at once.
class ResultStorage
{
  public:
    // New storage for `length` indices of a `kind` (messages::selected or messages::shuffled);
    // the elements are not initialised. When the memory cannot be had: messages::index_storage
    // (GenericFailure). A buffer that the engine refuses otherwise gives
    // messages::external_arraybuffer with the engine's status.
    static Result<ResultStorage> create(napi_env env, size_t length, std::string_view kind);

    ResultStorage(ResultStorage&&) noexcept = default;
    ResultStorage& operator=(ResultStorage&&) = delete;
    ResultStorage(const ResultStorage&) = delete;
    ResultStorage& operator=(const ResultStorage&) = delete;
    ~ResultStorage() = default;

    [[nodiscard]] std::span<uint32_t> elements() const noexcept { return elements_; }

    // Keeps the storage for later callbacks (an asynchronous shuffle holds it until its promise
    // settles): a reference on the engine's buffer, taken on the JavaScript thread.
    napi_status hold(napi_env env) noexcept;

    // The Uint32Array over the storage, on the JavaScript thread: messages::create_typed_array
    // when the engine refuses it.
    Result<napi_value> to_array(napi_env env);

  private:
    ResultStorage() noexcept = default;

    std::span<uint32_t> elements_;
#if defined(__wasm__)
    std::vector<uint32_t> module_storage_;
#else
    napi_value buffer_ = nullptr;  // valid in the callback that made it
    StrongReference reference_;    // once held
#endif
};

// The refusal messages::index_storage(length, kind), status GenericFailure.
AddonError storage_refused(size_t length, std::string_view kind);

}  // namespace cs::binding
