#include "shuffle/memory_headroom.hpp"

#include <atomic>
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

namespace {

#if defined(__unix__) || defined(__APPLE__)
// The held reserve's mapping, or null while it is given back.
std::atomic<void*> g_held_reserve{nullptr};
#endif

// Whether the held reserve is mapped now; true where there is none to take.
bool reserve_held() noexcept
{
#if defined(__unix__) || defined(__APPLE__)
    return g_held_reserve.load(std::memory_order_relaxed) != nullptr;
#else
    return true;
#endif
}

}  // namespace

void hold_engine_reserve() noexcept
{
#if defined(__unix__) || defined(__APPLE__)
    if (g_held_reserve.load(std::memory_order_relaxed) != nullptr) {
        return;
    }
    // Inaccessible and not charged to the commit limit: it only takes address space.
    void* memory = mmap(nullptr, k_engine_reserve_bytes, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    void* expected = nullptr;
    if (!g_held_reserve.compare_exchange_strong(expected, memory)) {
        static_cast<void>(munmap(memory, k_engine_reserve_bytes));  // another thread held one
    }
#endif
}

void release_engine_reserve() noexcept
{
#if defined(__unix__) || defined(__APPLE__)
    if (void* memory = g_held_reserve.exchange(nullptr)) {
        static_cast<void>(munmap(memory, k_engine_reserve_bytes));
    }
#endif
}

bool leaves_engine_reserve(size_t bytes) noexcept
{
    if (bytes < k_reserve_check_min_bytes) {
        return true;
    }
    if (bytes > SIZE_MAX - 2 * k_engine_reserve_bytes ||
        !memory_headroom_available(bytes + k_engine_reserve_bytes)) {
        release_engine_reserve();
        return false;
    }
    // Taken again only where that still leaves the engine its reserve free beside the storage:
    // else the storage and the held reserve together would take what the engine needs now.
    if (!reserve_held() && memory_headroom_available(bytes + 2 * k_engine_reserve_bytes)) {
        hold_engine_reserve();
    }
    return true;
}

}  // namespace cs
