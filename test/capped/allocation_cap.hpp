// A cap on the size of single allocations through operator new, for the tests of this
// executable: while an AllocationCap lives, an allocation above its size throws std::bad_alloc
// (or gives null, for the nothrow forms), as when memory is exhausted. Unlike an address-space
// limit it also holds under the sanitizers, whose runtimes map more address space than any limit
// leaves. allocation_cap.cpp replaces the global operator new and delete of this executable
// alone; allocations through malloc are not capped.
#pragma once

#include <cstddef>

namespace cs::test {

class AllocationCap
{
  public:
    explicit AllocationCap(size_t max_bytes) noexcept;
    ~AllocationCap();

    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;

    // Allocations refused since this cap was set.
    [[nodiscard]] size_t refused() const noexcept;
};

}  // namespace cs::test
