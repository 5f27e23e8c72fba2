// SHA-256 over WebAssembly SIMD128, four messages at a time: the primitives of the lane-parallel
// entry points (sha256_lanes.hpp), one message in each 32-bit lane. WebAssembly has no SHA-256
// instructions, so the lanes go the other way from the x86 and AArch64 paths.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "sha256/sha256.hpp"

#if defined(CS_ARCH_WASM_SIMD128)

#define CS_SHA256_FEATURES "simd128"
#include "sha256/sha256_lanes.hpp"

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace cs::sha256 {
namespace {

struct WasmSimd128
{
    using Vector = v128_t;
    static constexpr size_t k_lanes = 4;

    static CS_SHA256_INLINE v128_t splat(uint32_t x)
    {
        return wasm_i32x4_splat(static_cast<int32_t>(x));
    }
    static CS_SHA256_INLINE v128_t lane_index() { return wasm_i32x4_make(0, 1, 2, 3); }
    static CS_SHA256_INLINE v128_t load(const uint32_t* words) { return wasm_v128_load(words); }
    static CS_SHA256_INLINE v128_t add(v128_t a, v128_t b) { return wasm_i32x4_add(a, b); }
    static CS_SHA256_INLINE v128_t bit_xor(v128_t a, v128_t b) { return wasm_v128_xor(a, b); }
    static CS_SHA256_INLINE v128_t bit_and(v128_t a, v128_t b) { return wasm_v128_and(a, b); }
    static CS_SHA256_INLINE v128_t bit_or(v128_t a, v128_t b) { return wasm_v128_or(a, b); }

    template <int N>
    static CS_SHA256_INLINE v128_t shr(v128_t x)
    {
        return wasm_u32x4_shr(x, N);
    }

    template <int N>
    static CS_SHA256_INLINE v128_t shl(v128_t x)
    {
        return wasm_i32x4_shl(x, N);
    }

    // SIMD128 has no rotate.
    template <int N>
    static CS_SHA256_INLINE v128_t rotr(v128_t x)
    {
        return wasm_v128_or(wasm_u32x4_shr(x, N), wasm_i32x4_shl(x, 32 - N));
    }

    static CS_SHA256_INLINE v128_t select(v128_t a, v128_t b, v128_t mask)
    {
        return wasm_v128_bitselect(a, b, mask);
    }

    static CS_SHA256_INLINE v128_t byte_swap(v128_t x)
    {
        return wasm_i8x16_shuffle(x, x, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    }

    // Transposes the four lanes of a ... d and of e ... h into the two halves of each block's
    // digest.
    static CS_SHA256_INLINE void store_digests(const v128_t (&h)[8], uint8_t* out)
    {
        for (size_t half = 0; half < 2; ++half) {
            const v128_t* q = h + 4 * half;
            const v128_t ab_low = wasm_i32x4_shuffle(q[0], q[1], 0, 4, 1, 5);
            const v128_t ab_high = wasm_i32x4_shuffle(q[0], q[1], 2, 6, 3, 7);
            const v128_t cd_low = wasm_i32x4_shuffle(q[2], q[3], 0, 4, 1, 5);
            const v128_t cd_high = wasm_i32x4_shuffle(q[2], q[3], 2, 6, 3, 7);
            uint8_t* base = out + 16 * half;
            wasm_v128_store(base, wasm_i32x4_shuffle(ab_low, cd_low, 0, 1, 4, 5));
            wasm_v128_store(base + 32, wasm_i32x4_shuffle(ab_low, cd_low, 2, 3, 6, 7));
            wasm_v128_store(base + 64, wasm_i32x4_shuffle(ab_high, cd_high, 0, 1, 4, 5));
            wasm_v128_store(base + 96, wasm_i32x4_shuffle(ab_high, cd_high, 2, 3, 6, 7));
        }
    }
};

}  // namespace

extern constinit const Implementation k_wasm_simd128 =
    Lanes<WasmSimd128>::implementation("wasm_simd128", [] { return cpu::features().wasm_simd128; });

}  // namespace cs::sha256

#endif
