#include "shuffle/memory_headroom.hpp"

#include <cstdint>

#if defined(_WIN32)
#include "common/windows_api.hpp"
#elif defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

namespace cs {

bool memory_headroom_available(size_t bytes) noexcept
{
#if defined(_WIN32)
    void* memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) {
        return false;
    }
    static_cast<void>(VirtualFree(memory, 0, MEM_RELEASE));
    return true;
#elif defined(__unix__) || defined(__APPLE__)
    // Writable and private, so that strict overcommit charges it; never touched, so that no page
    // is ever backed.
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    static_cast<void>(munmap(memory, bytes));
    return true;
#else
    static_cast<void>(bytes);
    return true;
#endif
}

bool leaves_engine_reserve(size_t bytes) noexcept
{
    if (bytes > SIZE_MAX - k_engine_reserve_bytes) {
        return false;
    }
    if (bytes < k_reserve_check_min_bytes) {
        return true;
    }
    return memory_headroom_available(bytes + k_engine_reserve_bytes);
}

}  // namespace cs
