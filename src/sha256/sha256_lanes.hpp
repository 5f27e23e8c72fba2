// The specialised SHA-256 entry points over the vector instructions of one instruction set,
// written once for every instruction set without SHA-256 round instructions, where the vector
// width goes the other way from sha256_multiblock.hpp: lane t of every vector belongs to message
// t, and one pass of the 64 rounds compresses Lanes independent blocks (4 with 128-bit vectors,
// 8 with AVX2). The batch entry points feed consecutive messages of their batch into the lanes;
// the single-message ones stay with the portable code, which uses the scalar rotate and so beats
// one busy lane out of several.
//
// Every block's words 0 to 7 are the seed, the same in all lanes, so the eight rounds that read
// only them run once per call and their result is shared by every group of the batch. Words 8 to
// 10 differ per lane (round byte, window or counter, end marker), words 11 to 14 are zero and
// word 15 is the message's bit length.
//
// Only the per-instruction-set files include this header, each once, after defining
// CS_SHA256_FEATURES, the target features (see cpu/target.hpp) every function here is compiled
// for. Each of them instantiates Lanes<Isa> with a struct Isa of static primitives:
//
//   Vector                       one 32-bit word of each of k_lanes messages, message t in lane t
//   k_lanes                      the number of lanes
//   splat(x)                     x in every lane
//   lane_index()                 0, 1, ..., k_lanes - 1
//   load(words)                  k_lanes words from memory, word t into lane t
//   add(a, b), bit_xor(a, b), bit_and(a, b), bit_or(a, b)
//   shr<N>(x), shl<N>(x)         each lane shifted by N bits
//   rotr<N>(x)                   each lane rotated right by N bits
//   select(a, b, mask)           the bits of a where mask is set, of b elsewhere
//   byte_swap(x)                 each lane with its bytes reversed
//   store_digests(h, out)        the big-endian state words h[0] ... h[7] of every lane as
//                                k_lanes digests of 32 bytes, lane t's at out + 32 t
//
// The primitives are declared CS_SHA256_INLINE, so that they inline into the code here.
#pragma once

#include "cpu/target.hpp"
#include "sha256/sha256.hpp"
#include "sha256/sha256_detail.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if !defined(CS_SHA256_FEATURES)
#error "define CS_SHA256_FEATURES before including sha256_lanes.hpp"
#endif

#define CS_SHA256_INLINE CS_INLINE_TARGET(CS_SHA256_FEATURES)
#define CS_SHA256_ENTRY CS_TARGET(CS_SHA256_FEATURES)

namespace cs::sha256 {
namespace {

template <typename Isa>
class Lanes
{
  public:
    // The table of entry points, under `name`, for the CPUs on which `runs_here()`.
    static constexpr Implementation implementation(std::string_view name, bool (*runs_here)())
    {
        return detail::entry_points<Lanes>(name, runs_here);
    }

  private:
    using Vector = typename Isa::Vector;
    static constexpr size_t k_lanes = Isa::k_lanes;

    static CS_SHA256_INLINE Vector splat(uint32_t x) { return Isa::splat(x); }

    // The working variables a ... h of k_lanes blocks, lane t of each from block t.
    struct State
    {
        Vector v[8];
    };

    // Rounds first ... last - 1, with message words w[first] ... w[last - 1].
    static CS_SHA256_INLINE void run_rounds(State& s, const Vector* w, int first, int last)
    {
        Vector a = s.v[0], b = s.v[1], c = s.v[2], d = s.v[3];
        Vector e = s.v[4], f = s.v[5], g = s.v[6], h = s.v[7];
        for (int t = first; t < last; ++t) {
            const Vector s1 =
                Isa::bit_xor(Isa::bit_xor(Isa::template rotr<6>(e), Isa::template rotr<11>(e)),
                             Isa::template rotr<25>(e));
            const Vector ch = Isa::select(f, g, e);
            const Vector t1 =
                Isa::add(Isa::add(h, s1), Isa::add(ch, Isa::add(splat(detail::k_round[t]), w[t])));
            const Vector s0 =
                Isa::bit_xor(Isa::bit_xor(Isa::template rotr<2>(a), Isa::template rotr<13>(a)),
                             Isa::template rotr<22>(a));
            // maj(a, b, c): where a and b differ, c decides.
            const Vector maj = Isa::select(c, b, Isa::bit_xor(a, b));
            h = g;
            g = f;
            f = e;
            e = Isa::add(d, t1);
            d = c;
            c = b;
            b = a;
            a = Isa::add(t1, Isa::add(s0, maj));
        }
        s = State{{a, b, c, d, e, f, g, h}};
    }

