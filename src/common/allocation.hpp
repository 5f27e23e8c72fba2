// Allocation failures as values, in builds with and without C++ exceptions.
//
// The native builds report exhausted memory the standard way, as std::bad_alloc (or
// std::length_error for a size no container can hold); before the storage that an input can make
// large they also ask whether it leaves the engine's reserve (leaves_engine_reserve), so that the
// last of the memory is never taken by this module and the refusal can still be reported. The
// WebAssembly build has no exceptions:
// there a failed operator new ends the program (src/wasm/allocation.cpp), so the storage that
// an input can make large is tried with malloc first, together with a margin for the small
// allocations that follow, and allocated only when that succeeded. The module is single-threaded
// there, so nothing can take the memory between the trial and the allocation.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

#if defined(__cpp_exceptions)
#include <new>
#include <stdexcept>

#include "shuffle/memory_headroom.hpp"
#endif

namespace cs {

// What the trial keeps free beyond the storage itself: the error texts, result objects and
// small containers made after a large allocation.
inline constexpr size_t k_allocation_margin = size_t{1} << 20;

// True when `bytes` can be allocated now, with the margin to spare: in builds with exceptions the
// engine's reserve, which the allocation itself does not see (the allocation reports the rest).
[[nodiscard]] inline bool storage_available(size_t bytes) noexcept
{
#if defined(__cpp_exceptions)
    return leaves_engine_reserve(bytes);
#else
    if (bytes > SIZE_MAX - k_allocation_margin) {
        return false;
    }
    // Through a volatile pointer: a malloc whose result is only compared and freed may be
    // removed by the optimiser, which then takes it as successful.
    void* volatile trial = std::malloc(bytes + k_allocation_margin);
    if (trial == nullptr) {
        return false;
    }
    std::free(trial);
    return true;
#endif
}

// Runs `allocate`, which makes storage of about `bytes` in one piece (a container's reserve,
// resize or construction), and tells whether it could.
template <typename Allocate>
[[nodiscard]] bool try_allocate(size_t bytes, Allocate&& allocate) noexcept
{
#if defined(__cpp_exceptions)
    if (!storage_available(bytes)) {
        return false;
    }
    try {
        std::forward<Allocate>(allocate)();
        return true;
    } catch (const std::bad_alloc&) {
        release_engine_reserve();
        return false;
    } catch (const std::length_error&) {
        return false;
    }
#else
    if (!storage_available(bytes)) {
        return false;
    }
    std::forward<Allocate>(allocate)();
    return true;
#endif
}

// Runs `body` and returns its result; in builds with exceptions, memory that runs out inside it
// gives `on_exhausted()` instead, once the held reserve is given back to the engine
// (memory_headroom.hpp), which needs room now. Without exceptions the body's large allocations are
// tried first (try_allocate) and any other failure ends the program.
template <typename Body, typename OnExhausted>
auto on_exhausted_memory(Body&& body, OnExhausted&& on_exhausted)
    -> decltype(std::forward<Body>(body)())
{
#if defined(__cpp_exceptions)
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        release_engine_reserve();
        return std::forward<OnExhausted>(on_exhausted)();
    } catch (const std::length_error&) {
        return std::forward<OnExhausted>(on_exhausted)();
    }
#else
    static_cast<void>(on_exhausted);
    return std::forward<Body>(body)();
#endif
}

}  // namespace cs
