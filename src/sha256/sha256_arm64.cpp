// ARMv8 primitives of the specialised SHA-256 entry points, with the crypto extensions' SHA-256
// instructions (sha256h, sha256h2, sha256su0, sha256su1); the entry points themselves are
// sha256_multiblock.hpp.
//
// Big-endian AArch64 is left to the portable implementation: the lane layouts below assume
// little-endian element order.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "sha256/sha256.hpp"
#include "sha256/sha256_detail.hpp"

#if defined(CS_ARCH_ARM64)

// The target that enables the SHA-256 instructions in one function. GCC's arm_neon.h declares
// its SHA-256 intrinsics for "+crypto" (SHA-2 and AES), and a function targeting "+sha2" alone
// cannot inline them; clang names the feature "sha2". MSVC needs no target.
#if defined(__clang__)
#define CS_SHA256_FEATURES "sha2"
#else
#define CS_SHA256_FEATURES "+crypto"
#endif
#include "sha256/sha256_multiblock.hpp"

#include <arm_neon.h>

// Clang up to 15 declares the SHA-256 intrinsics only when the whole translation unit targets
// SHA-2 (-march=...+sha2 or +crypto, as on Apple's arm64 targets); without that the builtins
// behind them are still there and compile in any function that targets "sha2".
#if defined(__clang__) && !defined(__ARM_FEATURE_SHA2) && defined(__has_builtin)
#if __has_builtin(__builtin_neon_vsha256hq_v)
#define CS_SHA2_BUILTINS 1
#endif
#endif

namespace cs::sha256 {
namespace {

using detail::k_initial;
using detail::k_round;

#if defined(CS_SHA2_BUILTINS)
// The builtins' last argument is the element type: unsigned 32-bit lanes, 128-bit vector.
constexpr int k_u32x4 = 50;

CS_SHA256_INLINE uint32x4_t sha256h(uint32x4_t abcd, uint32x4_t efgh, uint32x4_t wk)
{
    return vreinterpretq_u32_s8(__builtin_neon_vsha256hq_v(
        vreinterpretq_s8_u32(abcd), vreinterpretq_s8_u32(efgh), vreinterpretq_s8_u32(wk), k_u32x4));
}
CS_SHA256_INLINE uint32x4_t sha256h2(uint32x4_t efgh, uint32x4_t abcd, uint32x4_t wk)
{
    return vreinterpretq_u32_s8(__builtin_neon_vsha256h2q_v(
        vreinterpretq_s8_u32(efgh), vreinterpretq_s8_u32(abcd), vreinterpretq_s8_u32(wk), k_u32x4));
}
CS_SHA256_INLINE uint32x4_t sha256su0(uint32x4_t w0_3, uint32x4_t w4_7)
{
    return vreinterpretq_u32_s8(__builtin_neon_vsha256su0q_v(vreinterpretq_s8_u32(w0_3),
                                                             vreinterpretq_s8_u32(w4_7), k_u32x4));
}
CS_SHA256_INLINE uint32x4_t sha256su1(uint32x4_t tw0_3, uint32x4_t w8_11, uint32x4_t w12_15)
{
    return vreinterpretq_u32_s8(
        __builtin_neon_vsha256su1q_v(vreinterpretq_s8_u32(tw0_3), vreinterpretq_s8_u32(w8_11),
                                     vreinterpretq_s8_u32(w12_15), k_u32x4));
}
#else
CS_SHA256_INLINE uint32x4_t sha256h(uint32x4_t abcd, uint32x4_t efgh, uint32x4_t wk)
{
    return vsha256hq_u32(abcd, efgh, wk);
}
CS_SHA256_INLINE uint32x4_t sha256h2(uint32x4_t efgh, uint32x4_t abcd, uint32x4_t wk)
{
    return vsha256h2q_u32(efgh, abcd, wk);
}
CS_SHA256_INLINE uint32x4_t sha256su0(uint32x4_t w0_3, uint32x4_t w4_7)
{
    return vsha256su0q_u32(w0_3, w4_7);
}
CS_SHA256_INLINE uint32x4_t sha256su1(uint32x4_t tw0_3, uint32x4_t w8_11, uint32x4_t w12_15)
{
    return vsha256su1q_u32(tw0_3, w8_11, w12_15);
}
#endif

struct ArmSha2
{
    using Vector = uint32x4_t;

    // The working variables as sha256h and sha256h2 want them: abcd holds (a, b, c, d) in lanes
    // 0 to 3, efgh holds (e, f, g, h).
    struct State
    {
        uint32x4_t abcd;
        uint32x4_t efgh;
    };

    static CS_SHA256_INLINE State initial_state()
    {
        return {vld1q_u32(k_initial), vld1q_u32(k_initial + 4)};
    }

    template <int Group>
    static CS_SHA256_INLINE void rounds4(State& s, uint32x4_t words)
    {
        const uint32x4_t wk = vaddq_u32(words, vld1q_u32(k_round + 4 * Group));
        const uint32x4_t abcd = s.abcd;
        s.abcd = sha256h(abcd, s.efgh, wk);
        s.efgh = sha256h2(s.efgh, abcd, wk);
    }

    static CS_SHA256_INLINE uint32x4_t schedule_part(uint32x4_t g0, uint32x4_t g1)
    {
        return sha256su0(g0, g1);
    }

    static CS_SHA256_INLINE uint32x4_t schedule_rest(uint32x4_t part, uint32x4_t g2, uint32x4_t g3)
    {
        return sha256su1(part, g2, g3);
    }

    static CS_SHA256_INLINE uint32x4_t load_be_words(const uint8_t* bytes)
    {
        return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(bytes)));
    }

    static CS_SHA256_INLINE uint32x4_t words_from(uint64_t low, uint64_t high)
    {
        return vcombine_u32(vcreate_u32(low), vcreate_u32(high));
    }

    static CS_SHA256_INLINE void store_digest(State s, uint8_t* out)
    {
        const State h0 = initial_state();
        vst1q_u8(out, vrev32q_u8(vreinterpretq_u8_u32(vaddq_u32(s.abcd, h0.abcd))));
        vst1q_u8(out + 16, vrev32q_u8(vreinterpretq_u8_u32(vaddq_u32(s.efgh, h0.efgh))));
    }
};

}  // namespace

// Four streams keep about 26 of the 32 vector registers live (two of state and four of message
// words each, plus constants), so nothing spills. Chosen from that count, not tuned on arm64
// hardware: scripts/test-arm64.sh and scripts/bench-arm64.sh run this code under qemu, whose
// timings say nothing about a real core.
extern constinit const Implementation k_arm64_sha2 =
    MultiBlock<ArmSha2, 4>::implementation("arm64_sha2", [] { return cpu::features().arm_sha2; });

}  // namespace cs::sha256

#endif
