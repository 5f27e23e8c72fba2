// The specialised SHA-256 entry points over the vector instructions of one instruction set,
// written once for every instruction set that has SHA-256 round and schedule instructions.
//
// Every message is one padded block whose words 0 to 7 are the seed. Words 8 to 15 hold the
// round byte, window or counter, the 0x80 end marker and the bit length; they are built in
// general registers and moved into vector registers whole, never patched into a byte buffer
// (a 16-byte load of freshly stored single bytes cannot be store-forwarded and stalls).
//
// Rounds 0 to 7 read only the seed words, so their result is computed once per call and shared
// by every block of a batch. The batch entry points then run the remaining 56 rounds of several
// blocks side by side: the rounds of one block form a single dependency chain through the round
// instruction, and interleaving independent blocks fills the cycles that one chain leaves idle.
//
// Only the per-instruction-set files include this header, each once, after defining
// CS_SHA256_FEATURES, the target features (see cpu/target.hpp) every function here is compiled
// for. Each of them instantiates MultiBlock<Isa, Streams>, where Streams is how many blocks the
// batches compress side by side, with a struct Isa of static primitives:
//
//   Vector                     four 32-bit message words, word 0 in lane 0
//   State                      the working variables a ... h, laid out as the rounds want them
//   initial_state()            the initial hash value H0 as a State
//   rounds4<Group>(s, words)   rounds 4 Group ... 4 Group + 3 with those message words
//   schedule_part(g0, g1)      the first half of the schedule step (sigma0 of words 1 to 4 of
//                              the eight words g0, g1, added to g0)
//   schedule_rest(part, g2, g3)  the second half: from schedule_part(g0, g1) and the two groups
//                              after them, the group that follows g3
//   load_be_words(bytes)       16 bytes as four big-endian words
//   words_from(low, high)      lanes 0 to 3 from the 32-bit halves of low, then of high (low
//                              half first)
//   store_digest(s, out)       adds H0 and writes the 32 digest bytes
//
// The primitives are declared CS_SHA256_INLINE, like the code here, so that all of them inline
// into the entry points, which are the only functions that remain.
#pragma once

#include "cpu/target.hpp"
#include "sha256/sha256.hpp"
#include "sha256/sha256_detail.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#if !defined(CS_SHA256_FEATURES)
#error "define CS_SHA256_FEATURES before including sha256_multiblock.hpp"
#endif

#define CS_SHA256_INLINE CS_INLINE_TARGET(CS_SHA256_FEATURES)
#define CS_SHA256_ENTRY CS_TARGET(CS_SHA256_FEATURES)

namespace cs::sha256 {
namespace {

template <typename Isa, size_t Streams>
class MultiBlock
{
  public:
    // The table of entry points, under `name`, for the CPUs on which `runs_here()`.
    static constexpr Implementation implementation(std::string_view name, bool (*runs_here)())
    {
        return detail::entry_points<MultiBlock>(name, runs_here);
    }

  private:
    using Vector = typename Isa::Vector;
    using State = typename Isa::State;

    // Everything about a block that depends on the seed alone.
    struct SeedPrefix
    {
        State state;     // after rounds 0 to 7
        Vector w0;       // message words 0 to 3
        Vector w1;       // message words 4 to 7
        Vector w0_part;  // schedule_part(w0, w1)
    };

    static CS_SHA256_INLINE SeedPrefix seed_prefix(const uint8_t* seed)
    {
        SeedPrefix p{
            Isa::initial_state(), Isa::load_be_words(seed), Isa::load_be_words(seed + 16), {}};
        Isa::template rounds4<0>(p.state, p.w0);
        Isa::template rounds4<1>(p.state, p.w1);
        p.w0_part = Isa::schedule_part(p.w0, p.w1);
        return p;
    }

