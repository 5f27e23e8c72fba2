// SHA-256 written out as FIPS 180-4 states it: pad the message, then compress 64-byte blocks with
// the message schedule and the 64 rounds. Slow and obvious on purpose, and sharing no code with
// src/: it checks the library's own portable SHA-256, which in turn checks every fast path, and
// every other reference function hashes with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reference {

using Digest = std::array<uint8_t, 32>;

Digest sha256(const uint8_t* message, size_t length);

// The consensus specification's hash(data).
inline Digest hash(std::span<const uint8_t> data)
{
    return sha256(data.data(), data.size());
}

}  // namespace reference
