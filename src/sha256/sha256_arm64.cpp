// ARMv8 implementation of the specialised SHA-256 entry points, with the crypto extensions'
// SHA-256 instructions (sha256h, sha256h2, sha256su0, sha256su1).
//
// Every message is one padded block whose words 0 to 7 are the seed. Words 8 to 15 hold the
// round byte, window or counter, the 0x80 end marker and the bit length; they are built in
// general registers and moved into vector registers whole, never patched into a byte buffer.
//
// Rounds 0 to 7 read only the seed words, so their result is computed once per call and shared
// by every block of a batch. The batch entry points then run the remaining 56 rounds of several
// blocks side by side: the rounds of one block form a single dependency chain through sha256h
// and sha256h2, and interleaving independent blocks fills the cycles that one chain leaves idle.
//
// Big-endian AArch64 is left to the portable implementation: the lane layouts below assume
// little-endian element order.
#include "sha256/sha256.hpp"
#include "sha256/sha256_constants.hpp"

#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(__ARM_BIG_ENDIAN)

#include <arm_neon.h>

#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/auxv.h>
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

// The target that enables the SHA-256 instructions in one function. GCC's arm_neon.h declares
// its SHA-256 intrinsics for "+crypto" (SHA-2 and AES), and a function targeting "+sha2" alone
// cannot inline them; clang names the feature "sha2". MSVC needs no attribute.
#if defined(_MSC_VER) && !defined(__clang__)
#define CS_TARGET_SHA2
#define CS_INLINE_SHA2 __forceinline
#elif defined(__clang__)
#define CS_TARGET_SHA2 __attribute__((target("sha2")))
#define CS_INLINE_SHA2 inline __attribute__((always_inline, target("sha2")))
#else
#define CS_TARGET_SHA2 __attribute__((target("+crypto")))
#define CS_INLINE_SHA2 inline __attribute__((always_inline, target("+crypto")))
#endif

// Clang up to 15 declares the SHA-256 intrinsics only when the whole translation unit targets
// SHA-2 (-march=...+sha2 or +crypto, as on Apple's arm64 targets); without that the builtins
// behind them are still there and compile in any function that targets "sha2".
#if defined(__clang__) && !defined(__ARM_FEATURE_SHA2) && defined(__has_builtin)
#if __has_builtin(__builtin_neon_vsha256hq_v)
#define CS_SHA2_BUILTINS 1
#endif
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#define CS_BSWAP32 _byteswap_ulong
#define CS_BSWAP64 _byteswap_uint64
#else
#define CS_BSWAP32 __builtin_bswap32
#define CS_BSWAP64 __builtin_bswap64
#endif

