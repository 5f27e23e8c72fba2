/*
 * Computes the swap-or-not permutation for one index at a time, and shuffles whole lists in two
 * independent ways that must agree. Each round hashes the seed and round byte into a pivot,
 * mirrors a position around it, and lets one bit of a second hash decide whether the two mirrored
 * positions trade places. The per-index list shuffle calls the single-index function for every
 * element, while the pairwise one swaps in place and shares only the hash inputs. A DigestMemo can
 * stand in for the hashing when many calls use the same seed.
 */
#include "reference/swap_or_not.hpp"

#include <algorithm>
#include <cstring>

#include "reference/sha256.hpp"

namespace reference {
namespace {

uint64_t bytes_to_uint64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (size_t k = 0; k < 8; ++k) {
        // The byte is widened before the shift, since shifting a promoted int by 32 or more is
        // undefined.
        value |= uint64_t{bytes[k]} << (8 * k);
    }
    return value;
}

bool shuffles(size_t n, std::span<const uint8_t> seed, uint32_t rounds)
{
    // Both list shuffles use this one test, so they leave the same inputs unchanged. It also keeps
    // their modulo by n away from zero and their seed copies within 32 bytes.
    return n >= 2 && rounds >= 1 && rounds <= 255 && seed.size() == 32;
}

}  // namespace

std::array<uint8_t, 33> pivot_input(std::span<const uint8_t> seed, uint64_t current_round)
{
    std::array<uint8_t, 33> bytes{};
    // Copies 32 bytes whatever the span's length, so callers must have checked the seed.
    std::memcpy(bytes.data(), seed.data(), 32);
    bytes[32] = static_cast<uint8_t>(current_round % 256);
    return bytes;
}

std::array<uint8_t, 37> source_input(std::span<const uint8_t> seed,
                                     uint64_t current_round,
                                     uint32_t window)
{
    std::array<uint8_t, 37> bytes{};
    std::memcpy(bytes.data(), seed.data(), 32);
    bytes[32] = static_cast<uint8_t>(current_round % 256);
    for (size_t k = 0; k < 4; ++k) {
        // The window goes into bytes 33 to 36, least significant first: window 258 becomes 2, 1,
        // 0, 0.
        bytes[33 + k] = static_cast<uint8_t>(window >> (8 * k));
    }
    return bytes;
}

// The seed is copied, so the memo does not depend on the caller's buffer staying alive.
DigestMemo::DigestMemo(std::span<const uint8_t> seed) : seed_(seed.begin(), seed.end()) {}

const Digest& DigestMemo::pivot_hash(uint64_t current_round)
{
    // Rounds 0 and 256 share a slot because they hash the same byte.
    std::optional<Digest>& slot = pivots_[current_round % 256];
    if (!slot) {
        slot = hash(pivot_input(seed_, current_round));
        ++hashes_;
    }
    return *slot;
}

const Digest& DigestMemo::source_hash(uint64_t current_round, uint32_t window)
{
    // The window fills the low 32 bits and the round byte sits above it, so distinct pairs cannot
    // collide: round 3, window 5 gives 3 * 2^32 + 5.
    const uint64_t key = (current_round % 256) << 32 | window;
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        // Returned references survive later insertions, because unordered_map does not move its
        // elements when it rehashes.
        it = sources_.emplace(key, hash(source_input(seed_, current_round, window))).first;
        ++hashes_;
    }
    return it->second;
}

template <Arithmetic A>
Uint<A> compute_shuffled_index(Uint<A> index,
                               Uint<A> index_count,
                               std::span<const uint8_t> seed,
                               uint64_t rounds,
                               SourceWindows* windows,
                               DigestMemo* memo)
{
    using U = Uint<A>;
    // With zero rounds the index comes back untouched and index_count is never used as a divisor.
    for (uint64_t current_round = 0; current_round < rounds; ++current_round) {
        const Digest pivot_hash = memo != nullptr ? memo->pivot_hash(current_round)
                                                  : hash(pivot_input(seed, current_round));
        const auto pivot = static_cast<U>(bytes_to_uint64(pivot_hash.data()) % index_count);
        // Adding index_count before subtracting keeps the sum from going below zero for an index
        // under the count. With count 10, pivot 3 and index 7 the flip is 6, and the flip of 6 is
        // 7 again.
        const U flip = static_cast<U>(pivot + index_count - index) % index_count;
        // Both members of a mirrored pair pick the same position and so read the same bit. They
        // move together or stay together, which keeps each round a permutation below the count.
        const U position = std::max(index, flip);
        const auto window = static_cast<uint32_t>(position / 256);
        if (windows != nullptr) {
            windows->emplace_back(static_cast<uint32_t>(current_round), window);
        }
        const Digest source = memo != nullptr ? memo->source_hash(current_round, window)
                                              : hash(source_input(seed, current_round, window));
        // Position 1000 lies in window 3 at offset 232, so its decision is bit 0 of byte 29.
        const uint8_t byte = source[(position % 256) / 8];
        const unsigned bit = (unsigned{byte} >> (position % 8)) % 2;
        index = bit != 0 ? flip : index;
    }
    return index;
}

