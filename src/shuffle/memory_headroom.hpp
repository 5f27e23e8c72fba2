// Whether the process could still take a given amount of memory, asked without keeping any, and
// the reserve that large allocations leave to the rest of the process.
#pragma once

#include <cstddef>

namespace cs {

// True when `bytes` more could be had now: that much is reserved and committed, untouched, and
// released at once. Where the system limits the address space or the commit charge (ulimit -v,
// strict overcommit, the Windows commit limit) this fails some way before an allocation would;
// where it does not, and on systems without such a call, it is true. A cache that grows without
// bound asks it as it grows, so that it stops while the rest of the process can still allocate.
bool memory_headroom_available(size_t bytes) noexcept;

// What a result or a shuffle's working storage leaves free: the JavaScript engine's own
// allocations (the Error that reports a refusal, its stack trace, the heap pages that the caller
// fills next) must still find room once this module has taken its share. An engine that cannot
// allocate ends the process, and an Error the engine cannot build throws std::bad_alloc from
// inside the engine, which nothing can catch safely.
inline constexpr size_t k_engine_reserve_bytes = size_t{16} << 20;

// Sizes below which leaves_engine_reserve does not ask: the two system calls would cost a small
// call a few percent, and so little may come out of memory that the C allocator already holds
// (free, but mapped), which a reservation of fresh address space cannot see.
inline constexpr size_t k_reserve_check_min_bytes = size_t{64} << 10;

// True when `bytes` can be had with k_engine_reserve_bytes to spare (memory_headroom_available);
// true for sizes below k_reserve_check_min_bytes. When not, it gives back the held reserve below
// first, for the Error that reports the refusal; when so, it takes that reserve again if it was
// given back.
bool leaves_engine_reserve(size_t bytes) noexcept;

// The held reserve: k_engine_reserve_bytes of address space that the process maps, inaccessible
// and never backed, from the module's loading on. A limit that the process meets with less than
// the reserve free (a cap set just above what it maps) then still leaves the engine that much
// once the module gives it back, which it does where it finds memory short: before a refusal,
// and when the caches of a ComputeShuffledIndex stop for want of headroom. Only where the system
// limits the address space can a mapping keep memory for someone else; elsewhere both calls do
// nothing. Safe from any thread.
void hold_engine_reserve() noexcept;
void release_engine_reserve() noexcept;

}  // namespace cs