    // One group of rounds 16 to 63 for every block: derive the group's message words, then run
    // its four rounds. w[j][Group % 4] holds group Group - 4 of block j on entry and Group on
    // return.
    template <int Group, size_t N>
    static CS_SHA256_INLINE void schedule_and_rounds(const SeedPrefix& p,
                                                     State (&s)[N],
                                                     Vector (&w)[N][4])
    {
        for (size_t j = 0; j < N; ++j) {
            Vector& g4 = w[j][Group % 4];
            if constexpr (Group == 4) {
                g4 = Isa::schedule_rest(p.w0_part, w[j][2], w[j][3]);
            } else {
                g4 = Isa::schedule_rest(Isa::schedule_part(g4, w[j][(Group + 1) % 4]),
                                        w[j][(Group + 2) % 4], w[j][(Group + 3) % 4]);
            }
            Isa::template rounds4<Group>(s[j], g4);
        }
    }

    template <size_t N, int... Groups>
    static CS_SHA256_INLINE void rounds_16_to_63(const SeedPrefix& p,
                                                 State (&s)[N],
                                                 Vector (&w)[N][4],
                                                 std::integer_sequence<int, Groups...> /*groups*/)
    {
        (schedule_and_rounds<Groups + 4>(p, s, w), ...);
    }

    // Finishes N blocks that share the seed prefix `p`: w2[j] holds words 8 to 11 of block j,
    // and words 12 to 15 are zero apart from the bit length in word 15. Digest j goes to
    // out + 32 j.
    template <size_t N>
    static CS_SHA256_INLINE void finish_blocks(const SeedPrefix& p,
                                               const Vector (&w2)[N],
                                               uint32_t bits,
                                               uint8_t* out)
    {
        State s[N];
        Vector w[N][4];
        const Vector w3 = Isa::words_from(0, uint64_t{bits} << 32);
        for (size_t j = 0; j < N; ++j) {
            s[j] = p.state;
            w[j][0] = p.w0;
            w[j][1] = p.w1;
            w[j][2] = w2[j];
            w[j][3] = w3;
        }
        for (size_t j = 0; j < N; ++j) {
            Isa::template rounds4<2>(s[j], w[j][2]);
        }
        for (size_t j = 0; j < N; ++j) {
            Isa::template rounds4<3>(s[j], w[j][3]);
        }
        rounds_16_to_63(p, s, w, std::make_integer_sequence<int, 12>{});
        for (size_t j = 0; j < N; ++j) {
            Isa::store_digest(s[j], out + 32 * j);
        }
    }

    // Words 8 to 11 of the block of seed || round: byte 32 the round, byte 33 the end marker.
    static CS_SHA256_INLINE Vector words_8_11_33(uint32_t round)
    {
        return Isa::words_from(((round & 0xffu) << 24) | detail::k_end_marker_byte_1, 0);
    }

    // Words 8 to 11 of the block of seed || round || window: bytes 32 to 36 are round, window
    // (little-endian), then the end marker. `round_word` is the round byte shifted into byte 0.
    static CS_SHA256_INLINE Vector words_8_11_37(uint32_t round_word, uint32_t window)
    {
        const uint32_t w8 = round_word | (detail::byte_swap(window) >> 8);
        const uint32_t w9 = (window & 0xff000000u) | detail::k_end_marker_byte_1;
        return Isa::words_from((uint64_t{w9} << 32) | w8, 0);
    }

    // Words 8 to 11 of the block of seed || counter (little-endian) || end marker.
    static CS_SHA256_INLINE Vector words_8_11_40(uint64_t counter)
    {
        const uint64_t swapped = detail::byte_swap(counter);  // word 8 in the high half
        return Isa::words_from((swapped << 32) | (swapped >> 32), detail::k_end_marker_byte_0);
    }

    // Words 8 to 11 of block k of a batch of consecutive windows (wrapping modulo 2^32).
    struct WindowWords
    {
        uint32_t round_word;
        uint32_t first_window;
        CS_SHA256_INLINE Vector operator()(size_t k) const
        {
            return words_8_11_37(round_word, first_window + static_cast<uint32_t>(k));
        }
    };

    // Words 8 to 11 of block k of a batch of consecutive counters (wrapping modulo 2^64).
    struct CounterWords
    {
        uint64_t first_counter;
        CS_SHA256_INLINE Vector operator()(size_t k) const
        {
            return words_8_11_40(first_counter + k);
        }
    };

