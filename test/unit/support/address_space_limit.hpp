// An address-space limit for one test: the memory the process maps now plus a headroom, so that
// an allocation larger than the headroom fails as it does when memory is exhausted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

// Only on Linux, and not under a sanitizer, whose runtime maps terabytes of shadow memory that no
// limit of this kind leaves room for.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CS_CAN_LIMIT_ADDRESS_SPACE 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#undef CS_CAN_LIMIT_ADDRESS_SPACE
#endif
#endif

namespace cs::test {

// Applies the limit on construction and restores the previous one on destruction (or on
// lift()). When the limit cannot be applied here, unavailable() says why and nothing is changed;
// tests skip with that text.
//
// An allocation that cannot be mapped falls back to free space inside the heap, which the limit
// does not see. A test whose margin is smaller than what earlier tests of the same process left
// free there passes max_free_heap: above it the limit is not applied (ctest runs every test in a
// process of its own, where the heap starts nearly empty).
class AddressSpaceLimit
{
  public:
    explicit AddressSpaceLimit(size_t headroom, size_t max_free_heap = SIZE_MAX)
    {
#if defined(CS_CAN_LIMIT_ADDRESS_SPACE)
#if defined(__GLIBC__)
        // Free heap left by earlier tests in this process would count as mapped, and an
        // allocation that cannot be mapped falls back to it: give it back first.
        malloc_trim(0);
#if __GLIBC_PREREQ(2, 33)
        const size_t free_heap = mallinfo2().fordblks;
        if (free_heap > max_free_heap) {
            unavailable_ = "the heap holds " + std::to_string(free_heap >> 20) +
                           " MiB freed by earlier tests of this process";
            return;
        }
#endif
#endif
        size_t mapped_pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%zu", &mapped_pages) != 1) {
                mapped_pages = 0;
            }
            std::fclose(statm);
        }
        if (mapped_pages == 0) {
            unavailable_ = "cannot read the size of the address space in use";
            return;
        }
        const size_t mapped = mapped_pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (getrlimit(RLIMIT_AS, &saved_) != 0) {
            unavailable_ = "cannot read the address-space limit";
            return;
        }
        rlimit limited = saved_;
        limited.rlim_cur = mapped + headroom;
        if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < limited.rlim_cur) {
            limited.rlim_cur = saved_.rlim_cur;
        }
        if (setrlimit(RLIMIT_AS, &limited) != 0) {
            unavailable_ = "cannot set an address-space limit";
            return;
        }
        active_ = true;
#if defined(__GLIBC__)
        // Allocations of more than 128 KiB are mapped on their own and unmapped when freed, so
        // that what the limit admits does not depend on what the heap kept from earlier tests
        // (glibc otherwise raises that threshold as large blocks are freed).
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
        // qemu-user accepts the limit but does not pass it on to the host: there an allocation
        // beyond it would succeed.
        const size_t probe_bytes = headroom + (size_t{1} << 30);
        void* probe = mmap(nullptr, probe_bytes, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (probe != MAP_FAILED) {
            munmap(probe, probe_bytes);
            lift();
            unavailable_ = "the address-space limit is not enforced here";
        }
#else
        static_cast<void>(headroom);
        static_cast<void>(max_free_heap);
        unavailable_ = "needs a Linux address-space limit and no sanitizer";
#endif
    }

    ~AddressSpaceLimit()
    {
        lift();
    }

    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    // Empty while the limit holds.
    [[nodiscard]] const std::string& unavailable() const
    {
        return unavailable_;
    }

    // Restores the previous limit; returns false if that fails.
    bool lift()
    {
#if defined(CS_CAN_LIMIT_ADDRESS_SPACE)
        if (active_) {
            active_ = false;
            return setrlimit(RLIMIT_AS, &saved_) == 0;
        }
#endif
        return true;
    }

  private:
    std::string unavailable_;
#if defined(CS_CAN_LIMIT_ADDRESS_SPACE)
    rlimit saved_{};
    bool active_ = false;
#endif
};

}  // namespace cs::test