// The template's body is defined here, so these two instantiations provide the code that the
// header's extern declarations promise to other callers.
template uint64_t compute_shuffled_index<Arithmetic::Uint64>(uint64_t,
                                                             uint64_t,
                                                             std::span<const uint8_t>,
                                                             uint64_t,
                                                             SourceWindows*,
                                                             DigestMemo*);
template uint32_t compute_shuffled_index<Arithmetic::Uint32>(uint32_t,
                                                             uint32_t,
                                                             std::span<const uint8_t>,
                                                             uint64_t,
                                                             SourceWindows*,
                                                             DigestMemo*);

std::vector<uint32_t> shuffle_list_per_index(std::vector<uint32_t> list,
                                             std::span<const uint8_t> seed,
                                             uint32_t rounds,
                                             bool forwards)
{
    const uint64_t n = list.size();
    if (!shuffles(list.size(), seed, rounds)) {
        return list;
    }
    // Positions are computed in 64 bits and index the list as size_t, which is 32 bits wide in
    // WebAssembly builds: every position is below n, so it fits.
    const auto at = [](uint64_t position) { return static_cast<size_t>(position); };
    std::vector<uint32_t> out(list.size());
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t s = compute_shuffled_index<Arithmetic::Uint64>(i, n, seed, rounds);
        if (forwards) {
            // The two directions are inverses. If 0, 1, 2 map to 2, 0, 1, the list a, b, c becomes
            // b, c, a forwards and c, a, b otherwise.
            out[at(s)] = list[at(i)];
        } else {
            out[at(i)] = list[at(s)];
        }
    }
    return out;
}

std::vector<uint32_t> shuffle_list_by_pairs(std::vector<uint32_t> list,
                                            std::span<const uint8_t> seed,
                                            uint32_t rounds,
                                            bool forwards)
{
    const uint64_t n = list.size();
    if (!shuffles(list.size(), seed, rounds)) {
        return list;
    }
    const auto at = [](uint64_t position) { return static_cast<size_t>(position); };
    for (uint32_t step = 0; step < rounds; ++step) {
        // Each round undoes itself when repeated, so running the rounds in reverse order gives the
        // inverse permutation. With three rounds the backwards order is 2, 1, 0.
        const uint32_t r = forwards ? step : rounds - 1 - step;
        const uint64_t p = bytes_to_uint64(hash(pivot_input(seed, r)).data()) % n;
        const auto source_of = [&](uint64_t j) {
            return hash(source_input(seed, r, static_cast<uint32_t>(j >> 8)));
        };
        // The pairs (lo + k, hi - k) for k below count, each swapped when the decision bit of
        // its higher member is set.
        const auto walk_pairs = [&](uint64_t lo, uint64_t hi, uint64_t count) {
            if (count == 0) {
                return;
            }
            // The walk may start in the middle of a window or byte, where the boundary tests below
            // would not load anything yet.
            Digest source = source_of(hi);
            uint8_t byte = source[(hi & 255) >> 3];
            for (uint64_t k = 0; k < count; ++k) {
                const uint64_t i = lo + k;
                const uint64_t j = hi - k;
                // The higher member moves downwards, so it enters a new window at offset 255. The
                // digest must be refreshed before the byte, because offset 255 also starts a new
                // byte.
                if ((j & 255) == 255) {
                    source = source_of(j);
                }
                if ((j & 7) == 7) {
                    byte = source[(j & 255) >> 3];
                }
                if (((byte >> (j & 7)) & 1) == 1) {
                    std::swap(list[at(i)], list[at(j)]);
                }
            }
        };
        // Pairs whose members are both at most p, then pairs whose members are both above p.
        walk_pairs(0, p, (p + 1) >> 1);
        // With n = 10 and p = 3 the first call pairs (0,3) and (1,2), and this one pairs (4,9),
        // (5,8) and (6,7). A middle position that mirrors to itself is left out by the halving.
        // When p is n - 1 the count here is 0.
        walk_pairs(p + 1, n - 1, ((p + n + 1) >> 1) - (p + 1));
    }
    return list;
}

}  // namespace reference
