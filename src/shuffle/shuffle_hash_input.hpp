// The input whose SHA-256 digests drive every swap-or-not step, and the reads taken from them.
//
// ShuffleHashInput is seed (32 bytes) || round (1 byte) || position_window (4 bytes,
// little-endian). Its pivot digest covers the first 33 bytes, its source digest all 37. The source
// digest for window w carries the decision bits of the 256 positions 256 w ... 256 w + 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sha256/sha256.hpp"

namespace cs {

inline constexpr size_t k_seed_length = 32;

struct ShuffleHashInput
{
    std::array<uint8_t, 37> bytes{};

    explicit ShuffleHashInput(const uint8_t* seed)
    {
        std::memcpy(bytes.data(), seed, k_seed_length);
    }

    [[nodiscard]] const uint8_t* seed() const { return bytes.data(); }
    [[nodiscard]] uint8_t round() const { return bytes[32]; }
    void set_round(uint32_t round) { bytes[32] = static_cast<uint8_t>(round); }
    [[nodiscard]] uint32_t position_window() const
    {
        return uint32_t{bytes[33]} | (uint32_t{bytes[34]} << 8) | (uint32_t{bytes[35]} << 16) |
               (uint32_t{bytes[36]} << 24);
    }
    void set_position_window(uint32_t window)
    {
        for (size_t k = 0; k < 4; ++k) {
            bytes[33 + k] = static_cast<uint8_t>(window >> (8 * k));
        }
    }
};

// SHA-256 of the first `length` bytes of `buffer`.
sha256::Digest hash_prefix(const uint8_t* buffer, size_t length);

// SHA-256(seed || round): independent of the buffer's position_window.
inline sha256::Digest pivot_digest(const ShuffleHashInput& input)
{
    return sha256::digest_33(input.seed(), input.round());
}

// SHA-256(seed || round || position_window).
inline sha256::Digest source_digest(const ShuffleHashInput& input)
{
    return sha256::digest_37(input.seed(), input.round(), input.position_window());
}

// The first 8 bytes of a pivot digest, little-endian, reduced modulo list_size (at least 1).
inline uint64_t pivot_from_digest(const sha256::Digest& digest, uint64_t list_size)
{
    uint64_t value = 0;
    for (size_t k = 0; k < 8; ++k) {
        value |= uint64_t{digest[k]} << (8 * k);
    }
    return value % list_size;
}

inline uint64_t pivot(const ShuffleHashInput& input, uint64_t list_size)
{
    return pivot_from_digest(pivot_digest(input), list_size);
}

// The decision bit of `position` in the source digest of its window (position >> 8).
inline uint32_t source_bit(const uint8_t* digest, uint64_t position)
{
    return (uint32_t{digest[(position & 255) >> 3]} >> (position & 7)) & 1u;
}

}  // namespace cs
