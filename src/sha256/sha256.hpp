// SHA-256 (FIPS 180-4) for the short, single-block messages the shuffle and the selection hash.
//
// Three message shapes occur, all built from a 32-byte seed:
//   seed || round byte                      33 bytes (a round's pivot)
//   seed || round byte || window (LE u32)   37 bytes (the decision bits of 256 positions)
//   seed || counter (LE u64)                40 bytes (the random values of selection draws)
// Each fits in one padded 64-byte block, so every entry point runs exactly one compression per
// digest. The batch entry points hash many messages that share the seed in one call, which lets
// the fast paths compress several blocks side by side.
//
// The implementations of a build are listed in one table, implementations(). One of them is
// chosen once, at load, from what the CPU offers; each is also callable by name so that tests,
// fuzzers and benchmarks can compare them on the same inputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace cs::sha256 {

using Digest = std::array<uint8_t, 32>;

// One implementation of the specialised entry points.
struct Implementation
{
    std::string_view name;
    // Whether this CPU, as far as its operating system lets this process use it, runs the entry
    // points below.
    bool (*runs_here)();
    // SHA-256(seed || round).
    void (*digest_33)(const uint8_t* seed, uint8_t round, uint8_t* out);
    // SHA-256(seed || round || window as 4 bytes little-endian).
    void (*digest_37)(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out);
    // SHA-256(seed || counter as 8 bytes little-endian).
    void (*digest_40)(const uint8_t* seed, uint64_t counter, uint8_t* out);
    // digest_37 for the consecutive windows first_window, first_window + 1, ... (count of them,
    // wrapping modulo 2^32), written one after another to out (32 * count bytes).
    void (*digest_37_windows)(const uint8_t* seed,
                              uint8_t round,
                              uint32_t first_window,
                              size_t count,
                              uint8_t* out);
    // digest_40 for the consecutive counters first_counter, first_counter + 1, ... (count of
    // them, wrapping modulo 2^64), written one after another to out (32 * count bytes).
    void (*digest_40_counters)(const uint8_t* seed,
                               uint64_t first_counter,
                               size_t count,
                               uint8_t* out);
    // digest_33 for the consecutive round bytes first_round, first_round + 1, ... (count of
    // them, wrapping modulo 256), written one after another to out (32 * count bytes): the
    // pivots of many rounds at once.
    void (*digest_33_rounds)(const uint8_t* seed, uint8_t first_round, size_t count, uint8_t* out);
    // digest_37 of one round for each of windows[0], ..., windows[count - 1] (in any order,
    // repeats allowed), written one after another to out (32 * count bytes): the source digests
    // that several single-index shuffles need in the same round.
    void (*digest_37_window_list)(const uint8_t* seed,
                                  uint8_t round,
                                  const uint32_t* windows,
                                  size_t count,
                                  uint8_t* out);
};

// The portable implementation; always available.
const Implementation& portable();

// Every implementation of this build, the preferred first and portable() last, whether or not
// this CPU runs them (see Implementation::runs_here): the SHA extensions on x86-64, the crypto
// extensions' SHA-256 instructions on AArch64, four messages side by side in the lanes of SIMD128
// in WebAssembly builds with SIMD128.
std::span<const Implementation* const> implementations();
// The implementation of this build called `name` if this CPU runs it; nullptr otherwise.
const Implementation* find(std::string_view name);

// `candidate` if it is not null and agrees with the portable implementation on a fixed set of
// inputs covering every entry point; portable() otherwise. The choice made at load goes through
// this check, so a fast path that computes wrong digests on some CPU is never used.
const Implementation& checked_or_portable(const Implementation* candidate);

// The implementation in use, chosen at load: the first of implementations() that this CPU runs
// and that passes checked_or_portable(). Its `name` tells which one it is.
const Implementation& active();
// Makes `impl` the implementation in use. For tests and benchmarks only; not thread-safe with
// concurrent hashing.
void set_active(const Implementation& impl);

// General SHA-256 of any message, portable. The reference the fast paths are tested against.
void sha256_portable(const uint8_t* data, size_t length, uint8_t* out);

inline Digest digest_33(const uint8_t* seed, uint8_t round)
{
    Digest d;
    active().digest_33(seed, round, d.data());
    return d;
}

inline Digest digest_37(const uint8_t* seed, uint8_t round, uint32_t window)
{
    Digest d;
    active().digest_37(seed, round, window, d.data());
    return d;
}

inline Digest digest_40(const uint8_t* seed, uint64_t counter)
{
    Digest d;
    active().digest_40(seed, counter, d.data());
    return d;
}

}  // namespace cs::sha256
