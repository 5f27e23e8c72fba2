// AddonError to JavaScript: the Error value, the throwing rule, and the fatal exit for a broken
// internal invariant.
#pragma once

#include <node_api.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "binding/messages.hpp"
#include "common/addon_error.hpp"

namespace cs::binding {

// A host status as an AddonStatus: 0 to 22 unchanged, anything else Unknown.
constexpr AddonStatus to_addon_status(napi_status status) noexcept
{
    return status_from_code(static_cast<int64_t>(status));
}

// An AddonError for a failed Node-API call.
inline AddonError napi_failure(napi_status status, std::string_view reason)
{
    return AddonError{to_addon_status(status), std::string(reason)};
}

// A plain `Error` whose `message` is the reason and whose `code` is the status name. Returns
// null only when the engine cannot create the strings or the error object.
napi_value error_value(napi_env env, const AddonError& error);

// Leaves an exception pending. An exception that is already pending wins over `error`; a
// "PendingException" status throws nothing, since the pending exception is the one to report.
void throw_addon_error(napi_env env, const AddonError& error);

// Ends the process with a diagnostic on standard error. Only for a broken internal invariant (an
// engine that cannot create an Error is one), never for bad input or exhausted memory. Both texts
// are static and nothing here allocates: should the host's own report fail for want of memory,
// the texts go to standard error directly and the process aborts.
[[noreturn]] void fatal(const char* location, const char* message) noexcept;

// Ends the process with the currently handled C++ exception as diagnostic. Call it from a catch
// block only.
[[noreturn]] void fatal_current_exception(const char* location) noexcept;

// Leaves a GenericFailure Error with messages::call_out_of_memory pending, unless an exception
// is pending already. Allocates nothing on the C++ heap. Every allocation that can fail for its
// size is refused where it is made, with a reason naming it, so this is the last resort for the
// small ones, once exhausted memory reaches an export's outermost frame.
void throw_out_of_memory(napi_env env) noexcept;

// Runs `body` and ends the process if it throws, so that no C++ exception reaches Node-API.
// Callbacks that have no JavaScript caller to throw to (finalizers, async work) go through here.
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

// The same for an export that JavaScript calls: exhausted memory becomes a thrown coded Error
// and the export returns no value. Safe because every export builds its state in locals that
// unwinding releases, and the records that outlive a call are only changed in ways that do not
// throw.
template <typename Body>
napi_value guarded(napi_env env, const char* location, Body&& body) noexcept
{
#if defined(__cpp_exceptions)
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        throw_out_of_memory(env);
        return nullptr;
    } catch (...) {
        fatal_current_exception(location);
    }
#else
    static_cast<void>(env);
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
