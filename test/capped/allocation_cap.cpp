// The replaced global operator new and delete behind AllocationCap. They allocate with malloc
// and free with free, so that the sanitizers still see every allocation and its release; the
// aligned forms stay the runtime's own, with their own matching delete.
#include "allocation_cap.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0 when no cap is set.
std::atomic<size_t> g_max_bytes{0};
std::atomic<size_t> g_refused{0};

void* allocate(size_t bytes) noexcept
{
    const size_t cap = g_max_bytes.load(std::memory_order_relaxed);
    if (cap != 0 && bytes > cap) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);  // NOLINT(cppcoreguidelines-no-malloc)
}

void* allocate_or_throw(size_t bytes)
{
    void* memory = allocate(bytes);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void release(void* memory) noexcept
{
    std::free(memory);  // NOLINT(cppcoreguidelines-no-malloc)
}

}  // namespace

namespace cs::test {

AllocationCap::AllocationCap(size_t max_bytes) noexcept
{
    g_refused.store(0, std::memory_order_relaxed);
    g_max_bytes.store(max_bytes, std::memory_order_relaxed);
}

AllocationCap::~AllocationCap()
{
    g_max_bytes.store(0, std::memory_order_relaxed);
}

size_t AllocationCap::refused() const noexcept
{
    return g_refused.load(std::memory_order_relaxed);
}

}  // namespace cs::test

void* operator new(size_t bytes)
{
    return allocate_or_throw(bytes);
}

void* operator new[](size_t bytes)
{
    return allocate_or_throw(bytes);
}

void* operator new(size_t bytes, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(bytes);
}

void* operator new[](size_t bytes, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(bytes);
}

void operator delete(void* memory) noexcept
{
    release(memory);
}

void operator delete[](void* memory) noexcept
{
    release(memory);
}

void operator delete(void* memory, size_t /*bytes*/) noexcept
{
    release(memory);
}

void operator delete[](void* memory, size_t /*bytes*/) noexcept
{
    release(memory);
}

void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    release(memory);
}

void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    release(memory);
}
