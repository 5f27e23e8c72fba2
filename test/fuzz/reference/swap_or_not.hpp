// The consensus specification's compute_shuffled_index, transcribed line by line: per index, per
// round, one pivot hash and one source hash, no caching and no batching. It hashes with
// sha256_portable only, so it shares no code with the shuffles under test beyond that.
//
//   for current_round in range(SHUFFLE_ROUND_COUNT):
//       pivot = bytes_to_uint64(hash(seed + uint_to_bytes(uint8(current_round)))[0:8]) %
//       index_count flip = (pivot + index_count - index) % index_count position = max(index, flip)
//       source = hash(seed + uint_to_bytes(uint8(current_round)) + uint_to_bytes(uint32(position //
//       256))) byte = uint8(source[(position % 256) // 8]) bit = (byte >> (position % 8)) % 2 index
//       = flip if bit else index
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sha256/sha256.hpp"

namespace fuzz::reference {

inline std::array<uint8_t, 32> hash(const std::vector<uint8_t>& message)
{
    std::array<uint8_t, 32> out{};
    cs::sha256::sha256_portable(message.data(), message.size(), out.data());
    return out;
}

inline uint64_t bytes_to_uint64(const uint8_t* bytes)
{
    uint64_t v = 0;
    for (unsigned k = 0; k < 8; ++k) {
        v |= uint64_t{bytes[k]} << (8 * k);
    }
    return v;
}

// uint8(current_round) of round numbers above 255 is taken modulo 256, as the system hashes them.
inline std::vector<uint8_t> round_message(std::span<const uint8_t> seed, uint64_t current_round)
{
    std::vector<uint8_t> message(seed.begin(), seed.end());
    message.push_back(static_cast<uint8_t>(current_round));
    return message;
}

inline uint64_t source_bit(std::span<const uint8_t> seed, uint64_t current_round, uint64_t position)
{
    std::vector<uint8_t> message = round_message(seed, current_round);
    const auto window = static_cast<uint32_t>(position / 256);
    for (unsigned k = 0; k < 4; ++k) {
        message.push_back(static_cast<uint8_t>(window >> (8 * k)));
    }
    const auto source = hash(message);
    const uint8_t byte = source[(position % 256) / 8];
    return (byte >> (position % 8)) % 2;
}

// Requires index < index_count.
inline uint64_t compute_shuffled_index(uint64_t index,
                                       uint64_t index_count,
                                       std::span<const uint8_t> seed,
                                       uint64_t round_count)
{
    for (uint64_t current_round = 0; current_round < round_count; ++current_round) {
        const uint64_t pivot =
            bytes_to_uint64(hash(round_message(seed, current_round)).data()) % index_count;
        const uint64_t flip = (pivot + index_count - index) % index_count;
        const uint64_t position = std::max(index, flip);
        const uint64_t bit = source_bit(seed, current_round, position);
        index = bit ? flip : index;
    }
    return index;
}

// The same loop for an index at or above index_count, which ComputeShuffledIndex answers with
// 32-bit arithmetic: index_count - index wraps modulo 2^32 before the remainder is taken.
inline uint32_t shuffled_index_wrapping(uint32_t index,
                                        uint32_t index_count,
                                        std::span<const uint8_t> seed,
                                        uint64_t round_count)
{
    for (uint64_t current_round = 0; current_round < round_count; ++current_round) {
        const auto pivot = static_cast<uint32_t>(
            bytes_to_uint64(hash(round_message(seed, current_round)).data()) % index_count);
        const uint32_t flip = (index_count - index + pivot) % index_count;
        const uint32_t position = std::max(index, flip);
        const uint64_t bit = source_bit(seed, current_round, position);
        index = bit ? flip : index;
    }
    return index;
}

}  // namespace fuzz::reference
