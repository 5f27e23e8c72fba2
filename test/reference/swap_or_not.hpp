// The consensus specification's compute_shuffled_index, transcribed line by line, and the
// whole-list shuffle built from it: per index, per round, one pivot hash and one source hash, no
// caching and no batching. Everything hashes with reference::sha256 (sha256.hpp).
//
//   for current_round in range(SHUFFLE_ROUND_COUNT):
//       pivot = bytes_to_uint64(hash(seed + uint_to_bytes(uint8(current_round)))[0:8])
//               % index_count
//       flip = (pivot + index_count - index) % index_count
//       position = max(index, flip)
//       source = hash(
//           seed
//           + uint_to_bytes(uint8(current_round))
//           + uint_to_bytes(uint32(position // 256))
//       )
//       byte = uint8(source[(position % 256) // 8])
//       bit = (byte >> (position % 8)) % 2
//       index = flip if bit else index
//
// The round count is an argument, and uint8(current_round) of a round above 255 is taken modulo
// 256, as ComputeShuffledIndex hashes it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace reference {

// The width of the flip's arithmetic. The consensus specification computes in uint64 and asks for
// index < index_count, where nothing wraps (Uint64). ComputeShuffledIndex takes any 32-bit index
// and computes ((index_count - index + pivot) mod 2^32) mod index_count (Uint32). The two agree
// whenever index < index_count <= 2^31; Uint32 is the one to compare with for an index at or above
// the count, or a count above 2^31.
enum class Arithmetic
{
    Uint64,
    Uint32,
};

template <Arithmetic A>
using Uint = std::conditional_t<A == Arithmetic::Uint32, uint32_t, uint64_t>;

// (round, window) of every source digest taken, in order.
using SourceWindows = std::vector<std::pair<uint32_t, uint32_t>>;

// seed + uint_to_bytes(uint8(current_round)), for a 32-byte seed.
std::array<uint8_t, 33> pivot_input(std::span<const uint8_t> seed, uint64_t current_round);
// seed + uint_to_bytes(uint8(current_round)) + uint_to_bytes(uint32(window)), for a 32-byte seed.
std::array<uint8_t, 37> source_input(std::span<const uint8_t> seed,
                                     uint64_t current_round,
                                     uint32_t window);

// compute_shuffled_index(index, index_count, seed) with `rounds` rounds and the given arithmetic;
// needs a 32-byte seed and index_count >= 1 when rounds >= 1. When `windows` is given, the
// (round, window) pair of every source digest taken is appended to it.
template <Arithmetic A>
Uint<A> compute_shuffled_index(Uint<A> index,
                               Uint<A> index_count,
                               std::span<const uint8_t> seed,
                               uint64_t rounds,
                               SourceWindows* windows = nullptr);

extern template uint64_t compute_shuffled_index<Arithmetic::Uint64>(uint64_t,
                                                                    uint64_t,
                                                                    std::span<const uint8_t>,
                                                                    uint64_t,
                                                                    SourceWindows*);
extern template uint32_t compute_shuffled_index<Arithmetic::Uint32>(uint32_t,
                                                                    uint32_t,
                                                                    std::span<const uint8_t>,
                                                                    uint64_t,
                                                                    SourceWindows*);

// The whole-list shuffle from compute_shuffled_index, one index at a time:
//   forwards == false: out[i] = list[compute_shuffled_index(i)]
//   forwards == true:  out[compute_shuffled_index(i)] = list[i]
// For a list of at least 2 elements, a 32-byte seed and 1 to 255 rounds; any other input is
// returned unchanged. Costs 2 * rounds hashes per element: for small lists.
std::vector<uint32_t> shuffle_list_per_index(std::vector<uint32_t> list,
                                             std::span<const uint8_t> seed,
                                             uint32_t rounds,
                                             bool forwards);

// The same permutation as shuffle_list_per_index, computed the way whole-list implementations do:
// every round walks its two halves of mirrored pairs, (i, pivot - i) and
// (i, index_count - 1 - (i - pivot - 1)), one position at a time, taking a new source hash when
// the higher member steps into a new window and re-reading the working byte once per 8 positions.
// Rounds run 0 .. rounds - 1 when forwards, else downwards. About rounds * (n / 256 + 2) hashes,
// so usable for large lists; the same input limits.
std::vector<uint32_t> shuffle_list_by_pairs(std::vector<uint32_t> list,
                                            std::span<const uint8_t> seed,
                                            uint32_t rounds,
                                            bool forwards);

}  // namespace reference