namespace cs::sha256 {
namespace {

using detail::k_initial;
using detail::k_round;

#if defined(CS_SHA2_BUILTINS)
// The builtins' last argument is the element type: unsigned 32-bit lanes, 128-bit vector.
constexpr int k_u32x4 = 50;

CS_INLINE_SHA2 uint32x4_t sha256h(uint32x4_t abcd, uint32x4_t efgh, uint32x4_t wk)
{
    return vreinterpretq_u32_s8(__builtin_neon_vsha256hq_v(
        vreinterpretq_s8_u32(abcd), vreinterpretq_s8_u32(efgh), vreinterpretq_s8_u32(wk), k_u32x4));
}
CS_INLINE_SHA2 uint32x4_t sha256h2(uint32x4_t efgh, uint32x4_t abcd, uint32x4_t wk)
{
    return vreinterpretq_u32_s8(__builtin_neon_vsha256h2q_v(
        vreinterpretq_s8_u32(efgh), vreinterpretq_s8_u32(abcd), vreinterpretq_s8_u32(wk), k_u32x4));
}
CS_INLINE_SHA2 uint32x4_t sha256su0(uint32x4_t w0_3, uint32x4_t w4_7)
{
    return vreinterpretq_u32_s8(__builtin_neon_vsha256su0q_v(vreinterpretq_s8_u32(w0_3),
                                                             vreinterpretq_s8_u32(w4_7), k_u32x4));
}
CS_INLINE_SHA2 uint32x4_t sha256su1(uint32x4_t tw0_3, uint32x4_t w8_11, uint32x4_t w12_15)
{
    return vreinterpretq_u32_s8(
        __builtin_neon_vsha256su1q_v(vreinterpretq_s8_u32(tw0_3), vreinterpretq_s8_u32(w8_11),
                                     vreinterpretq_s8_u32(w12_15), k_u32x4));
}
#else
CS_INLINE_SHA2 uint32x4_t sha256h(uint32x4_t abcd, uint32x4_t efgh, uint32x4_t wk)
{
    return vsha256hq_u32(abcd, efgh, wk);
}
CS_INLINE_SHA2 uint32x4_t sha256h2(uint32x4_t efgh, uint32x4_t abcd, uint32x4_t wk)
{
    return vsha256h2q_u32(efgh, abcd, wk);
}
CS_INLINE_SHA2 uint32x4_t sha256su0(uint32x4_t w0_3, uint32x4_t w4_7)
{
    return vsha256su0q_u32(w0_3, w4_7);
}
CS_INLINE_SHA2 uint32x4_t sha256su1(uint32x4_t tw0_3, uint32x4_t w8_11, uint32x4_t w12_15)
{
    return vsha256su1q_u32(tw0_3, w8_11, w12_15);
}
#endif

// Bit lengths of the three message shapes: word 15 of their padded block.
constexpr uint32_t k_bits_33 = 33 * 8;
constexpr uint32_t k_bits_37 = 37 * 8;
constexpr uint32_t k_bits_40 = 40 * 8;

// Number of blocks the batch entry points compress side by side. Four blocks keep about 26 of
// the 32 vector registers live (two of state and four of message words each, plus constants),
// so nothing spills. Not tuned on hardware: this machine only runs the code under emulation.
constexpr size_t k_streams = 4;

// The working variables as sha256h and sha256h2 want them: abcd holds (a, b, c, d) in lanes 0
// to 3, efgh holds (e, f, g, h).
struct State
{
    uint32x4_t abcd;
    uint32x4_t efgh;
};

CS_INLINE_SHA2 State initial_state()
{
    return {vld1q_u32(k_initial), vld1q_u32(k_initial + 4)};
}

// Four rounds with message words group * 4 ... group * 4 + 3 (lane 0 first).
template <int Group>
CS_INLINE_SHA2 void rounds4(State& s, uint32x4_t words)
{
    const uint32x4_t wk = vaddq_u32(words, vld1q_u32(k_round + 4 * Group));
    const uint32x4_t abcd = s.abcd;
    s.abcd = sha256h(abcd, s.efgh, wk);
    s.efgh = sha256h2(s.efgh, abcd, wk);
}

// Everything about a block that depends on the seed alone.
struct SeedPrefix
{
    State state;           // after rounds 0 to 7
    uint32x4_t w0;         // message words 0 to 3
    uint32x4_t w1;         // message words 4 to 7
    uint32x4_t w0_sigma0;  // sha256su0(w0, w1): words 0 to 3 plus sigma0 of words 1 to 4
};

CS_INLINE_SHA2 uint32x4_t load_be_words(const uint8_t* bytes)
{
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(bytes)));
}

CS_INLINE_SHA2 SeedPrefix seed_prefix(const uint8_t* seed)
{
    SeedPrefix p{initial_state(), load_be_words(seed), load_be_words(seed + 16), {}};
    rounds4<0>(p.state, p.w0);
    rounds4<1>(p.state, p.w1);
    p.w0_sigma0 = sha256su0(p.w0, p.w1);
    return p;
}

// Adds the initial state and writes the digest (words a ... h, each big-endian).
CS_INLINE_SHA2 void store_digest(State s, uint8_t* out)
{
    const State h0 = initial_state();
    vst1q_u8(out, vrev32q_u8(vreinterpretq_u8_u32(vaddq_u32(s.abcd, h0.abcd))));
    vst1q_u8(out + 16, vrev32q_u8(vreinterpretq_u8_u32(vaddq_u32(s.efgh, h0.efgh))));
}

// Lanes 0 to 3 of the result are the 32-bit halves of low, then of high (low half first).
CS_INLINE_SHA2 uint32x4_t words_from(uint64_t low, uint64_t high)
{
    return vcombine_u32(vcreate_u32(low), vcreate_u32(high));
}

// One group of rounds 16 to 63 for every block: derive the group's message words, then run its
// four rounds. w[j][Group % 4] holds group Group - 4 of block j on entry and Group on return.
template <int Group, size_t N>
CS_INLINE_SHA2 void schedule_and_rounds(const SeedPrefix& p, State (&s)[N], uint32x4_t (&w)[N][4])
{
    for (size_t j = 0; j < N; ++j) {
        uint32x4_t& g4 = w[j][Group % 4];
        if constexpr (Group == 4) {
            g4 = sha256su1(p.w0_sigma0, w[j][2], w[j][3]);
        } else {
            g4 = sha256su1(sha256su0(g4, w[j][(Group + 1) % 4]), w[j][(Group + 2) % 4],
                           w[j][(Group + 3) % 4]);
        }
        rounds4<Group>(s[j], g4);
    }
}

