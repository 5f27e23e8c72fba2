// Counts of the native records that JavaScript objects own, for the finalizer and teardown
// tests. Compiled in only when CS_TEST_HOOKS is defined (the test addons); in the shipped addon
// every operation here is empty and there is no counter at all.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cs::binding {

enum class LiveKind : size_t
{
    ResultList = 0,     // storage handed to the engine as an external array buffer
    ShuffledIndex = 1,  // native record of a ComputeShuffledIndex instance
    AsyncShuffle = 2,   // queued asynchronous shuffle
    Foreign = 3,        // record of a ForeignWrapped instance (test addons), not the module's
};
inline constexpr size_t k_live_kinds = 4;

#if defined(CS_TEST_HOOKS)
// Test builds only: process-wide so that records freed by a terminated worker are seen too.
inline std::array<std::atomic<int64_t>, k_live_kinds> g_live_objects{};

inline int64_t live_count(LiveKind kind) noexcept
{
    return g_live_objects[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
}
#endif

// Member of a counted record: counts one object of `Kind` for as long as the record lives.
template <LiveKind Kind>
struct LiveObject
{
#if defined(CS_TEST_HOOKS)
    LiveObject() noexcept
    {
        g_live_objects[index].fetch_add(1, std::memory_order_relaxed);
    }
    ~LiveObject()
    {
        g_live_objects[index].fetch_sub(1, std::memory_order_relaxed);
    }
    static constexpr size_t index = static_cast<size_t>(Kind);
#else
    LiveObject() noexcept = default;
    ~LiveObject() = default;
#endif
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
};

}  // namespace cs::binding