    // Words 8 to 11 of block k of a batch of consecutive round bytes (wrapping modulo 256).
    struct RoundWords
    {
        uint32_t first_round;
        CS_SHA256_INLINE Vector operator()(size_t k) const
        {
            return words_8_11_33(first_round + static_cast<uint32_t>(k));
        }
    };

    // Words 8 to 11 of block k of a batch of listed windows of one round.
    struct ListedWindowWords
    {
        uint32_t round_word;
        const uint32_t* windows;
        CS_SHA256_INLINE Vector operator()(size_t k) const
        {
            return words_8_11_37(round_word, windows[k]);
        }
    };

    // Blocks first ... first + N - 1 of a batch.
    template <size_t N, typename Words>
    static CS_SHA256_INLINE void finish_group(const SeedPrefix& p,
                                              const Words& words,
                                              size_t first,
                                              uint32_t bits,
                                              uint8_t* out)
    {
        Vector w2[N];
        for (size_t j = 0; j < N; ++j) {
            w2[j] = words(first + j);
        }
        finish_blocks<N>(p, w2, bits, out + 32 * first);
    }

    // The last `rest` (< Streams) blocks of a batch, in one group of that many streams.
    template <size_t N, typename Words>
    static CS_SHA256_INLINE void finish_rest(const SeedPrefix& p,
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

    // All `count` blocks of a batch, Streams at a time, of the seed `seed`.
    template <typename Words>
    static CS_SHA256_INLINE void finish_batch(const uint8_t* seed,
                                              const Words& words,
                                              size_t count,
                                              uint32_t bits,
                                              uint8_t* out)
    {
        if (count == 0) {
            return;
        }
        const SeedPrefix p = seed_prefix(seed);
        size_t first = 0;
        for (; count - first >= Streams; first += Streams) {
            finish_group<Streams>(p, words, first, bits, out);
        }
        finish_rest<Streams - 1>(p, words, first, count - first, bits, out);
    }

    // The one block of seed || words 8 to 11 `words`, with word 15 `bits`.
    static CS_SHA256_INLINE void finish_one(const uint8_t* seed,
                                            Vector words,
                                            uint32_t bits,
                                            uint8_t* out)
    {
        const Vector w2[1] = {words};
        finish_blocks<1>(seed_prefix(seed), w2, bits, out);
    }

  public:
    static CS_SHA256_ENTRY void digest_33(const uint8_t* seed, uint8_t round, uint8_t* out)
    {
        finish_one(seed, words_8_11_33(round), detail::k_bits_33, out);
    }

    static CS_SHA256_ENTRY void digest_37(const uint8_t* seed,
                                          uint8_t round,
                                          uint32_t window,
                                          uint8_t* out)
    {
        finish_one(seed, words_8_11_37(uint32_t{round} << 24, window), detail::k_bits_37, out);
    }

    static CS_SHA256_ENTRY void digest_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
    {
        finish_one(seed, words_8_11_40(counter), detail::k_bits_40, out);
    }

    static CS_SHA256_ENTRY void digest_37_windows(const uint8_t* seed,
                                                  uint8_t round,
                                                  uint32_t first_window,
                                                  size_t count,
                                                  uint8_t* out)
    {
        finish_batch(seed, WindowWords{uint32_t{round} << 24, first_window}, count,
                     detail::k_bits_37, out);
    }

    static CS_SHA256_ENTRY void digest_40_counters(const uint8_t* seed,
                                                   uint64_t first_counter,
                                                   size_t count,
                                                   uint8_t* out)
    {
        finish_batch(seed, CounterWords{first_counter}, count, detail::k_bits_40, out);
    }

    static CS_SHA256_ENTRY void digest_33_rounds(const uint8_t* seed,
                                                 uint8_t first_round,
                                                 size_t count,
                                                 uint8_t* out)
    {
        finish_batch(seed, RoundWords{first_round}, count, detail::k_bits_33, out);
    }

    static CS_SHA256_ENTRY void digest_37_window_list(const uint8_t* seed,
                                                      uint8_t round,
                                                      const uint32_t* windows,
                                                      size_t count,
                                                      uint8_t* out)
    {
        finish_batch(seed, ListedWindowWords{uint32_t{round} << 24, windows}, count,
                     detail::k_bits_37, out);
    }
};

}  // namespace
}  // namespace cs::sha256
