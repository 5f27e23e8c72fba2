// What the SHA-256 implementations share: the constants of FIPS 180-4, the padding words of the
// three message shapes, the byte order helper and the row of a template's entry points.
#pragma once

#include "sha256/sha256.hpp"

#include <cstdint>
#include <string_view>

#if defined(_MSC_VER) && !defined(__clang__)
#include <stdlib.h>
#endif

namespace cs::sha256::detail {

// Round constants K0 .. K63. Aligned so that vector code can load four at a time.
alignas(16) inline constexpr uint32_t k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The initial hash value H0 .. H7.
alignas(16) inline constexpr uint32_t k_initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// The 0x80 byte that ends a message, as byte 0 or byte 1 of a big-endian message word: it
// follows the last byte of the 40-byte and of the 33- and 37-byte messages.
inline constexpr uint32_t k_end_marker_byte_0 = 0x80000000;
inline constexpr uint32_t k_end_marker_byte_1 = 0x00800000;

// The length in bits of each message shape: word 15 of its one padded block.
inline constexpr uint32_t k_bits_33 = 33 * 8;
inline constexpr uint32_t k_bits_37 = 37 * 8;
inline constexpr uint32_t k_bits_40 = 40 * 8;

// `x` with its bytes in the opposite order: SHA-256 reads its words big-endian, and the seed's
// window and counter are little-endian.
inline uint32_t byte_swap(uint32_t x)
{
#if defined(_MSC_VER) && !defined(__clang__)
    return _byteswap_ulong(x);
#else
    return __builtin_bswap32(x);
#endif
}

inline uint64_t byte_swap(uint64_t x)
{
#if defined(_MSC_VER) && !defined(__clang__)
    return _byteswap_uint64(x);
#else
    return __builtin_bswap64(x);
#endif
}

// The row of the entry points that `Entries` has as static functions named after the members of
// Implementation (the instruction-set templates, sha256_multiblock.hpp and sha256_lanes.hpp),
// under `name`, for the CPUs on which `runs_here()`.
template <typename Entries>
constexpr Implementation entry_points(std::string_view name, bool (*runs_here)())
{
    return {name,
            runs_here,
            Entries::digest_33,
            Entries::digest_37,
            Entries::digest_40,
            Entries::digest_37_windows,
            Entries::digest_40_counters,
            Entries::digest_33_rounds,
            Entries::digest_37_window_list};
}

}  // namespace cs::sha256::detail
