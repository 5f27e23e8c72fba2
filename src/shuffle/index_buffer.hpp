// Scratch storage for a whole-list shuffle that is not handed back to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cs {

// Owned, fixed-length, uninitialised storage of 32-bit indices.
//
// A list of a million indices fills 4 MB. Taken from the heap, its pages are often fresh (the
// allocator returns freed blocks of that size to the system), and each of its 1024 pages then
// costs a fault on first write: some milliseconds in all on a virtual machine, a fifth of the
// shuffle itself. On Linux, storage of at least one huge page is therefore mapped directly and
// advised for transparent huge pages, so that 4 MB fault in two steps; where the system declines
// the advice it still faults page by page, as heap memory does. Smaller lists, and other
// systems, take uninitialised heap memory.
class IndexBuffer
{
  public:
    // Throws std::bad_alloc when the storage cannot be had (ends the program in a build without
    // exceptions: try the size with storage_available first, common/allocation.hpp).
    explicit IndexBuffer(size_t length);
    ~IndexBuffer();

    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    [[nodiscard]] std::span<uint32_t> span() noexcept { return {data_, length_}; }
    [[nodiscard]] std::span<const uint32_t> span() const noexcept { return {data_, length_}; }
    [[nodiscard]] size_t size() const noexcept { return length_; }

  private:
    uint32_t* data_ = nullptr;
    size_t length_ = 0;
#if defined(__linux__)
    // The whole mapping, when the storage is mapped; its start is page-aligned, data_ is not
    // always its start.
    void* mapping_ = nullptr;
    size_t mapping_bytes_ = 0;
#endif
    std::unique_ptr<uint32_t[]> heap_;
};

}  // namespace cs
