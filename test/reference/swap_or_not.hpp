// The consensus specification's compute_shuffled_index, transcribed line by line, and the
// whole-list shuffle built from it: per index, per round, one pivot hash and one source hash, no
// batching. Everything hashes with reference::sha256 (sha256.hpp); a DigestMemo lets many calls
// with one seed take each distinct hash once.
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
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reference/sha256.hpp"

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

// The two hashes of compute_shuffled_index for one 32-byte seed, each taken once: the pivot hash
// depends only on the round byte, the source hash on the round byte and the window, so callers
// that ask for many indices of one seed (the fuzzers, the selection loop) share them. Nothing
// else changes: compute_shuffled_index given a DigestMemo reads the same digests it would hash.
class DigestMemo
{
  public:
    explicit DigestMemo(std::span<const uint8_t> seed);

    // hash(seed + uint_to_bytes(uint8(current_round)))
    const Digest& pivot_hash(uint64_t current_round);
    // hash(seed + uint_to_bytes(uint8(current_round)) + uint_to_bytes(uint32(window)))
    const Digest& source_hash(uint64_t current_round, uint32_t window);
    // Digests actually computed so far.
    [[nodiscard]] size_t hashes() const { return hashes_; }

  private:
    std::vector<uint8_t> seed_;
    std::array<std::optional<Digest>, 256> pivots_;
    std::unordered_map<uint64_t, Digest> sources_;  // key: round byte << 32 | window
    size_t hashes_ = 0;
};

// compute_shuffled_index(index, index_count, seed) with `rounds` rounds and the given arithmetic;
// needs a 32-byte seed and index_count >= 1 when rounds >= 1. When `windows` is given, the
// (round, window) pair of every source digest taken is appended to it. When `memo` is given (built
// for the same seed), the hashes are read from it instead of being taken again.
template <Arithmetic A>
Uint<A> compute_shuffled_index(Uint<A> index,
                               Uint<A> index_count,
                               std::span<const uint8_t> seed,
                               uint64_t rounds,
                               SourceWindows* windows = nullptr,
                               DigestMemo* memo = nullptr);

extern template uint64_t compute_shuffled_index<Arithmetic::Uint64>(uint64_t,
                                                                    uint64_t,
                                                                    std::span<const uint8_t>,
                                                                    uint64_t,
                                                                    SourceWindows*,
                                                                    DigestMemo*);
extern template uint32_t compute_shuffled_index<Arithmetic::Uint32>(uint32_t,
                                                                    uint32_t,
                                                                    std::span<const uint8_t>,
                                                                    uint64_t,
                                                                    SourceWindows*,
                                                                    DigestMemo*);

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
