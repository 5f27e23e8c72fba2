// The one place where the test addons (test/addon/, the module's sources built with
// CS_TEST_HOOKS) differ from the shipped addon: their records count themselves, for the finalizer
// and teardown tests, and their ComputeShuffledIndex constructor reads a fourth argument. In the
// shipped addon a LiveObject is empty and there is no counter at all.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cs::binding {

enum class LiveKind : size_t
{
    ShuffledIndex = 0,  // native record of a ComputeShuffledIndex instance
    AsyncShuffle = 1,   // queued asynchronous shuffle
};
inline constexpr size_t k_live_kinds = 2;

#if defined(CS_TEST_HOOKS)
inline constexpr bool k_test_build = true;
// Process-wide so that records freed by a terminated worker are seen too.
inline std::array<std::atomic<int64_t>, k_live_kinds> g_live_objects{};
#else
inline constexpr bool k_test_build = false;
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
