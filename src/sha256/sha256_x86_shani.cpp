// x86-64 SHA-NI implementation of the specialised SHA-256 entry points.
//
// Every message is one padded block whose words 0 to 7 are the seed. Words 8 to 15 hold the
// round byte, window or counter, the 0x80 end marker and the bit length; they are built in
// general registers and moved into vector registers whole, never patched into a byte buffer
// (a 16-byte load of freshly stored single bytes cannot be store-forwarded and stalls).
//
// Rounds 0 to 7 read only the seed words, so their result is computed once per call and shared
// by every block of a batch. The batch entry points then run the remaining 56 rounds of several
// blocks side by side: the rounds of one block form a single dependency chain through
// sha256rnds2, and interleaving independent blocks fills the cycles that one chain leaves idle.
#include "sha256/sha256.hpp"
#include "sha256/sha256_constants.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstring>
#include <utility>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define CS_TARGET_SHANI
#define CS_INLINE_SHANI __forceinline
#else
#include <cpuid.h>
#define CS_TARGET_SHANI __attribute__((target("sha,sse4.1,ssse3")))
#define CS_INLINE_SHANI inline __attribute__((always_inline, target("sha,sse4.1,ssse3")))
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

using detail::k_round;

// Bit lengths of the three message shapes: word 15 of their padded block.
constexpr int k_bits_33 = 33 * 8;
constexpr int k_bits_37 = 37 * 8;
constexpr int k_bits_40 = 40 * 8;

// Number of blocks the batch entry points compress side by side. Measured on an AMD Zen 4: one
// digest at a time takes about 40 ns when each call waits for the one before, and batches reach
// about 17 ns per digest with 2, 3 or 4 streams alike (the SHA unit is then kept busy); 5 and 6
// streams are slower, spilling more of the 16 vector registers. 4 was best for short batches.
constexpr size_t k_streams = 4;

// The working variables as sha256rnds2 wants them: abef holds (a, b, e, f) from lane 3 down to
// lane 0, cdgh holds (c, d, g, h).
struct State
{
    __m128i abef;
    __m128i cdgh;
};

CS_INLINE_SHANI State initial_state()
{
    return {_mm_set_epi32(0x6a09e667, static_cast<int>(0xbb67ae85), 0x510e527f,
                          static_cast<int>(0x9b05688c)),
            _mm_set_epi32(0x3c6ef372, static_cast<int>(0xa54ff53a), 0x1f83d9ab, 0x5be0cd19)};
}

// Four rounds with message words group * 4 ... group * 4 + 3 (lane 0 first).
template <int Group>
CS_INLINE_SHANI void rounds4(State& s, __m128i words)
{
    constexpr int k = 4 * Group;
    __m128i wk = _mm_add_epi32(
        words, _mm_set_epi32(static_cast<int>(k_round[k + 3]), static_cast<int>(k_round[k + 2]),
                             static_cast<int>(k_round[k + 1]), static_cast<int>(k_round[k])));
    s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0e);
    s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, wk);
}

// Message words 4g ... 4g + 3 from the four groups before them, where `sigma0_part` is
// sha256msg1 of groups g - 4 and g - 3.
CS_INLINE_SHANI __m128i next_words(__m128i sigma0_part, __m128i g2, __m128i g1)
{
    const __m128i w = _mm_add_epi32(sigma0_part, _mm_alignr_epi8(g1, g2, 4));
    return _mm_sha256msg2_epu32(w, g1);
}

// Everything about a block that depends on the seed alone.
struct SeedPrefix
{
    State state;        // after rounds 0 to 7
    __m128i w0;         // message words 0 to 3
    __m128i w1;         // message words 4 to 7
    __m128i w0_sigma0;  // sha256msg1(w0, w1): words 0 to 3 plus sigma0 of words 1 to 4
};

CS_INLINE_SHANI __m128i load_be_words(const uint8_t* bytes)
{
    const __m128i swap_words = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    __m128i v;
    std::memcpy(&v, bytes, sizeof v);
    return _mm_shuffle_epi8(v, swap_words);
}

CS_INLINE_SHANI SeedPrefix seed_prefix(const uint8_t* seed)
{
    SeedPrefix p{initial_state(), load_be_words(seed), load_be_words(seed + 16), {}};
    rounds4<0>(p.state, p.w0);
    rounds4<1>(p.state, p.w1);
    p.w0_sigma0 = _mm_sha256msg1_epu32(p.w0, p.w1);
    return p;
}

