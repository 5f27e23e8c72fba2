#include "binding/reference.hpp"

#include <cstdint>

#include "binding/errors.hpp"
#include "binding/messages.hpp"

namespace cs::binding {

void release_reference(napi_env env, napi_ref reference) noexcept
{
    napi_status status = napi_ok;
#if !defined(__wasm__)
    uint32_t count = 0;
    status = napi_reference_unref(env, reference, &count);
    if (status != napi_ok) {
        throw_addon_error(env, napi_failure(status, messages::unref_reference));
    }
#else
    // Deleted while still strong: emnapi turns a reference that drops to zero into a WeakRef, and
    // a WeakRef keeps its target alive until the current job ends, so a synchronous loop of
    // calls would keep every array it passed in until the loop returns.
#endif
    status = napi_delete_reference(env, reference);
    if (status != napi_ok) {
        throw_addon_error(env, napi_failure(status, messages::delete_reference));
    }
}

napi_status StrongReference::take(napi_env env, napi_value value) noexcept
{
    reset();
    env_ = env;
    return napi_create_reference(env, value, 1, &reference_);
}

napi_value StrongReference::value() const noexcept
{
    napi_value out = nullptr;
    if (reference_ == nullptr || napi_get_reference_value(env_, reference_, &out) != napi_ok) {
        return nullptr;
    }
    return out;
}

void StrongReference::reset() noexcept
{
    if (reference_ != nullptr) {
        release_reference(env_, std::exchange(reference_, nullptr));
    }
}

}  // namespace cs::binding
