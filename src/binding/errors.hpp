// AddonError to JavaScript: the Error value, the throwing rule, and the fatal exit for failures
// that are not an AddonError.
#pragma once

#include <node_api.h>

#include <exception>
#include <string>
#include <utility>

#include "common/addon_error.hpp"

namespace cs::binding {

// A host status as an AddonStatus: 0 to 22 unchanged, anything else Unknown.
constexpr AddonStatus to_addon_status(napi_status status) noexcept
{
    return status_from_code(static_cast<int64_t>(status));
}

// An AddonError for a failed Node-API call.
inline AddonError napi_failure(napi_status status, std::string reason)
{
    return AddonError{to_addon_status(status), std::move(reason)};
}

// A plain `Error` whose `message` is the reason and whose `code` is the status name. Returns
// null only when the engine cannot create the strings or the error object.
napi_value error_value(napi_env env, const AddonError& error);

// Leaves an exception pending. An exception that is already pending wins over `error`; a
// "PendingException" status throws nothing, since the pending exception is the one to report.
void throw_addon_error(napi_env env, const AddonError& error);

// Ends the process with a diagnostic on standard error. Only for failures that are not an
// AddonError: exhausted memory, a broken invariant, an engine that cannot create an Error.
[[noreturn]] void fatal(const char* location, const char* message) noexcept;

// Ends the process with the currently handled C++ exception as diagnostic. Call it from a catch
// block only.
[[noreturn]] void fatal_current_exception(const char* location) noexcept;

// Runs `body` and ends the process if it throws, so that no C++ exception reaches Node-API.
// Every callback that Node-API calls (functions, constructors, finalizers, async work) goes
// through here.
// Without C++ exceptions (the WebAssembly build) nothing can escape the body.
template <typename Body>
decltype(auto) guarded(const char* location, Body&& body) noexcept
{
#if defined(__cpp_exceptions)
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        fatal_current_exception(location);
    }
#else
    static_cast<void>(location);
    return std::forward<Body>(body)();
#endif
}

// Finishes a callback body: returns the value, or throws the error and returns null.
inline napi_value finish(napi_env env, Result<napi_value> result)
{
    if (result.ok()) {
        return result.value();
    }
    throw_addon_error(env, result.error());
    return nullptr;
}

}  // namespace cs::binding
