// operator new for the WebAssembly build, which has no C++ exceptions.
//
// libc++ built without exceptions returns null from a failed operator new, and the containers
// would then write through it: at address 0, which is valid memory in WebAssembly. Here a failed
// allocation stops the call with a trap instead. The storage an input can make large is tried
// before it is allocated (common/allocation.hpp), so inputs that are too large get a coded
// Error; the trap is left for small allocations once the whole address space is in use.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

void* allocate_or_trap(std::size_t size) noexcept
{
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        __builtin_trap();
    }
    return memory;
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate_or_trap(size);
}

void* operator new[](std::size_t size)
{
    return allocate_or_trap(size);
}

void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}