template <size_t N, int... Groups>
CS_INLINE_SHA2 void rounds_16_to_63(const SeedPrefix& p,
                                    State (&s)[N],
                                    uint32x4_t (&w)[N][4],
                                    std::integer_sequence<int, Groups...>)
{
    (schedule_and_rounds<Groups + 4>(p, s, w), ...);
}

// Finishes N blocks that share the seed prefix `p`: w2[j] holds words 8 to 11 of block j, and
// words 12 to 15 are zero apart from the bit length in word 15. Digest j goes to out + 32 j.
template <size_t N>
CS_INLINE_SHA2 void finish_blocks(const SeedPrefix& p,
                                  const uint32x4_t (&w2)[N],
                                  uint32_t bits,
                                  uint8_t* out)
{
    State s[N];
    uint32x4_t w[N][4];
    const uint32x4_t w3 = words_from(0, uint64_t{bits} << 32);
    for (size_t j = 0; j < N; ++j) {
        s[j] = p.state;
        w[j][0] = p.w0;
        w[j][1] = p.w1;
        w[j][2] = w2[j];
        w[j][3] = w3;
    }
    for (size_t j = 0; j < N; ++j) {
        rounds4<2>(s[j], w[j][2]);
    }
    for (size_t j = 0; j < N; ++j) {
        rounds4<3>(s[j], w[j][3]);
    }
    rounds_16_to_63(p, s, w, std::make_integer_sequence<int, 12>{});
    for (size_t j = 0; j < N; ++j) {
        store_digest(s[j], out + 32 * j);
    }
}

// Words 8 to 11 of the block of seed || round: byte 32 the round, byte 33 the end marker.
CS_INLINE_SHA2 uint32x4_t words_8_11_33(uint32_t round)
{
    return words_from(((round & 0xffu) << 24) | 0x00800000u, 0);
}

// Words 8 to 11 of the block of seed || round || window: bytes 32 to 36 are round, window
// (little-endian), then the 0x80 end marker.
CS_INLINE_SHA2 uint32x4_t words_8_11_37(uint32_t round_word, uint32_t window)
{
    const uint32_t w8 = round_word | (CS_BSWAP32(window) >> 8);
    const uint32_t w9 = (window & 0xff000000u) | 0x00800000u;
    return words_from((uint64_t{w9} << 32) | w8, 0);
}

// Words 8 to 11 of the block of seed || counter (little-endian) || 0x80.
CS_INLINE_SHA2 uint32x4_t words_8_11_40(uint64_t counter)
{
    const uint64_t swapped = CS_BSWAP64(counter);  // word 8 in the high half
    return words_from((swapped << 32) | (swapped >> 32), 0x80000000u);
}

CS_TARGET_SHA2 void sha2_33(const uint8_t* seed, uint8_t round, uint8_t* out)
{
    const SeedPrefix p = seed_prefix(seed);
    const uint32x4_t w2[1] = {words_8_11_33(round)};
    finish_blocks<1>(p, w2, k_bits_33, out);
}

CS_TARGET_SHA2 void sha2_37(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out)
{
    const SeedPrefix p = seed_prefix(seed);
    const uint32x4_t w2[1] = {words_8_11_37(uint32_t{round} << 24, window)};
    finish_blocks<1>(p, w2, k_bits_37, out);
}

CS_TARGET_SHA2 void sha2_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
{
    const SeedPrefix p = seed_prefix(seed);
    const uint32x4_t w2[1] = {words_8_11_40(counter)};
    finish_blocks<1>(p, w2, k_bits_40, out);
}

// Words 8 to 11 of block k of a batch of consecutive windows (wrapping modulo 2^32).
struct WindowWords
{
    uint32_t round_word;
    uint32_t first_window;
    CS_INLINE_SHA2 uint32x4_t operator()(size_t k) const
    {
        return words_8_11_37(round_word, first_window + static_cast<uint32_t>(k));
    }
};

// Words 8 to 11 of block k of a batch of consecutive counters (wrapping modulo 2^64).
struct CounterWords
{
    uint64_t first_counter;
    CS_INLINE_SHA2 uint32x4_t operator()(size_t k) const
    {
        return words_8_11_40(first_counter + k);
    }
};

// Words 8 to 11 of block k of a batch of consecutive round bytes (wrapping modulo 256).
struct RoundWords
{
    uint32_t first_round;
    CS_INLINE_SHA2 uint32x4_t operator()(size_t k) const
    {
        return words_8_11_33(first_round + static_cast<uint32_t>(k));
    }
};

