#include "shuffle/shuffle_list.hpp"

#include <string>
#include <utility>
#include <vector>

#include "common/allocation.hpp"
#include "common/messages.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/swap_or_not.hpp"
#include "shuffle/swap_pass.hpp"

namespace cs {
namespace {

// One half of a round: the pairs (lo + k, hi - k) for k below count. Its high members, the
// positions hi - count + 1 .. hi, are the ones whose decision bits the half reads.
struct Half
{
    size_t lo;
    size_t hi;
    size_t count;

    [[nodiscard]] uint32_t first_window() const
    {
        return static_cast<uint32_t>((hi - count + 1) >> 8);
    }
    [[nodiscard]] uint32_t last_window() const { return static_cast<uint32_t>(hi >> 8); }
};

}  // namespace

std::optional<AddonError> shuffle_arguments_error(size_t length,
                                                  std::span<const uint8_t> seed,
                                                  int32_t rounds)
{
    if (rounds == 0 || length < 2) {
        return std::nullopt;
    }
    if (length > UINT32_MAX) {
        return AddonError::generic(messages::active_indices_u32);
    }
    if (seed.size() != k_seed_length) {
        return AddonError::generic(messages::seed_length);
    }
    if (static_cast<uint32_t>(rounds) > 255) {
        return AddonError::generic(messages::rounds_range);
    }
    return std::nullopt;
}

std::optional<AddonError> reserve_decision_bitmap(size_t length, DecisionBitmap& bits)
{
    if (length < 2) {
        return std::nullopt;
    }
    // The decision bits of one round: bit (j & 7) of bits[j >> 3] for position j, so the source
    // digest of window w fills bytes 32 w .. 32 w + 31. A round writes only the windows it
    // visits, and every decision bit it uses lies in one of them; the vector passes also load
    // neighbouring bytes but discard their bits.
    const size_t window_count = (length + 255) >> 8;
    const size_t bitmap_bytes = window_count * 32 + swap_pass::k_bitmap_padding;
    if (bits.size() >= bitmap_bytes) {
        return std::nullopt;
    }
    if (!try_allocate(bitmap_bytes, [&] { bits.resize(bitmap_bytes); })) {
        return AddonError::generic(messages::decision_bitmap(length));
    }
    return std::nullopt;
}

std::optional<AddonError> shuffle_in_place(std::span<uint32_t> list,
                                           std::span<const uint8_t> seed,
                                           int32_t rounds,
                                           bool forwards)
{
    DecisionBitmap bits;
    return shuffle_in_place(list, seed, rounds, forwards, bits);
}

std::optional<AddonError> shuffle_in_place(std::span<uint32_t> list,
                                           std::span<const uint8_t> seed,
                                           int32_t rounds,
                                           bool forwards,
                                           DecisionBitmap& bits)
{
    if (auto error = shuffle_arguments_error(list.size(), seed, rounds)) {
        return error;
    }
    if (rounds == 0 || list.size() < 2) {
        return std::nullopt;
    }
    if (auto error = reserve_decision_bitmap(list.size(), bits)) {
        return error;
    }

    const size_t n = list.size();
    const auto round_count = static_cast<uint32_t>(rounds);
    const sha256::Implementation& sha = sha256::active();
    const swap_pass::Implementation& pass = swap_pass::active();

    for (uint32_t step = 0; step < round_count; ++step) {
        const uint32_t r = forwards ? step : round_count - 1 - step;
        const auto round_byte = static_cast<uint8_t>(r);
        sha256::Digest pivot_digest;
        sha.digest_33(seed.data(), round_byte, pivot_digest.data());
        const auto p = static_cast<size_t>(pivot_from_digest(pivot_digest.data(), n));

        // Pairs whose members are both at most p, then pairs whose members are both above p.
        // Each pair is decided by its larger member; an index that is its own partner (p / 2,
        // or (p + n) / 2) lies in neither half.
        const Half first{0, p, (p + 1) >> 1};
        const Half second{p + 1, n - 1, ((p + n + 1) >> 1) - (p + 1)};

        // All source digests of the round, one batch per half. The second half starts above
        // the first one's end, so the two can share at most the window where the first ends.
        const auto digest_windows = [&](uint32_t begin, uint32_t last) {
            sha.digest_37_windows(seed.data(), round_byte, begin, size_t{last - begin} + 1,
                                  bits.data() + size_t{begin} * 32);
        };
        if (first.count != 0) {
            digest_windows(first.first_window(), first.last_window());
        }
        if (second.count != 0) {
            uint32_t begin = second.first_window();
            if (first.count != 0 && begin == first.last_window()) {
                ++begin;
            }
            if (begin <= second.last_window()) {
                digest_windows(begin, second.last_window());
            }
        }

        pass.run(list.data(), bits.data(), first.lo, first.hi, first.count);
        pass.run(list.data(), bits.data(), second.lo, second.hi, second.count);
    }
    return std::nullopt;
}

Result<IndexList> inner_shuffle_list(IndexList list,
                                     std::span<const uint8_t> seed,
                                     int32_t rounds,
                                     bool forwards)
{
    if (auto error = shuffle_in_place(list, seed, rounds, forwards)) {
        return std::move(*error);
    }
    return list;
}

}  // namespace cs
