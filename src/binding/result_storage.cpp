#include "binding/result_storage.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "binding/errors.hpp"
#include "binding/host_copy.hpp"
#include "binding/messages.hpp"
#include "common/allocation.hpp"
#include "shuffle/memory_headroom.hpp"

namespace cs::binding {

AddonError storage_refused(size_t length, std::string_view kind)
{
    return AddonError::generic(messages::index_storage(length, kind));
}

namespace {

#if !defined(__wasm__)
// The ArrayBuffer under a Node.js Buffer of `bytes` bytes, when the Buffer covers the whole of it;
// nothing when the host laid it out otherwise (a Buffer inside a shared pool, say).
napi_value whole_buffer_under(napi_env env, napi_value node_buffer, size_t bytes)
{
    napi_value arraybuffer = nullptr;
    size_t byte_offset = 0;
    if (napi_get_typedarray_info(env, node_buffer, nullptr, nullptr, nullptr, &arraybuffer,
                                 &byte_offset) != napi_ok ||
        byte_offset != 0) {
        return nullptr;
    }
    size_t byte_length = 0;
    if (napi_get_arraybuffer_info(env, arraybuffer, nullptr, &byte_length) != napi_ok ||
        byte_length != bytes) {
        return nullptr;
    }
    return arraybuffer;
}
#endif

// Drops the exception that a failed buffer creation may leave (Node.js 24 throws a RangeError
// from napi_create_buffer), so that the caller sees the call's own Error, or its rejection.
void clear_engine_exception(napi_env env) noexcept
{
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        napi_value dropped = nullptr;
        static_cast<void>(napi_get_and_clear_last_exception(env, &dropped));
    }
}

#if !defined(__wasm__)
// V8 ends the process when it cannot allocate the storage of an ArrayBuffer, after collecting
// garbage to make room (napi_create_arraybuffer and napi_create_buffer both reach
// FatalProcessOutOfMemory on Node.js 20 and 22, and napi_create_arraybuffer still does on 24).
// So the storage is first asked of the C allocator, which the engine's allocator uses too, and
// given back at once; when even that fails, the call is refused with an Error. What this cannot
// see: memory that only a collection would free (the call is then refused although the engine
// might have managed), and memory that another thread takes between the two requests. The
// storage must also leave the engine's reserve (memory_headroom.hpp): the engine needs room to
// build the Error of the next refusal, and for whatever the caller allocates after a result.
bool engine_can_allocate(size_t bytes) noexcept
{
    if (!leaves_engine_reserve(bytes)) {
        return false;
    }
    // Called through a volatile pointer, so that the compiler cannot drop the unused allocation.
    static void* (*volatile const allocate)(size_t) = [](size_t n) noexcept {
        return std::malloc(n);  // NOLINT(cppcoreguidelines-no-malloc): the engine's own allocator
    };
    void* probe = allocate(bytes);
    std::free(probe);  // NOLINT(cppcoreguidelines-no-malloc)
    return probe != nullptr;
}
#endif

}  // namespace

Result<ResultStorage> ResultStorage::create(napi_env env, size_t length, std::string_view kind)
{
    if (length > std::numeric_limits<size_t>::max() / sizeof(uint32_t)) {
        return storage_refused(length, kind);
    }
    const size_t bytes = length * sizeof(uint32_t);
    ResultStorage storage;
#if defined(__wasm__)
    static_cast<void>(env);
    if (!try_allocate(bytes, [&] { storage.module_storage_.resize(length); })) {
        return storage_refused(length, kind);
    }
    storage.elements_ = storage.module_storage_;
#else
    if (bytes != 0 && !engine_can_allocate(bytes)) {
        return storage_refused(length, kind);
    }
    void* data = nullptr;
    if (bytes != 0) {
        // A Node.js Buffer's storage is not zeroed first, unlike an ArrayBuffer's (a millisecond
        // less for the 4 MB of a mainnet shuffle); every element is written before the result
        // is seen.
        napi_value node_buffer = nullptr;
        const napi_status status = napi_create_buffer(env, bytes, &data, &node_buffer);
        if (status != napi_ok) {
            clear_engine_exception(env);
            return napi_failure(status, messages::external_arraybuffer);
        }
        if (reinterpret_cast<uintptr_t>(data) % alignof(uint32_t) == 0) {
            storage.buffer_ = whole_buffer_under(env, node_buffer, bytes);
        }
    }
    if (storage.buffer_ == nullptr) {
        const napi_status status = napi_create_arraybuffer(env, bytes, &data, &storage.buffer_);
        if (status != napi_ok) {
            clear_engine_exception(env);
            return napi_failure(status, messages::external_arraybuffer);
        }
    }
    storage.elements_ = {static_cast<uint32_t*>(data), length};
#endif
    return storage;
}

napi_status ResultStorage::hold(napi_env env) noexcept
{
#if defined(__wasm__)
    static_cast<void>(env);
    return napi_ok;
#else
    return reference_.take(env, buffer_);
#endif
}

Result<napi_value> ResultStorage::to_array(napi_env env)
{
#if defined(__wasm__)
    // A copy of the module's memory in a new Uint32Array over a buffer of the engine
    // (host_copy.hpp), then the module's storage is given back.
    Result<napi_value> array = copy_out_of_module(env, elements_.data(), elements_.size());
    elements_ = {};
    std::vector<uint32_t>().swap(module_storage_);
    if (!array.ok()) {
        clear_engine_exception(env);
    }
    return array;
#else
    const size_t length = elements_.size();
    napi_value buffer = reference_.held() ? reference_.value() : buffer_;
    if (buffer == nullptr) {
        return napi_failure(napi_generic_failure, messages::create_typed_array);
    }
    napi_value array = nullptr;
    const napi_status status =
        napi_create_typedarray(env, napi_uint32_array, length, buffer, 0, &array);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_typed_array);
    }
    return array;
#endif
}

}  // namespace cs::binding
