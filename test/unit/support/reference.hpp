// Plain, slow transcriptions of the shuffle, written for clarity rather than speed, that the
// production code is compared against. They hash with the general portable SHA-256 over explicit
// byte buffers, so they share no code with the specialised digest entry points either.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace cs::test {

// The whole-list shuffle as a walk over both halves of every round, one position at a time,
// taking a new source digest when j steps into a new window and re-reading the working byte once
// per 8 positions. For a list of at least 2 elements, a 32-byte seed and 1 to 255 rounds; any
// other input is returned unchanged.
std::vector<uint32_t> reference_shuffle_list(std::vector<uint32_t> list,
                                             std::span<const uint8_t> seed,
                                             uint32_t rounds,
                                             bool forwards);

// The consensus specification's compute_shuffled_index, one index at a time, with the 32-bit
// arithmetic that defines it for every input: flip = ((index_count - index + pivot) mod 2^32) mod
// index_count (for index < index_count <= 2^31 nothing wraps). Round r hashes the byte r mod 256.
// When `windows` is given, the (round, window) pair of every source digest taken is appended.
uint32_t reference_shuffled_index(uint32_t index,
                                  uint32_t index_count,
                                  std::span<const uint8_t> seed,
                                  uint32_t rounds,
                                  std::vector<std::pair<uint32_t, uint32_t>>* windows = nullptr);

}  // namespace cs::test
