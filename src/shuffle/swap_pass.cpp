// The scalar swap pass, the table of passes and the choice of pass.
#include "shuffle/swap_pass.hpp"
#include "cpu/dispatch.hpp"
#include "cpu/target.hpp"
#include "shuffle/swap_pass_detail.hpp"

#include <array>
#include <atomic>
#include <cstring>

namespace cs::swap_pass {
namespace {

void scalar_run(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const size_t i = lo + k;
        const size_t j = hi - k;
        // All ones when the decision bit of j is set: the exchange is a masked XOR, so the
        // unpredictable bit never reaches a branch.
        const uint32_t mask = 0u - ((uint32_t{bits[j >> 3]} >> (j & 7)) & 1u);
        const uint32_t a = list[i];
        const uint32_t b = list[j];
        const uint32_t d = (a ^ b) & mask;
        list[i] = a ^ d;
        list[j] = b ^ d;
    }
}

constexpr Implementation k_scalar{"scalar", [] { return true; }, scalar_run};

// Every pass of the build, in order of preference. An instruction-set file adds its row here;
// what it needs from the CPU is its own runs_here().
constexpr const Implementation* k_implementations[] = {
#if defined(CS_ARCH_X86_64)
    &detail::k_x86_avx512,
    &detail::k_x86_avx2,
#endif
#if defined(CS_ARCH_ARM64)
    &detail::k_arm64_neon,
#endif
#if defined(CS_ARCH_WASM_SIMD128)
    &detail::k_wasm_simd128,
#endif
    &k_scalar,
};

// Runs `impl` and the scalar pass on the same lists and bitmaps and compares the lists: passes
// of 0 to 40 pairs from the first few start positions, with gaps between the halves of 0 to 2
// elements, which reach every vector pass's aligning prologue, its full steps and its scalar
// remainder, and one long pass of a few hundred pairs.
bool agrees_with_scalar(const Implementation& impl)
{
    constexpr size_t k_length = 1024;
    std::array<uint32_t, k_length> start{};
    std::array<uint8_t, k_length / 8 + k_bitmap_padding> bits{};
    uint64_t state = 0x9e3779b97f4a7c15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (uint32_t& v : start) {
        v = static_cast<uint32_t>(next());
    }
    for (uint8_t& b : bits) {
        b = static_cast<uint8_t>(next());
    }
    std::array<uint32_t, k_length> got{};
    std::array<uint32_t, k_length> want{};
    const auto same_pass = [&](size_t lo, size_t hi, size_t count) {
        got = start;
        want = start;
        impl.run(got.data(), bits.data(), lo, hi, count);
        k_scalar.run(want.data(), bits.data(), lo, hi, count);
        return got == want;
    };
    for (size_t lo = 0; lo < 16; ++lo) {
        for (size_t count = 0; count <= 40; ++count) {
            for (size_t gap = 0; gap < 3; ++gap) {
                if (!same_pass(lo, lo + 2 * count + gap, count)) {
                    return false;
                }
            }
        }
    }
    return same_pass(3, k_length - 2, (k_length - 4) / 2);
}

std::atomic<const Implementation*> g_active{
    &cpu::first_that_runs_and_agrees(implementations(), k_scalar, agrees_with_scalar)};

}  // namespace

const Implementation& scalar()
{
    return k_scalar;
}

std::span<const Implementation* const> implementations()
{
    return k_implementations;
}

const Implementation* find(std::string_view name)
{
    return cpu::find_by_name(implementations(), name);
}

const Implementation& checked_or_scalar(const Implementation* candidate)
{
    if (candidate != nullptr && agrees_with_scalar(*candidate)) {
        return *candidate;
    }
    return k_scalar;
}

const Implementation& active()
{
    return *g_active.load(std::memory_order_relaxed);
}

void set_active(const Implementation& impl)
{
    g_active.store(&impl, std::memory_order_relaxed);
}

}  // namespace cs::swap_pass