    // Message words 16 ... 63 from words 0 ... 15.
    static CS_SHA256_INLINE void expand_schedule(Vector (&w)[64])
    {
        for (int t = 16; t < 64; ++t) {
            const Vector x = w[t - 15];
            const Vector y = w[t - 2];
            const Vector s0 =
                Isa::bit_xor(Isa::bit_xor(Isa::template rotr<7>(x), Isa::template rotr<18>(x)),
                             Isa::template shr<3>(x));
            const Vector s1 =
                Isa::bit_xor(Isa::bit_xor(Isa::template rotr<17>(y), Isa::template rotr<19>(y)),
                             Isa::template shr<10>(y));
            w[t] = Isa::add(Isa::add(w[t - 16], s0), Isa::add(w[t - 7], s1));
        }
    }

    // Everything about the blocks of a call that depends on the seed alone: its eight words, and
    // the working variables after rounds 0 to 7, in every lane.
    struct SeedPrefix
    {
        Vector words[8];
        State state;
    };

    static CS_SHA256_ENTRY SeedPrefix seed_prefix(const uint8_t* seed)
    {
        SeedPrefix p;
        for (size_t t = 0; t < 8; ++t) {
            uint32_t word;
            std::memcpy(&word, seed + 4 * t, sizeof word);
            p.words[t] = splat(detail::byte_swap(word));
        }
        for (size_t i = 0; i < 8; ++i) {
            p.state.v[i] = splat(detail::k_initial[i]);
        }
        run_rounds(p.state, p.words, 0, 8);
        return p;
    }

    // Words 8 to 10 of k_lanes blocks, lane t of each from block t.
    struct Tail
    {
        Vector w8;
        Vector w9;
        Vector w10;
    };

    // Finishes k_lanes blocks of the seed prefix `p` with words 8 to 10 `tail`, words 11 to 14
    // zero and word 15 `bits`, and writes the digests of the first `lanes` of them to out, 32
    // bytes each.
    static CS_SHA256_ENTRY void finish_blocks(const SeedPrefix& p,
                                              const Tail& tail,
                                              uint32_t bits,
                                              size_t lanes,
                                              uint8_t* out)
    {
        Vector w[64];
        std::memcpy(w, p.words, sizeof p.words);
        w[8] = tail.w8;
        w[9] = tail.w9;
        w[10] = tail.w10;
        w[11] = w[12] = w[13] = w[14] = splat(0);
        w[15] = splat(bits);
        expand_schedule(w);
        State s = p.state;
        run_rounds(s, w, 8, 64);

        // Add H0 and turn the words big-endian.
        Vector h[8];
        for (size_t i = 0; i < 8; ++i) {
            h[i] = Isa::byte_swap(Isa::add(s.v[i], splat(detail::k_initial[i])));
        }
        alignas(64) uint8_t digests[32 * k_lanes];
        Isa::store_digests(h, digests);
        std::memcpy(out, digests, 32 * lanes);
    }

    // Words 8 and 9 of seed || round || window for the k_lanes windows of `windows`: bytes 32 to
    // 36 are the round and the window (little-endian), byte 37 the end marker.
    static CS_SHA256_INLINE Tail tail_37(uint8_t round, Vector windows)
    {
        const Vector swapped = Isa::byte_swap(windows);
        return {Isa::bit_or(splat(uint32_t{round} << 24), Isa::template shr<8>(swapped)),
                Isa::bit_or(Isa::bit_and(windows, splat(0xff000000u)),
                            splat(detail::k_end_marker_byte_1)),
                splat(0)};
    }

    // Words 8 to 10 of the group of blocks first ... first + k_lanes - 1 of a batch of
    // consecutive windows (wrapping modulo 2^32, as the lanes' additions do).
    struct WindowTail
    {
        uint8_t round;
        uint32_t first_window;
        CS_SHA256_INLINE Tail operator()(size_t first) const
        {
            return tail_37(round, Isa::add(splat(first_window + static_cast<uint32_t>(first)),
                                           Isa::lane_index()));
        }
    };

