/*
 * Computes the shuffle in two independent ways: over a whole list by swapping pairs, and for one
 * index by following it through the rounds. Both build their hash messages in a HashInput, whose
 * round must be set before a pivot is taken and whose window must be set before a source digest.
 * In each round the pivot fixes which positions mirror each other, and one digest bit per pair
 * decides whether they swap.
 */
#include "support/reference.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "sha256/sha256.hpp"

namespace cs::test {
namespace {

using Digest = std::array<uint8_t, 32>;

// The message buffer: seed in bytes 0 to 31, round in byte 32, window in bytes 33 to 36. The
// constructor copies 32 bytes unconditionally, so a shorter seed would be read past its end.
struct HashInput
{
    std::array<uint8_t, 37> bytes{};

    explicit HashInput(std::span<const uint8_t> seed)
    {
        std::memcpy(bytes.data(), seed.data(), 32);
    }

    void set_round(uint32_t r) { bytes[32] = static_cast<uint8_t>(r % 256); }
    void set_window(uint64_t window)
    {
        // Little-endian: window 258 is stored as 2, 1, 0, 0.
        for (size_t k = 0; k < 4; ++k) {
            bytes[33 + k] = static_cast<uint8_t>(window >> (8 * k));
        }
    }
    [[nodiscard]] Digest digest(size_t length) const
    {
        Digest d;
        sha256::sha256_portable(bytes.data(), length, d.data());
        return d;
    }
    // Hashes only seed and round, so a window left from the previous round has no effect. n must
    // not be zero.
    [[nodiscard]] uint64_t pivot(uint64_t n) const
    {
        const Digest d = digest(33);
        uint64_t value = 0;
        for (size_t k = 0; k < 8; ++k) {
            value |= uint64_t{d[k]} << (8 * k);
        }
        return value % n;
    }
};

}  // namespace

std::vector<uint32_t> reference_shuffle_list(std::vector<uint32_t> list,
                                             std::span<const uint8_t> seed,
                                             uint32_t rounds,
                                             bool forwards)
{
    const uint64_t n = list.size();
    if (n < 2 || rounds == 0 || rounds > 255 || seed.size() != 32) {
        return list;
    }
    HashInput input(seed);
    // Each round undoes itself when repeated, so running the rounds from last to first inverts the
    // forward shuffle.
    uint32_t r = forwards ? 0 : rounds - 1;
    while (true) {
        input.set_round(r);
        const uint64_t p = input.pivot(n);

        // First half: pairs (i, p - i).
        uint64_t mirror = (p + 1) >> 1;
        if (p != 0) {
            input.set_window(p >> 8);
            Digest source = input.digest(37);
            uint8_t byte = source[(p & 255) >> 3];
            // With p = 5 the pairs are (0,5), (1,4), (2,3); with p = 4 position 2 is its own
            // mirror and stays.
            for (uint64_t i = 0; i < mirror; ++i) {
                const uint64_t j = p - i;
                // j falls by one per step, so low bits of 255 mean it has entered the next lower
                // window. The digest taken before the loop covers a start in mid-window.
                if ((j & 255) == 255) {
                    input.set_window(j >> 8);
                    source = input.digest(37);
                }
                if ((j & 7) == 7) {
                    byte = source[(j & 255) >> 3];
                }
                if (((byte >> (j & 7)) & 1) == 1) {
                    std::swap(list[i], list[j]);
                }
            }
        }

        // Second half: pairs (i, end - (i - p - 1)).
        const uint64_t end = n - 1;
        mirror = (p + n + 1) >> 1;
        if (p + 1 < mirror) {
            input.set_window(end >> 8);
            Digest source = input.digest(37);
            uint8_t byte = source[(end & 255) >> 3];
            uint64_t j = end;
            // With n = 10 and p = 3, mirror is 7 and the pairs are (4,9), (5,8), (6,7).
            for (uint64_t i = p + 1; i < mirror; ++i, --j) {
                if ((j & 255) == 255) {
                    input.set_window(j >> 8);
                    source = input.digest(37);
                }
                if ((j & 7) == 7) {
                    byte = source[(j & 255) >> 3];
                }
                if (((byte >> (j & 7)) & 1) == 1) {
                    std::swap(list[i], list[j]);
                }
            }
        }

        if (forwards) {
            if (++r == rounds) {
                break;
            }
        } else {
            // r is unsigned, so zero is tested before the decrement, which would wrap.
            if (r == 0) {
                break;
            }
            --r;
        }
    }
    return list;
}

uint32_t reference_shuffled_index(uint32_t index,
                                  uint32_t index_count,
                                  std::span<const uint8_t> seed,
                                  uint32_t rounds,
                                  std::vector<std::pair<uint32_t, uint32_t>>* windows)
{
    HashInput input(seed);
    for (uint32_t r = 0; r < rounds; ++r) {
        input.set_round(r);
        const auto pivot = static_cast<uint32_t>(input.pivot(index_count));
        const uint32_t flip = static_cast<uint32_t>(index_count - index + pivot) % index_count;
        // Both members of a pair pick the larger position and so read the same bit; otherwise two
        // indices could land on one place. With index_count 10, index 3 and pivot 4, flip is 1 and
        // position is 3.
        const uint32_t position = index > flip ? index : flip;
        input.set_window(position / 256);
        if (windows != nullptr) {
            windows->emplace_back(r, position / 256);
        }
        const Digest source = input.digest(37);
        const uint8_t byte = source[(position % 256) / 8];
        if (((byte >> (position % 8)) & 1) == 1) {
            index = flip;
        }
    }
    return index;
}

}  // namespace cs::test
