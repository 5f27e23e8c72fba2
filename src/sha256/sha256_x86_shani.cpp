// x86-64 SHA-NI primitives of the specialised SHA-256 entry points (sha256rnds2, sha256msg1,
// sha256msg2); the entry points themselves are sha256_multiblock.hpp.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "sha256/sha256.hpp"
#include "sha256/sha256_detail.hpp"

#if defined(CS_ARCH_X86_64)

#define CS_SHA256_FEATURES "sha,sse4.1,ssse3"
#include "sha256/sha256_multiblock.hpp"

#include <immintrin.h>

#include <cstring>

namespace cs::sha256 {
namespace {

using detail::k_round;

struct ShaNi
{
    using Vector = __m128i;

    // The working variables as sha256rnds2 wants them: abef holds (a, b, e, f) from lane 3 down
    // to lane 0, cdgh holds (c, d, g, h).
    struct State
    {
        __m128i abef;
        __m128i cdgh;
    };

    static CS_SHA256_INLINE State initial_state()
    {
        return {_mm_set_epi32(0x6a09e667, static_cast<int>(0xbb67ae85), 0x510e527f,
                              static_cast<int>(0x9b05688c)),
                _mm_set_epi32(0x3c6ef372, static_cast<int>(0xa54ff53a), 0x1f83d9ab, 0x5be0cd19)};
    }

    template <int Group>
    static CS_SHA256_INLINE void rounds4(State& s, __m128i words)
    {
        constexpr int k = 4 * Group;
        __m128i wk = _mm_add_epi32(
            words, _mm_set_epi32(static_cast<int>(k_round[k + 3]), static_cast<int>(k_round[k + 2]),
                                 static_cast<int>(k_round[k + 1]), static_cast<int>(k_round[k])));
        s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, wk);
        wk = _mm_shuffle_epi32(wk, 0x0e);
        s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, wk);
    }

    static CS_SHA256_INLINE __m128i schedule_part(__m128i g0, __m128i g1)
    {
        return _mm_sha256msg1_epu32(g0, g1);
    }

    static CS_SHA256_INLINE __m128i schedule_rest(__m128i part, __m128i g2, __m128i g3)
    {
        const __m128i w = _mm_add_epi32(part, _mm_alignr_epi8(g3, g2, 4));
        return _mm_sha256msg2_epu32(w, g3);
    }

    static CS_SHA256_INLINE __m128i load_be_words(const uint8_t* bytes)
    {
        const __m128i swap_words =
            _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
        __m128i v;
        std::memcpy(&v, bytes, sizeof v);
        return _mm_shuffle_epi8(v, swap_words);
    }

    static CS_SHA256_INLINE __m128i words_from(uint64_t low, uint64_t high)
    {
        return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    }

    static CS_SHA256_INLINE void store_digest(State s, uint8_t* out)
    {
        const State h0 = initial_state();
        const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Lanes 0 to 3 hold f, e, b, a (and h, g, d, c): reversing all 16 bytes stores a, b, e,
        // f in memory order, each word big-endian.
        const __m128i abef = _mm_shuffle_epi8(_mm_add_epi32(s.abef, h0.abef), reverse);
        const __m128i cdgh = _mm_shuffle_epi8(_mm_add_epi32(s.cdgh, h0.cdgh), reverse);
        const __m128i abcd = _mm_unpacklo_epi64(abef, cdgh);
        const __m128i efgh = _mm_unpackhi_epi64(abef, cdgh);
        std::memcpy(out, &abcd, sizeof abcd);
        std::memcpy(out + 16, &efgh, sizeof efgh);
    }
};

}  // namespace

// Four streams. Measured on an AMD Zen 4: one digest at a time takes about 40 ns when each call
// waits for the one before, and batches reach about 17 ns per digest with 2, 3 or 4 streams alike
// (the SHA unit is then kept busy); 5 and 6 streams are slower, spilling more of the 16 vector
// registers. 4 was best for short batches.
extern constinit const Implementation k_x86_shani =
    MultiBlock<ShaNi, 4>::implementation("shani", [] { return cpu::features().sha_ni; });

}  // namespace cs::sha256

#endif
