// Whether the process could still take a given amount of memory, asked without keeping any.
#pragma once

#include <cstddef>

namespace cs {

// True when `bytes` more could be had now: that much is reserved and committed, untouched, and
// released at once. Where the system limits the address space or the commit charge (ulimit -v,
// strict overcommit, the Windows commit limit) this fails some way before an allocation would;
// where it does not, and on systems without such a call, it is true. A cache that grows without
// bound asks it as it grows, so that it stops while the rest of the process can still allocate.
bool memory_headroom_available(size_t bytes) noexcept;

}  // namespace cs