    // The same for a batch of listed windows of one round; `count` bounds the list.
    struct ListedWindowTail
    {
        uint8_t round;
        const uint32_t* windows;
        size_t count;
        CS_SHA256_INLINE Tail operator()(size_t first) const
        {
            uint32_t group[k_lanes] = {};
            std::memcpy(group, windows + first, lanes_from(first, count) * sizeof(uint32_t));
            return tail_37(round, Isa::load(group));
        }
    };

    // Bytes 32 to 39 the counter (little-endian, wrapping modulo 2^64), byte 40 the end marker.
    struct CounterTail
    {
        uint64_t first_counter;
        CS_SHA256_INLINE Tail operator()(size_t first) const
        {
            uint32_t low[k_lanes];
            uint32_t high[k_lanes];
            for (size_t t = 0; t < k_lanes; ++t) {
                const uint64_t counter = first_counter + first + t;
                low[t] = static_cast<uint32_t>(counter);
                high[t] = static_cast<uint32_t>(counter >> 32);
            }
            return {Isa::byte_swap(Isa::load(low)), Isa::byte_swap(Isa::load(high)),
                    splat(detail::k_end_marker_byte_0)};
        }
    };

    // Byte 32 the round (wrapping modulo 256), byte 33 the end marker.
    struct RoundTail
    {
        uint8_t first_round;
        CS_SHA256_INLINE Tail operator()(size_t first) const
        {
            const Vector rounds = Isa::bit_and(
                Isa::add(splat(first_round + static_cast<uint32_t>(first)), Isa::lane_index()),
                splat(0xff));
            return {Isa::bit_or(Isa::template shl<24>(rounds), splat(detail::k_end_marker_byte_1)),
                    splat(0), splat(0)};
        }
    };

    // The blocks of the group that starts at block `first` of a batch of `count`: k_lanes, or
    // fewer in the last group.
    static CS_SHA256_INLINE size_t lanes_from(size_t first, size_t count)
    {
        return count - first < k_lanes ? count - first : k_lanes;
    }

    // All `count` blocks of a batch of the seed `seed`, k_lanes at a time, group by group with
    // words 8 to 10 `tail_of(first)` and word 15 `bits`.
    template <typename TailOf>
    static CS_SHA256_INLINE void finish_batch(const uint8_t* seed,
                                              const TailOf& tail_of,
                                              size_t count,
                                              uint32_t bits,
                                              uint8_t* out)
    {
        if (count == 0) {
            return;
        }
        const SeedPrefix p = seed_prefix(seed);
        for (size_t first = 0; first < count; first += k_lanes) {
            finish_blocks(p, tail_of(first), bits, lanes_from(first, count), out + 32 * first);
        }
    }

  public:
    // The single-message entry points are the portable ones.
    static void digest_33(const uint8_t* seed, uint8_t round, uint8_t* out)
    {
        portable().digest_33(seed, round, out);
    }

    static void digest_37(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out)
    {
        portable().digest_37(seed, round, window, out);
    }

    static void digest_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
    {
        portable().digest_40(seed, counter, out);
    }

    static CS_SHA256_ENTRY void digest_37_windows(const uint8_t* seed,
                                                  uint8_t round,
                                                  uint32_t first_window,
                                                  size_t count,
                                                  uint8_t* out)
    {
        finish_batch(seed, WindowTail{round, first_window}, count, detail::k_bits_37, out);
    }

    static CS_SHA256_ENTRY void digest_37_window_list(const uint8_t* seed,
                                                      uint8_t round,
                                                      const uint32_t* windows,
                                                      size_t count,
                                                      uint8_t* out)
    {
        finish_batch(seed, ListedWindowTail{round, windows, count}, count, detail::k_bits_37, out);
    }

    static CS_SHA256_ENTRY void digest_40_counters(const uint8_t* seed,
                                                   uint64_t first_counter,
                                                   size_t count,
                                                   uint8_t* out)
    {
        finish_batch(seed, CounterTail{first_counter}, count, detail::k_bits_40, out);
    }

    static CS_SHA256_ENTRY void digest_33_rounds(const uint8_t* seed,
                                                 uint8_t first_round,
                                                 size_t count,
                                                 uint8_t* out)
    {
        finish_batch(seed, RoundTail{first_round}, count, detail::k_bits_33, out);
    }
};

}  // namespace
}  // namespace cs::sha256