// Adds the initial state and writes the digest (words a ... h, each big-endian).
CS_INLINE_SHANI void store_digest(State s, uint8_t* out)
{
    const State h0 = initial_state();
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Lanes 0 to 3 hold f, e, b, a (and h, g, d, c): reversing all 16 bytes stores a, b, e, f
    // in memory order, each word big-endian.
    const __m128i abef = _mm_shuffle_epi8(_mm_add_epi32(s.abef, h0.abef), reverse);
    const __m128i cdgh = _mm_shuffle_epi8(_mm_add_epi32(s.cdgh, h0.cdgh), reverse);
    const __m128i abcd = _mm_unpacklo_epi64(abef, cdgh);
    const __m128i efgh = _mm_unpackhi_epi64(abef, cdgh);
    std::memcpy(out, &abcd, sizeof abcd);
    std::memcpy(out + 16, &efgh, sizeof efgh);
}

// One group of rounds 16 to 63 for every block: derive the group's message words, then run its
// four rounds. w[j][Group % 4] holds group Group - 4 of block j on entry and Group on return.
template <int Group, size_t N>
CS_INLINE_SHANI void schedule_and_rounds(const SeedPrefix& p, State (&s)[N], __m128i (&w)[N][4])
{
    for (size_t j = 0; j < N; ++j) {
        __m128i& g4 = w[j][Group % 4];
        if constexpr (Group == 4) {
            g4 = next_words(p.w0_sigma0, w[j][2], w[j][3]);
        } else {
            g4 = next_words(_mm_sha256msg1_epu32(g4, w[j][(Group + 1) % 4]), w[j][(Group + 2) % 4],
                            w[j][(Group + 3) % 4]);
        }
        rounds4<Group>(s[j], g4);
    }
}

template <size_t N, int... Groups>
CS_INLINE_SHANI void rounds_16_to_63(const SeedPrefix& p,
                                     State (&s)[N],
                                     __m128i (&w)[N][4],
                                     std::integer_sequence<int, Groups...>)
{
    (schedule_and_rounds<Groups + 4>(p, s, w), ...);
}

// Finishes N blocks that share the seed prefix `p`: w2[j] holds words 8 to 11 of block j, and
// words 12 to 15 are zero apart from the bit length in word 15. Digest j goes to out + 32 j.
template <size_t N>
CS_INLINE_SHANI void finish_blocks(const SeedPrefix& p,
                                   const __m128i (&w2)[N],
                                   int bits,
                                   uint8_t* out)
{
    State s[N];
    __m128i w[N][4];
    const __m128i w3 = _mm_set_epi32(bits, 0, 0, 0);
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
CS_INLINE_SHANI __m128i words_8_11_33(uint32_t round)
{
    return _mm_cvtsi32_si128(static_cast<int>(((round & 0xffu) << 24) | 0x00800000u));
}

// Words 8 to 11 of the block of seed || round || window: bytes 32 to 36 are round, window
// (little-endian), then the 0x80 end marker.
CS_INLINE_SHANI __m128i words_8_11_37(uint32_t round_word, uint32_t window)
{
    const uint32_t w8 = round_word | (CS_BSWAP32(window) >> 8);
    const uint32_t w9 = (window & 0xff000000u) | 0x00800000u;
    return _mm_cvtsi64_si128(static_cast<long long>((uint64_t{w9} << 32) | w8));
}

// Words 8 to 11 of the block of seed || counter (little-endian) || 0x80.
CS_INLINE_SHANI __m128i words_8_11_40(uint64_t counter)
{
    const uint64_t swapped = CS_BSWAP64(counter);  // word 8 in the high half
    const __m128i counter_words =
        _mm_cvtsi64_si128(static_cast<long long>((swapped << 32) | (swapped >> 32)));
    return _mm_or_si128(counter_words, _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0));
}

CS_TARGET_SHANI void shani_33(const uint8_t* seed, uint8_t round, uint8_t* out)
{
    const SeedPrefix p = seed_prefix(seed);
    const __m128i w2[1] = {words_8_11_33(round)};
    finish_blocks<1>(p, w2, k_bits_33, out);
}

CS_TARGET_SHANI void shani_37(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out)
{
    const SeedPrefix p = seed_prefix(seed);
    const __m128i w2[1] = {words_8_11_37(uint32_t{round} << 24, window)};
    finish_blocks<1>(p, w2, k_bits_37, out);
}

CS_TARGET_SHANI void shani_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
{
    const SeedPrefix p = seed_prefix(seed);
    const __m128i w2[1] = {words_8_11_40(counter)};
    finish_blocks<1>(p, w2, k_bits_40, out);
}

