// The scalar swap pass, the table of passes and the choice of pass.
#include "shuffle/swap_pass.hpp"
#include "cpu/dispatch.hpp"
#include "shuffle/swap_pass_detail.hpp"

#include <array>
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

}  // namespace

// The passes of the instruction-set files, in order of preference: CS_ROW(target, row) for the
// row that the file of that target defines (cpu/dispatch.hpp). A new pass is its file (in its
// target's group of cmake/sources.json) and one line here.
#define CS_SWAP_PASS_ROWS(CS_ROW) \
    CS_ROW(X86_64, k_x86_avx512)  \
    CS_ROW(X86_64, k_x86_avx2)    \
    CS_ROW(ARM64, k_arm64_neon)   \
    CS_ROW(WASM_SIMD128, k_wasm_simd128)

CS_SWAP_PASS_ROWS(CS_DECLARE_ROW)

namespace {

// Every pass of the build, in order of preference; what each needs from the CPU is its own
// runs_here().
// (clang-format would read the & after the rows as an operator.)
// clang-format off
constexpr const Implementation* k_implementations[] = {
    CS_SWAP_PASS_ROWS(CS_LIST_ROW)
    &k_scalar,
};
// clang-format on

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

// The pass in use starts as the scalar one and is replaced at load by the checked choice for this
// CPU; tests may switch it.
constinit cpu::Dispatcher<Implementation> g_dispatch{k_implementations, k_scalar,
                                                     agrees_with_scalar};

[[maybe_unused]] const bool g_chosen_at_load = [] {
    g_dispatch.choose();
    return true;
}();

}  // namespace

const Implementation& scalar()
{
    return k_scalar;
}

std::span<const Implementation* const> implementations()
{
    return g_dispatch.implementations();
}

const Implementation* find(std::string_view name)
{
    return g_dispatch.find(name);
}

const Implementation& checked_or_scalar(const Implementation* candidate)
{
    return g_dispatch.checked_or_fallback(candidate);
}

const Implementation& active()
{
    return g_dispatch.active();
}

void set_active(const Implementation& impl)
{
    g_dispatch.set_active(impl);
}

}  // namespace cs::swap_pass
