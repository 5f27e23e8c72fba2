// `fatalWithHeapExhausted()` takes every block the heap can still give, down to 16 bytes, and
// then ends the process through the fatal path, as a broken internal invariant does: the
// diagnostic must still reach standard error, and the process must end by SIGABRT, with no
// allocation of its own to fail. It refuses to run without an address-space limit, which is what
// bounds the heap it takes.
#include <cstddef>
#include <cstdlib>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "binding/errors.hpp"
#include "test_exports.hpp"

namespace cs::binding {
namespace {

// True when the address space is limited, so that taking the heap ends in a failed allocation.
bool address_space_limited() noexcept
{
#if defined(__linux__)
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
#else
    return false;
#endif
}

// The blocks taken, chained through their first bytes; never freed, since the process ends next.
// Volatile, so that the compiler keeps every allocation.
void* volatile g_taken = nullptr;

// Takes blocks of halving sizes until not even 16 bytes can be had.
void take_the_heap() noexcept
{
    for (size_t block = size_t{1} << 20; block >= 16; block /= 2) {
        for (void* taken = std::malloc(block); taken != nullptr; taken = std::malloc(block)) {
            *static_cast<void**>(taken) = g_taken;
            g_taken = taken;
        }
    }
}

}  // namespace

napi_value fatal_with_heap_exhausted(napi_env env, napi_callback_info /*info*/) noexcept
{
    if (!address_space_limited()) {
        throw_addon_error(env, AddonError::generic("fatalWithHeapExhausted needs an address-space "
                                                   "limit (ulimit -v) on Linux"));
        return nullptr;
    }
    take_the_heap();
    fatal("consensus-shuffle: fatalWithHeapExhausted", "a broken invariant with no heap left");
}

}  // namespace cs::binding
