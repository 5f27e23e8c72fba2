/*
 * Picks candidates from a list of active indices by balance-weighted random draws, hashing afresh
 * each time a digest is needed. Both selection loops check their limits, divide the balance
 * parameters into max_increments and call draw with a counter i that starts at 0 and grows by one
 * per draw. draw turns i into a list position through compute_shuffled_index, takes a random value
 * from a hash of the seed and a block number, and returns the candidate with its verdict. The
 * loops differ in when they stop: at the first acceptance, or after size acceptances. No state
 * outlives a call.
 */
#include "support/reference_selection.hpp"

#include <array>
#include <limits>
#include <utility>

#include "sha256/sha256.hpp"

namespace cs::reference {
namespace {

#if defined(__SIZEOF_INT128__)
// The acceptance test multiplies an int64_t by a value up to 65535, which can need 79 bits and a
// sign. __extension__ keeps pedantic builds from warning about the non-standard type.
__extension__ using BigInt = __int128;
#else
#error "the reference selection needs a 128-bit integer type"
#endif

using Bytes = std::vector<uint8_t>;

std::array<uint8_t, 32> hash(const Bytes& data)
{
    std::array<uint8_t, 32> out{};
    sha256::sha256_portable(data.data(), data.size(), out.data());
    return out;
}

Bytes concat(std::span<const uint8_t> a, const Bytes& b)
{
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Little-endian, lowest byte first; bytes of value above width are dropped. width may be at most
// 8, since a shift by 64 is undefined.
Bytes uint_to_bytes(uint64_t value, size_t width)
{
    Bytes out;
    for (size_t k = 0; k < width; ++k) {
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }
    return out;
}

uint64_t bytes_to_uint64(const uint8_t* bytes, size_t width)
{
    uint64_t value = 0;
    for (size_t k = 0; k < width; ++k) {
        // The byte is widened before the shift, because a uint8_t would be promoted to int and
        // lose the upper bytes. Bytes 0x34, 0x12 give 0x1234.
        value |= uint64_t{bytes[k]} << (8 * k);
    }
    return value;
}

bool within_limits(std::span<const uint8_t> seed,
                   int64_t max_effective_balance,
                   int64_t effective_balance_increment)
{
    // Besides the seed length, this rules out the two undefined divisions: by zero, and the
    // int64_t minimum by -1, whose quotient 2^63 does not fit. It has to run before max_increments
    // is computed.
    return seed.size() == 32 && effective_balance_increment != 0 &&
           !(effective_balance_increment == -1 &&
             max_effective_balance == std::numeric_limits<int64_t>::min());
}

// One draw of either loop: the candidate and whether it is accepted; no value when the candidate
// has no increment.
std::optional<std::pair<uint32_t, bool>> draw(std::span<const uint8_t> seed,
                                              std::span<const uint32_t> active_indices,
                                              std::span<const uint16_t> increments,
                                              int byte_count,
                                              int64_t max_increments,
                                              uint32_t rounds,
                                              uint64_t i)
{
    const uint64_t total = active_indices.size();
    // i % total starts the walk over after a full pass: with 3 active indices, draws 0 to 3 use
    // positions 0, 1, 2, 0. total must not be 0, so callers turn away empty lists first.
    const uint32_t candidate_index =
        active_indices[compute_shuffled_index(i % total, total, seed, rounds)];
    uint64_t random_value = 0;
    uint64_t max_random_value = 0;
    if (byte_count == 1) {
        max_random_value = 255;
        // One digest serves 32 draws: draw 33 hashes block 1 and reads its byte 1.
        const auto random_bytes = hash(concat(seed, uint_to_bytes(i / 32, 8)));
        random_value = random_bytes[i % 32];
    } else {
        max_random_value = 65535;
        const auto random_bytes = hash(concat(seed, uint_to_bytes(i / 16, 8)));
        // Two bytes per draw leave 16 draws to a digest: draw 17 reads bytes 2 and 3 of block 1.
        const uint64_t offset = i % 16 * 2;
        random_value = bytes_to_uint64(random_bytes.data() + offset, 2);
    }
    // The candidate is a value taken from active_indices, not a position in it, so it may lie past
    // the end of increments.
    if (candidate_index >= increments.size()) {
        return std::nullopt;
    }
    const BigInt effective_balance = increments[candidate_index];
    // With 32 increments, max_increments 64 and one random byte, 32 * 255 = 8160 admits random
    // values up to 127 (8128) and refuses 128 (8192).
    const bool accepted = effective_balance * static_cast<BigInt>(max_random_value) >=
                          static_cast<BigInt>(max_increments) * static_cast<BigInt>(random_value);
    return std::pair{candidate_index, accepted};
}

}  // namespace

uint32_t compute_shuffled_index(uint64_t index,
                                uint64_t index_count,
                                std::span<const uint8_t> seed,
                                uint32_t rounds)
{
    for (uint64_t current_round = 0; current_round < rounds; ++current_round) {
        const Bytes round_byte = uint_to_bytes(current_round % 256, 1);
        const uint64_t pivot =
            bytes_to_uint64(hash(concat(seed, round_byte)).data(), 8) % index_count;
        // index_count is added before the subtraction so that the unsigned difference cannot wrap.
        // With count 10 and pivot 3, index 8 flips to 5 and 5 flips back to 8.
        const uint64_t flip = (pivot + index_count - index) % index_count;
        // Both partners of a pair use the larger position, so they read the same bit and either
        // trade places or both stay. That keeps each round a permutation.
        const uint64_t position = index > flip ? index : flip;
        Bytes source_input = concat(seed, round_byte);
        const Bytes window = uint_to_bytes(position / 256, 4);
        source_input.insert(source_input.end(), window.begin(), window.end());
        const auto source = hash(source_input);
        // Position 300 lies in window 1, at byte 44 / 8 = 5, bit 4.
        const uint8_t byte = source[(position % 256) / 8];
        const uint64_t bit = (uint64_t{byte} >> (position % 8)) % 2;
        index = bit != 0 ? flip : index;
    }
    return static_cast<uint32_t>(index);
}

std::optional<Selection> compute_proposer_index(std::span<const uint8_t> seed,
                                                std::span<const uint32_t> active_indices,
                                                std::span<const uint16_t> increments,
                                                int byte_count,
                                                int64_t max_effective_balance,
                                                int64_t effective_balance_increment,
                                                uint32_t rounds)
{
    if (!within_limits(seed, max_effective_balance, effective_balance_increment) ||
        active_indices.empty()) {
        return std::nullopt;
    }
    const int64_t max_increments = max_effective_balance / effective_balance_increment;
    // No draw limit is set. A random value of 0 passes the test at any balance, so even candidates
    // without balance can end the loop.
    for (uint64_t i = 0;; ++i) {
        const auto d =
            draw(seed, active_indices, increments, byte_count, max_increments, rounds, i);
        if (!d) {
            return std::nullopt;
        }
        if (d->second) {
            return Selection{{d->first}, i};
        }
    }
}

std::optional<Selection> get_next_sync_committee_indices(std::span<const uint8_t> seed,
                                                         std::span<const uint32_t> active_indices,
                                                         std::span<const uint16_t> increments,
                                                         int byte_count,
                                                         uint32_t size,
                                                         int64_t max_effective_balance,
                                                         int64_t effective_balance_increment,
                                                         uint32_t rounds)
{
    // The limits come before the size check, so a bad seed fails even for size 0, while size 0
    // with an empty active list still gives an empty Selection.
    if (!within_limits(seed, max_effective_balance, effective_balance_increment)) {
        return std::nullopt;
    }
    Selection out;
    if (size == 0) {
        return out;
    }
    if (active_indices.empty()) {
        return std::nullopt;
    }
    const int64_t max_increments = max_effective_balance / effective_balance_increment;
    uint64_t i = 0;
    while (out.indices.size() < size) {
        const auto d =
            draw(seed, active_indices, increments, byte_count, max_increments, rounds, i);
        if (!d) {
            return std::nullopt;
        }
        if (d->second) {
            // Duplicates are kept: a candidate that comes round again and is accepted again takes
            // another place.
            out.indices.push_back(d->first);
            out.last_draw = i;
        }
        i += 1;
    }
    return out;
}

}  // namespace cs::reference
