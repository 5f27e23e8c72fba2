// WebAssembly SIMD128 swap pass.
//
// Each step exchanges 8 pairs, as the NEON pass does: it loads the low chunk list[i .. i + 8) and
// the high chunk list[q .. q + 8), q = j - 7, each as two 4-lane vectors. Lane t of the high
// chunk is position q + t and pairs with element 7 - t of the low chunk, so the low chunk is
// reversed (within each vector by a shuffle, and by swapping its two vectors), the 8 decision
// bits of positions q .. j become lane masks, the masked lanes are exchanged with bitselect, and
// the low chunk is reversed back before it is stored. A few leading pairs (to align the high
// chunks) and the remainder of fewer than 8 pairs go to the scalar pass.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "shuffle/swap_pass.hpp"
#include "shuffle/swap_pass_detail.hpp"

#if defined(CS_ARCH_WASM_SIMD128)
#include <wasm_simd128.h>

namespace cs::swap_pass {
namespace {

using detail::bits_from;
using detail::pairs_to_align;

// Lane t of the result is lane 3 - t of v.
inline v128_t reversed4(v128_t v)
{
    return wasm_i32x4_shuffle(v, v, 3, 2, 1, 0);
}

void simd128_run(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count)
{
    // The decision bit of each lane of the high chunk's first and second vector.
    const v128_t lane_bit_0 = wasm_i32x4_make(1, 2, 4, 8);
    const v128_t lane_bit_1 = wasm_i32x4_make(16, 32, 64, 128);
    size_t k = pairs_to_align(list, hi, count, 16);
    scalar().run(list, bits, lo, hi, k);
    for (; k + 8 <= count; k += 8) {
        uint32_t* low = list + lo + k;
        uint32_t* high = list + (hi - k - 7);
        const v128_t m = wasm_i32x4_splat(static_cast<int32_t>(bits_from(bits, hi - k - 7)));
        const v128_t mask_0 = wasm_i32x4_eq(wasm_v128_and(m, lane_bit_0), lane_bit_0);
        const v128_t mask_1 = wasm_i32x4_eq(wasm_v128_and(m, lane_bit_1), lane_bit_1);
        // The low chunk reversed: a_0 holds low[7], ..., low[4], a_1 holds low[3], ..., low[0].
        const v128_t a_0 = reversed4(wasm_v128_load(low + 4));
        const v128_t a_1 = reversed4(wasm_v128_load(low));
        const v128_t b_0 = wasm_v128_load(high);
        const v128_t b_1 = wasm_v128_load(high + 4);
        wasm_v128_store(high, wasm_v128_bitselect(a_0, b_0, mask_0));
        wasm_v128_store(high + 4, wasm_v128_bitselect(a_1, b_1, mask_1));
        wasm_v128_store(low + 4, reversed4(wasm_v128_bitselect(b_0, a_0, mask_0)));
        wasm_v128_store(low, reversed4(wasm_v128_bitselect(b_1, a_1, mask_1)));
    }
    scalar().run(list, bits, lo + k, hi - k, count - k);
}

}  // namespace

extern constinit const Implementation k_wasm_simd128{
    "wasm_simd128", [] { return cpu::features().wasm_simd128; }, simd128_run};

}  // namespace cs::swap_pass

#endif
