// NEON swap pass for AArch64, where NEON is part of the base architecture.
//
// Each step exchanges 8 pairs: it loads the low chunk list[i .. i + 8) and the high chunk
// list[q .. q + 8), q = j - 7, each as two 4-lane vectors. Lane t of the high chunk is position
// q + t and pairs with element 7 - t of the low chunk, so the low chunk is reversed (within each
// vector by vrev64q and vextq, and by swapping its two vectors), the 8 decision bits of
// positions q .. j become lane masks through vtstq, the masked lanes are exchanged with vbslq,
// and the low chunk is reversed back before it is stored. A few leading pairs (to align the
// high chunks) and the remainder of fewer than 8 pairs go to the scalar pass.
//
// Big-endian AArch64 uses the scalar pass: the bitmap word below is read little-endian.
#include "cpu/target.hpp"
#include "shuffle/swap_pass.hpp"
#include "shuffle/swap_pass_detail.hpp"

#if defined(CS_ARCH_ARM64)
#include <arm_neon.h>

#include <algorithm>
#include <cstring>
#endif

namespace cs::swap_pass {

#if defined(CS_ARCH_ARM64)
namespace {

using detail::bits_from;
using detail::pairs_to_align;

// Lane t of the result is lane 3 - t of v.
inline uint32x4_t reversed4(uint32x4_t v)
{
    const uint32x4_t halves_reversed = vrev64q_u32(v);
    return vextq_u32(halves_reversed, halves_reversed, 2);
}

void neon_run(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count)
{
    // The decision bit of each lane of the high chunk's first and second vector.
    static constexpr uint32_t k_lane_bits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const uint32x4_t lane_bit_0 = vld1q_u32(k_lane_bits);
    const uint32x4_t lane_bit_1 = vld1q_u32(k_lane_bits + 4);
    size_t k = pairs_to_align(list, hi, count, 32);
    scalar().run(list, bits, lo, hi, k);
    for (; k + 8 <= count; k += 8) {
        uint32_t* low = list + lo + k;
        uint32_t* high = list + (hi - k - 7);
        const uint32x4_t m = vdupq_n_u32(bits_from(bits, hi - k - 7));
        const uint32x4_t mask_0 = vtstq_u32(m, lane_bit_0);
        const uint32x4_t mask_1 = vtstq_u32(m, lane_bit_1);
        // The low chunk reversed: a_0 holds low[7], ..., low[4], a_1 holds low[3], ..., low[0].
        const uint32x4_t a_0 = reversed4(vld1q_u32(low + 4));
        const uint32x4_t a_1 = reversed4(vld1q_u32(low));
        const uint32x4_t b_0 = vld1q_u32(high);
        const uint32x4_t b_1 = vld1q_u32(high + 4);
        vst1q_u32(high, vbslq_u32(mask_0, a_0, b_0));
        vst1q_u32(high + 4, vbslq_u32(mask_1, a_1, b_1));
        vst1q_u32(low + 4, reversed4(vbslq_u32(mask_0, b_0, a_0)));
        vst1q_u32(low, reversed4(vbslq_u32(mask_1, b_1, a_1)));
    }
    scalar().run(list, bits, lo + k, hi - k, count - k);
}

}  // namespace

// NEON is part of the base architecture: every little-endian AArch64 CPU runs this pass.
extern constinit const Implementation k_arm64_neon{"neon", [] { return true; }, neon_run};

#endif

}  // namespace cs::swap_pass
