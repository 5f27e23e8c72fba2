// The scalar swap pass and the choice of pass.
#include "shuffle/swap_pass.hpp"
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "shuffle/swap_pass_detail.hpp"

#include <atomic>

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

constexpr Implementation k_scalar{"scalar", scalar_run};

const Implementation* choose()
{
    if (const Implementation* avx512 = x86_avx512()) {
        return avx512;
    }
    if (const Implementation* avx2 = x86_avx2()) {
        return avx2;
    }
    if (const Implementation* neon = arm64_neon()) {
        return neon;
    }
    if (const Implementation* simd128 = wasm_simd128()) {
        return simd128;
    }
    return &k_scalar;
}

std::atomic<const Implementation*> g_active{choose()};

}  // namespace

const Implementation& scalar()
{
    return k_scalar;
}

const Implementation* wasm_simd128()
{
#if defined(CS_ARCH_WASM_SIMD128)
    return cpu::features().wasm_simd128 ? &detail::k_wasm_simd128 : nullptr;
#else
    return nullptr;
#endif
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
