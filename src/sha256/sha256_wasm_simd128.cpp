// SHA-256 over WebAssembly SIMD128, four messages at a time.
//
// WebAssembly has no SHA-256 instructions, so the vector width goes the other way from the x86
// and AArch64 paths: lane t of every vector belongs to message t, and one pass of the 64 rounds
// compresses four independent blocks. The batch entry points feed four consecutive messages of
// their batch into the lanes; the single-message ones stay with the portable code, which uses the
// scalar rotate that SIMD128 lacks and so beats one busy lane out of four.
//
// Every block's words 0 to 7 are the seed, the same in all lanes, so the eight rounds that read
// only them run once per call and their result is shared by every group of the batch. Words 8 to
// 11 differ per lane (round byte, window or counter, end marker), words 12 to 14 are zero and
// word 15 is the message's bit length.
#include "cpu/cpu_features.hpp"
#include "cpu/target.hpp"
#include "sha256/sha256.hpp"
#include "sha256/sha256_detail.hpp"

#if defined(CS_ARCH_WASM_SIMD128)
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cs::sha256 {
namespace {

using detail::k_initial;
using detail::k_round;

constexpr size_t k_lanes = 4;

template <int N>
inline v128_t rotr(v128_t x)
{
    return wasm_v128_or(wasm_u32x4_shr(x, N), wasm_i32x4_shl(x, 32 - N));
}

inline v128_t add(v128_t a, v128_t b)
{
    return wasm_i32x4_add(a, b);
}

// Each 32-bit lane with its bytes reversed: SHA-256 words are big-endian.
inline v128_t byte_swap_lanes(v128_t x)
{
    return wasm_i8x16_shuffle(x, x, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

// The working variables a ... h of four blocks, lane t of each from block t.
struct State
{
    v128_t v[8];
};

// Rounds first ... last - 1, with message words w[first] ... w[last - 1].
inline void run_rounds(State& s, const v128_t* w, int first, int last)
{
    v128_t a = s.v[0], b = s.v[1], c = s.v[2], d = s.v[3];
    v128_t e = s.v[4], f = s.v[5], g = s.v[6], h = s.v[7];
    for (int t = first; t < last; ++t) {
        const v128_t s1 = wasm_v128_xor(wasm_v128_xor(rotr<6>(e), rotr<11>(e)), rotr<25>(e));
        const v128_t ch = wasm_v128_bitselect(f, g, e);
        const v128_t t1 =
            add(add(h, s1), add(ch, add(wasm_i32x4_splat(static_cast<int32_t>(k_round[t])), w[t])));
        const v128_t s0 = wasm_v128_xor(wasm_v128_xor(rotr<2>(a), rotr<13>(a)), rotr<22>(a));
        // maj(a, b, c): where a and b differ, c decides.
        const v128_t maj = wasm_v128_bitselect(c, b, wasm_v128_xor(a, b));
        h = g;
        g = f;
        f = e;
        e = add(d, t1);
        d = c;
        c = b;
        b = a;
        a = add(t1, add(s0, maj));
    }
    s = State{{a, b, c, d, e, f, g, h}};
}

// Message words 16 ... 63 from words 0 ... 15.
inline void expand_schedule(v128_t (&w)[64])
{
    for (int t = 16; t < 64; ++t) {
        const v128_t x = w[t - 15];
        const v128_t y = w[t - 2];
        const v128_t s0 =
            wasm_v128_xor(wasm_v128_xor(rotr<7>(x), rotr<18>(x)), wasm_u32x4_shr(x, 3));
        const v128_t s1 =
            wasm_v128_xor(wasm_v128_xor(rotr<17>(y), rotr<19>(y)), wasm_u32x4_shr(y, 10));
        w[t] = add(add(w[t - 16], s0), add(w[t - 7], s1));
    }
}

// Everything about the blocks of a call that depends on the seed alone: its eight words, and the
// working variables after rounds 0 to 7, in every lane.
struct SeedPrefix
{
    v128_t words[8];
    State state;
};

SeedPrefix seed_prefix(const uint8_t* seed)
{
    SeedPrefix p;
    for (size_t t = 0; t < 8; ++t) {
        uint32_t word;
        std::memcpy(&word, seed + 4 * t, sizeof word);
        p.words[t] = wasm_i32x4_splat(static_cast<int32_t>(detail::byte_swap(word)));
    }
    for (size_t i = 0; i < 8; ++i) {
        p.state.v[i] = wasm_i32x4_splat(static_cast<int32_t>(k_initial[i]));
    }
    run_rounds(p.state, p.words, 0, 8);
    return p;
}

// Words 8 to 10 of four blocks, lane t of each from block t.
struct Tail
{
    v128_t w8;
    v128_t w9;
    v128_t w10;
};

// Finishes four blocks of the seed prefix `p` with words 8 to 10 `tail`, words 11 to 14 zero and
// word 15 `bits`, and writes the digests of the first `lanes` of them to out, 32 bytes each.
void finish_blocks(const SeedPrefix& p, const Tail& tail, uint32_t bits, size_t lanes, uint8_t* out)
{
    v128_t w[64];
    std::memcpy(w, p.words, sizeof p.words);
    w[8] = tail.w8;
    w[9] = tail.w9;
    w[10] = tail.w10;
    w[11] = w[12] = w[13] = w[14] = wasm_i32x4_splat(0);
    w[15] = wasm_i32x4_splat(static_cast<int32_t>(bits));
    expand_schedule(w);
    State s = p.state;
    run_rounds(s, w, 8, 64);

    // Add H0, turn the words big-endian, and transpose the four lanes of a ... d and of e ... h
    // into the two halves of each block's digest.
    v128_t v[8];
    for (size_t i = 0; i < 8; ++i) {
        v[i] = byte_swap_lanes(add(s.v[i], wasm_i32x4_splat(static_cast<int32_t>(k_initial[i]))));
    }
    alignas(16) uint8_t digests[32 * k_lanes];
    for (size_t half = 0; half < 2; ++half) {
        const v128_t* q = v + 4 * half;
        const v128_t ab_low = wasm_i32x4_shuffle(q[0], q[1], 0, 4, 1, 5);
        const v128_t ab_high = wasm_i32x4_shuffle(q[0], q[1], 2, 6, 3, 7);
        const v128_t cd_low = wasm_i32x4_shuffle(q[2], q[3], 0, 4, 1, 5);
        const v128_t cd_high = wasm_i32x4_shuffle(q[2], q[3], 2, 6, 3, 7);
        uint8_t* base = digests + 16 * half;
        wasm_v128_store(base, wasm_i32x4_shuffle(ab_low, cd_low, 0, 1, 4, 5));
        wasm_v128_store(base + 32, wasm_i32x4_shuffle(ab_low, cd_low, 2, 3, 6, 7));
        wasm_v128_store(base + 64, wasm_i32x4_shuffle(ab_high, cd_high, 0, 1, 4, 5));
        wasm_v128_store(base + 96, wasm_i32x4_shuffle(ab_high, cd_high, 2, 3, 6, 7));
    }
    std::memcpy(out, digests, 32 * lanes);
}

using detail::k_bits_33;
using detail::k_bits_37;
using detail::k_bits_40;
using detail::k_end_marker_byte_0;
using detail::k_end_marker_byte_1;

inline v128_t splat(uint32_t x)
{
    return wasm_i32x4_splat(static_cast<int32_t>(x));
}

// Words 8 and 9 of seed || round || window for the four windows of `windows`: bytes 32 to 36
// are the round and the window (little-endian), byte 37 the end marker.
Tail tail_37(uint8_t round, v128_t windows)
{
    const v128_t swapped = byte_swap_lanes(windows);
    return {wasm_v128_or(splat(uint32_t{round} << 24), wasm_u32x4_shr(swapped, 8)),
            wasm_v128_or(wasm_v128_and(windows, splat(0xff000000u)), splat(k_end_marker_byte_1)),
            splat(0)};
}

// Calls finish(first, lanes) for the groups of four (and a last, shorter one) that make up a
// batch of `count` blocks.
template <typename Finish>
void for_each_group(size_t count, Finish finish)
{
    for (size_t first = 0; first < count; first += k_lanes) {
        finish(first, count - first < k_lanes ? count - first : k_lanes);
    }
}

void single_33(const uint8_t* seed, uint8_t round, uint8_t* out)
{
    portable().digest_33(seed, round, out);
}

void single_37(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out)
{
    portable().digest_37(seed, round, window, out);
}

void single_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
{
    portable().digest_40(seed, counter, out);
}

void simd_37_windows(const uint8_t* seed,
                     uint8_t round,
                     uint32_t first_window,
                     size_t count,
                     uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    const v128_t lane_offsets = wasm_i32x4_make(0, 1, 2, 3);
    for_each_group(count, [&](size_t first, size_t lanes) {
        // Window arithmetic wraps modulo 2^32, as the lanes' additions do.
        const v128_t windows =
            add(splat(first_window + static_cast<uint32_t>(first)), lane_offsets);
        finish_blocks(p, tail_37(round, windows), k_bits_37, lanes, out + 32 * first);
    });
}

void simd_37_window_list(const uint8_t* seed,
                         uint8_t round,
                         const uint32_t* windows,
                         size_t count,
                         uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    for_each_group(count, [&](size_t first, size_t lanes) {
        uint32_t group[k_lanes] = {};
        std::memcpy(group, windows + first, lanes * sizeof(uint32_t));
        finish_blocks(p, tail_37(round, wasm_v128_load(group)), k_bits_37, lanes, out + 32 * first);
    });
}

void simd_40_counters(const uint8_t* seed, uint64_t first_counter, size_t count, uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    for_each_group(count, [&](size_t first, size_t lanes) {
        // Bytes 32 to 39 the counter (little-endian), byte 40 the end marker.
        uint32_t low[k_lanes];
        uint32_t high[k_lanes];
        for (size_t t = 0; t < k_lanes; ++t) {
            const uint64_t counter = first_counter + first + t;  // wraps modulo 2^64
            low[t] = static_cast<uint32_t>(counter);
            high[t] = static_cast<uint32_t>(counter >> 32);
        }
        const Tail tail{byte_swap_lanes(wasm_v128_load(low)), byte_swap_lanes(wasm_v128_load(high)),
                        splat(k_end_marker_byte_0)};
        finish_blocks(p, tail, k_bits_40, lanes, out + 32 * first);
    });
}

void simd_33_rounds(const uint8_t* seed, uint8_t first_round, size_t count, uint8_t* out)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    const v128_t lane_offsets = wasm_i32x4_make(0, 1, 2, 3);
    for_each_group(count, [&](size_t first, size_t lanes) {
        // Byte 32 the round (wrapping modulo 256), byte 33 the end marker.
        const v128_t rounds = wasm_v128_and(
            add(splat(first_round + static_cast<uint32_t>(first)), lane_offsets), splat(0xff));
        const Tail tail{wasm_v128_or(wasm_i32x4_shl(rounds, 24), splat(k_end_marker_byte_1)),
                        splat(0), splat(0)};
        finish_blocks(p, tail, k_bits_33, lanes, out + 32 * first);
    });
}

}  // namespace

extern constinit const Implementation k_wasm_simd128{
    "wasm_simd128",     [] { return cpu::features().wasm_simd128; },
    single_33,          single_37,
    single_40,          simd_37_windows,
    simd_40_counters,   simd_33_rounds,
    simd_37_window_list};

}  // namespace cs::sha256

#endif
