#include "shuffle/shuffle_list.hpp"

#include <utility>

#include "shuffle/shuffle_hash_input.hpp"

namespace cs {
namespace {

// Decides the pairs (i, j) for i = lo, lo + 1, ... below `mirror`, with j starting at `j_start`
// and falling by one per step; each pair is exchanged by the decision bit of its larger member j.
void swap_half(uint32_t* list, ShuffleHashInput& input, uint64_t lo, uint64_t mirror,
               uint64_t j_start)
{
    if (lo >= mirror) {
        return;
    }
    uint64_t j = j_start;
    input.set_position_window(static_cast<uint32_t>(j >> 8));
    sha256::Digest digest = source_digest(input);
    uint8_t byte = digest[(j & 255) >> 3];
    for (uint64_t i = lo; i < mirror; ++i, --j) {
        if ((j & 255) == 255) {
            input.set_position_window(static_cast<uint32_t>(j >> 8));
            digest = source_digest(input);
        }
        if ((j & 7) == 7) {
            byte = digest[(j & 255) >> 3];
        }
        const uint32_t mask = 0u - ((byte >> (j & 7)) & 1u);
        const uint32_t a = list[i];
        const uint32_t b = list[j];
        const uint32_t d = (a ^ b) & mask;
        list[i] = a ^ d;
        list[j] = b ^ d;
    }
}

}  // namespace

Result<IndexList> inner_shuffle_list(IndexList list, std::span<const uint8_t> seed, int32_t rounds,
                                     bool forwards)
{
    if (rounds == 0 || list.size() < 2) {
        return list;
    }
    if (list.size() > UINT32_MAX) {
        return AddonError::generic("ActiveIndices must fit in a u32");
    }
    if (seed.size() != k_seed_length) {
        return AddonError::generic("Shuffling seed must be 32 bytes long");
    }
    if (static_cast<uint32_t>(rounds) > 255) {
        return AddonError::generic("Rounds must be between 0 and 255");
    }
    const uint64_t n = list.size();
    const auto round_count = static_cast<uint32_t>(rounds);
    ShuffleHashInput input(seed.data());
    for (uint32_t step = 0; step < round_count; ++step) {
        const uint32_t r = forwards ? step : round_count - 1 - step;
        input.set_round(r);
        const uint64_t p = pivot(input, n);
        swap_half(list.data(), input, 0, (p + 1) >> 1, p);
        swap_half(list.data(), input, p + 1, (p + n + 1) >> 1, n - 1);
    }
    return list;
}

}  // namespace cs
