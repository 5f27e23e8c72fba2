#include "shuffle/index_buffer.hpp"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cs {
namespace {

#if defined(__linux__)
// The transparent huge page size with 4 KB base pages (x86-64, most arm64 kernels).
constexpr size_t k_huge_page_bytes = size_t{2} << 20;
#endif

}  // namespace

IndexBuffer::IndexBuffer(size_t length) : length_(length)
{
    if (length > std::numeric_limits<size_t>::max() / sizeof(uint32_t)) {
#if defined(__cpp_exceptions)
        throw std::bad_alloc();
#else
        std::abort();
#endif
    }
#if defined(__linux__)
    const size_t bytes = length * sizeof(uint32_t);
    if (bytes >= k_huge_page_bytes && bytes <= std::numeric_limits<size_t>::max() / 4) {
        // Whole huge pages from an aligned start: a last page only partly advised would be split
        // off and fault page by page. One huge page more is mapped so that the start can be
        // aligned inside the mapping.
        const size_t advised = (bytes + k_huge_page_bytes - 1) & ~(k_huge_page_bytes - 1);
        const size_t mapped = advised + k_huge_page_bytes;
        void* mapping =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::bad_alloc();
        }
        mapping_ = mapping;
        mapping_bytes_ = mapped;
        const auto start = reinterpret_cast<uintptr_t>(mapping);
        const uintptr_t aligned = (start + k_huge_page_bytes - 1) & ~(k_huge_page_bytes - 1);
        data_ = reinterpret_cast<uint32_t*>(static_cast<std::byte*>(mapping) + (aligned - start));
        // Advice only: if it is declined the pages fault one by one.
        static_cast<void>(madvise(data_, advised, MADV_HUGEPAGE));
        return;
    }
#endif
    heap_ = std::make_unique_for_overwrite<uint32_t[]>(length);
    data_ = heap_.get();
}

IndexBuffer::~IndexBuffer()
{
#if defined(__linux__)
    if (mapping_ != nullptr) {
        static_cast<void>(munmap(mapping_, mapping_bytes_));
    }
#endif
}

}  // namespace cs
