#include "binding/errors.hpp"
#include "binding/messages.hpp"
#include "shuffle/memory_headroom.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

namespace cs::binding {

// AddonStatus stores host statuses unchanged, so its values must be Node-API's.
static_assert(static_cast<int>(AddonStatus::Ok) == napi_ok);
static_assert(static_cast<int>(AddonStatus::InvalidArg) == napi_invalid_arg);
static_assert(static_cast<int>(AddonStatus::ObjectExpected) == napi_object_expected);
static_assert(static_cast<int>(AddonStatus::StringExpected) == napi_string_expected);
static_assert(static_cast<int>(AddonStatus::NameExpected) == napi_name_expected);
static_assert(static_cast<int>(AddonStatus::FunctionExpected) == napi_function_expected);
static_assert(static_cast<int>(AddonStatus::NumberExpected) == napi_number_expected);
static_assert(static_cast<int>(AddonStatus::BooleanExpected) == napi_boolean_expected);
static_assert(static_cast<int>(AddonStatus::ArrayExpected) == napi_array_expected);
static_assert(static_cast<int>(AddonStatus::GenericFailure) == napi_generic_failure);
static_assert(static_cast<int>(AddonStatus::PendingException) == napi_pending_exception);
static_assert(static_cast<int>(AddonStatus::Cancelled) == napi_cancelled);
static_assert(static_cast<int>(AddonStatus::EscapeCalledTwice) == napi_escape_called_twice);
static_assert(static_cast<int>(AddonStatus::HandleScopeMismatch) == napi_handle_scope_mismatch);
static_assert(static_cast<int>(AddonStatus::CallbackScopeMismatch) == napi_callback_scope_mismatch);
static_assert(static_cast<int>(AddonStatus::QueueFull) == napi_queue_full);
static_assert(static_cast<int>(AddonStatus::Closing) == napi_closing);
static_assert(static_cast<int>(AddonStatus::BigintExpected) == napi_bigint_expected);
static_assert(static_cast<int>(AddonStatus::DateExpected) == napi_date_expected);
static_assert(static_cast<int>(AddonStatus::ArrayBufferExpected) == napi_arraybuffer_expected);
static_assert(static_cast<int>(AddonStatus::DetachableArraybufferExpected) ==
              napi_detachable_arraybuffer_expected);
static_assert(static_cast<int>(AddonStatus::WouldDeadlock) == napi_would_deadlock);
static_assert(static_cast<int>(AddonStatus::NoExternalBuffersAllowed) ==
              napi_no_external_buffers_allowed);

namespace {

napi_value make_string(napi_env env, std::string_view text)
{
    napi_value out = nullptr;
    if (napi_create_string_utf8(env, text.data(), text.size(), &out) != napi_ok) {
        return nullptr;
    }
    return out;
}

}  // namespace

napi_value error_value(napi_env env, const AddonError& error)
{
    napi_value code = make_string(env, status_name(error.status));
    napi_value message = make_string(env, error.reason);
    if (code == nullptr || message == nullptr) {
        return nullptr;
    }
    napi_value out = nullptr;
    if (napi_create_error(env, code, message, &out) != napi_ok) {
        return nullptr;
    }
    return out;
}

void throw_addon_error(napi_env env, const AddonError& error)
{
    if (error.status == AddonStatus::PendingException) {
        return;
    }
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok) {
        fatal("consensus-shuffle: throw_addon_error", "cannot ask for a pending exception");
    }
    if (pending) {
        napi_value first = nullptr;
        if (napi_get_and_clear_last_exception(env, &first) != napi_ok) {
            fatal("consensus-shuffle: throw_addon_error", "cannot take the pending exception");
        }
        napi_throw(env, first);
        return;
    }
    napi_value value = error_value(env, error);
    if (value == nullptr) {
        // Creating the Error failed. If that left an exception pending (an environment being
        // torn down does), the caller sees that one; otherwise the failure would go unreported.
        if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
            return;
        }
        fatal("consensus-shuffle: throw_addon_error", "cannot create an Error value");
    }
    // Refused only when the environment can no longer run JavaScript; nobody is left to see it.
    napi_throw(env, value);
}

void throw_out_of_memory(napi_env env) noexcept
{
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        return;
    }
    // The strings and the Error live on the engine's heap, which may need the held reserve
    // back; refused only when the environment can no longer run JavaScript, and then nobody is
    // left to see it.
    release_engine_reserve();
    static_cast<void>(napi_throw_error(env, "GenericFailure", messages::call_out_of_memory));
}

void fatal(const char* location, const char* message) noexcept
{
#if defined(__cpp_exceptions)
    try {
        napi_fatal_error(location, NAPI_AUTO_LENGTH, message, NAPI_AUTO_LENGTH);
    } catch (...) {
        // The host copies both texts into strings of its own before it reports; when even
        // that fails, report them here, without allocating.
    }
#else
    napi_fatal_error(location, NAPI_AUTO_LENGTH, message, NAPI_AUTO_LENGTH);
#endif
    // Standard error is unbuffered: these writes take no memory.
    std::fputs("FATAL ERROR: ", stderr);
    std::fputs(location, stderr);
    std::fputs(" ", stderr);
    std::fputs(message, stderr);
    std::fputs("\n", stderr);
    std::abort();
}

void fatal_current_exception(const char* location) noexcept
{
#if defined(__cpp_exceptions)
    try {
        throw;
    } catch (const std::bad_alloc&) {
        fatal(location, "out of memory where no caller can be told");
    } catch (const std::exception& e) {
        fatal(location, e.what());
    } catch (...) {
        fatal(location, "unexpected C++ exception");
    }
#else
    fatal(location, "unexpected C++ exception");
#endif
}

}  // namespace cs::binding
