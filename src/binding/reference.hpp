// Node-API references that the binding holds on JavaScript values, released on the JavaScript
// thread of their environment.
#pragma once

#include <node_api.h>

#include <utility>

namespace cs::binding {

// Unrefs, then deletes `reference`. A failure of either is thrown into the environment and the
// release goes on.
void release_reference(napi_env env, napi_ref reference) noexcept;

// A strong Node-API reference (count 1) on a value, deleted with its owner on the JavaScript
// thread; a failed deletion is thrown into the environment, as release_view does.
class StrongReference
{
  public:
    StrongReference() noexcept = default;
    StrongReference(StrongReference&& other) noexcept
        : env_(other.env_), reference_(std::exchange(other.reference_, nullptr))
    {}
    StrongReference& operator=(StrongReference&&) = delete;
    StrongReference(const StrongReference&) = delete;
    StrongReference& operator=(const StrongReference&) = delete;
    ~StrongReference() { reset(); }

    // Takes the reference; nothing is held when the host refuses.
    napi_status take(napi_env env, napi_value value) noexcept;
    [[nodiscard]] bool held() const noexcept { return reference_ != nullptr; }
    // The value, or null when the host cannot give it.
    [[nodiscard]] napi_value value() const noexcept;
    void reset() noexcept;

  private:
    napi_env env_ = nullptr;
    napi_ref reference_ = nullptr;
};

}  // namespace cs::binding