// Words 8 to 11 of block k of a batch of listed windows of one round.
struct ListedWindowWords
{
    uint32_t round_word;
    const uint32_t* windows;
    CS_INLINE_SHA2 uint32x4_t operator()(size_t k) const
    {
        return words_8_11_37(round_word, windows[k]);
    }
};

// Blocks first ... first + N - 1 of a batch.
template <size_t N, typename Words>
CS_INLINE_SHA2 void finish_group(const SeedPrefix& p,
                                 const Words& words,
                                 size_t first,
                                 uint32_t bits,
                                 uint8_t* out)
{
    uint32x4_t w2[N];
    for (size_t j = 0; j < N; ++j) {
        w2[j] = words(first + j);
    }
    finish_blocks<N>(p, w2, bits, out + 32 * first);
}

// The last `rest` (< k_streams) blocks of a batch, in one group of that many streams.
template <size_t N, typename Words>
CS_INLINE_SHA2 void finish_rest(const SeedPrefix& p,
                                const Words& words,
                                size_t first,
                                size_t rest,
                                uint32_t bits,
                                uint8_t* out)
{
    if constexpr (N > 0) {
        if (rest == N) {
            finish_group<N>(p, words, first, bits, out);
        } else {
            finish_rest<N - 1>(p, words, first, rest, bits, out);
        }
    }
}

template <typename Words>
CS_INLINE_SHA2 void finish_batch(const SeedPrefix& p,
                                 const Words& words,
                                 size_t count,
                                 uint32_t bits,
                                 uint8_t* out)
{
    size_t first = 0;
    for (; count - first >= k_streams; first += k_streams) {
        finish_group<k_streams>(p, words, first, bits, out);
    }
    finish_rest<k_streams - 1>(p, words, first, count - first, bits, out);
}

CS_TARGET_SHA2 void sha2_37_windows(const uint8_t* seed,
                                    uint8_t round,
                                    uint32_t first_window,
                                    size_t count,
                                    uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    finish_batch(p, WindowWords{uint32_t{round} << 24, first_window}, count, k_bits_37, out);
}

CS_TARGET_SHA2 void sha2_40_counters(const uint8_t* seed,
                                     uint64_t first_counter,
                                     size_t count,
                                     uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    finish_batch(p, CounterWords{first_counter}, count, k_bits_40, out);
}

CS_TARGET_SHA2 void sha2_33_rounds(const uint8_t* seed,
                                   uint8_t first_round,
                                   size_t count,
                                   uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    finish_batch(p, RoundWords{first_round}, count, k_bits_33, out);
}

CS_TARGET_SHA2 void sha2_37_window_list(const uint8_t* seed,
                                        uint8_t round,
                                        const uint32_t* windows,
                                        size_t count,
                                        uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    finish_batch(p, ListedWindowWords{uint32_t{round} << 24, windows}, count, k_bits_37, out);
}

constexpr Implementation k_sha2{
    "arm64_sha2",    sha2_33,          sha2_37,        sha2_40,
    sha2_37_windows, sha2_40_counters, sha2_33_rounds, sha2_37_window_list};

// Whether the CPU runs the SHA-256 instructions, as the operating system reports it.
bool cpu_has_sha2()
{
#if defined(__APPLE__)
    // Every Apple arm64 CPU has them, and Apple's toolchains assume them.
    return true;
#elif defined(__linux__)
    // HWCAP_SHA2 of <asm/hwcap.h>: bit 6 of AT_HWCAP on AArch64 (spelled out, since not every C
    // library's <sys/auxv.h> defines it).
    constexpr unsigned long k_hwcap_sha2 = 1ul << 6;
#if defined(HWCAP_SHA2)
    static_assert(HWCAP_SHA2 == k_hwcap_sha2);
#endif
    return (getauxval(AT_HWCAP) & k_hwcap_sha2) != 0;
#elif defined(_WIN32)
    return IsProcessorFeaturePresent(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE) != 0;
#else
    return false;
#endif
}

}  // namespace

const Implementation* arm64_sha2()
{
    // Function-local, so callers running during static initialisation (the choice made at load
    // in sha256.cpp) see it initialised.
    static const bool supported = cpu_has_sha2();
    return supported ? &k_sha2 : nullptr;
}

}  // namespace cs::sha256

#else

namespace cs::sha256 {

const Implementation* arm64_sha2()
{
    return nullptr;
}

}  // namespace cs::sha256

#endif