// Words 8 to 11 of block k of a batch of consecutive windows (wrapping modulo 2^32).
struct WindowWords
{
    uint32_t round_word;
    uint32_t first_window;
    CS_INLINE_SHANI __m128i operator()(size_t k) const
    {
        return words_8_11_37(round_word, first_window + static_cast<uint32_t>(k));
    }
};

// Words 8 to 11 of block k of a batch of consecutive counters (wrapping modulo 2^64).
struct CounterWords
{
    uint64_t first_counter;
    CS_INLINE_SHANI __m128i operator()(size_t k) const { return words_8_11_40(first_counter + k); }
};

// Words 8 to 11 of block k of a batch of consecutive round bytes (wrapping modulo 256).
struct RoundWords
{
    uint32_t first_round;
    CS_INLINE_SHANI __m128i operator()(size_t k) const
    {
        return words_8_11_33(first_round + static_cast<uint32_t>(k));
    }
};

// Words 8 to 11 of block k of a batch of listed windows of one round.
struct ListedWindowWords
{
    uint32_t round_word;
    const uint32_t* windows;
    CS_INLINE_SHANI __m128i operator()(size_t k) const
    {
        return words_8_11_37(round_word, windows[k]);
    }
};

// Blocks first ... first + N - 1 of a batch.
template <size_t N, typename Words>
CS_INLINE_SHANI void finish_group(const SeedPrefix& p,
                                  const Words& words,
                                  size_t first,
                                  int bits,
                                  uint8_t* out)
{
    __m128i w2[N];
    for (size_t j = 0; j < N; ++j) {
        w2[j] = words(first + j);
    }
    finish_blocks<N>(p, w2, bits, out + 32 * first);
}

// The last `rest` (< k_streams) blocks of a batch, in one group of that many streams.
template <size_t N, typename Words>
CS_INLINE_SHANI void finish_rest(const SeedPrefix& p,
                                 const Words& words,
                                 size_t first,
                                 size_t rest,
                                 int bits,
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
CS_INLINE_SHANI void finish_batch(const SeedPrefix& p,
                                  const Words& words,
                                  size_t count,
                                  int bits,
                                  uint8_t* out)
{
    size_t first = 0;
    for (; count - first >= k_streams; first += k_streams) {
        finish_group<k_streams>(p, words, first, bits, out);
    }
    finish_rest<k_streams - 1>(p, words, first, count - first, bits, out);
}

CS_TARGET_SHANI void shani_37_windows(const uint8_t* seed,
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

CS_TARGET_SHANI void shani_40_counters(const uint8_t* seed,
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

CS_TARGET_SHANI void shani_33_rounds(const uint8_t* seed,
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

CS_TARGET_SHANI void shani_37_window_list(const uint8_t* seed,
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

constexpr Implementation k_shani{
    "shani",          shani_33,          shani_37,        shani_40,
    shani_37_windows, shani_40_counters, shani_33_rounds, shani_37_window_list};

// CPUID: SHA in leaf 7 (sub-leaf 0) EBX bit 29; SSSE3 and SSE4.1 in leaf 1 ECX bits 9 and 19.
bool cpu_has_shani()
{
    constexpr unsigned k_sha = 1u << 29;
    constexpr unsigned k_ssse3 = 1u << 9;
    constexpr unsigned k_sse41 = 1u << 19;
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuidex(regs, 0, 0);
    if (regs[0] < 7) {
        return false;
    }
    __cpuidex(regs, 1, 0);
    const auto ecx1 = static_cast<unsigned>(regs[2]);
    __cpuidex(regs, 7, 0);
    const auto ebx7 = static_cast<unsigned>(regs[1]);
#else
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) {
        return false;
    }
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const unsigned ecx1 = ecx;
    __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
    const unsigned ebx7 = ebx;
#endif
    return (ebx7 & k_sha) != 0 && (ecx1 & k_ssse3) != 0 && (ecx1 & k_sse41) != 0;
}

}  // namespace

const Implementation* x86_shani()
{
    // Function-local, so callers running during static initialisation (the choice made at load
    // in sha256.cpp) see it initialised.
    static const bool supported = cpu_has_shani();
    return supported ? &k_shani : nullptr;
}

}  // namespace cs::sha256

#else

namespace cs::sha256 {

const Implementation* x86_shani()
{
    return nullptr;
}

}  // namespace cs::sha256

#endif
