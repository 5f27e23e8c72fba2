#include "selection/walks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>
#include <utility>

#include "common/messages.hpp"

#include "selection/acceptance.hpp"
#include "sha256/sha256.hpp"

namespace cs::selection {
namespace {

// Draw blocks whose digests are computed in one call (two groups of the fast paths' streams). A
// walk that ends early wastes at most seven digests, some 0.1 us.
constexpr size_t k_digest_batch = 8;

// The refusal of a draw whose candidate has no increment.
AddonError missing_increment(uint32_t candidate, size_t increments_length)
{
    return AddonError::generic(messages::missing_increment(candidate, increments_length));
}

// The candidates of a batch of draws and their increments, gathered side by side before the
// batch's digests are computed: the candidates come in shuffled order, so each increment is on
// its own cache line, and loads that do not wait on one another overlap in memory and with the
// hashing that follows. A candidate without an increment gathers increment 0 and clears the
// returned flag; the caller then walks the batch draw by draw, to report it at its own draw.
// Returns the position after the batch.
template <size_t Draws>
size_t gather_batch(const uint32_t* active,
                    size_t n,
                    size_t p,
                    const uint16_t* increments,
                    size_t increments_length,
                    std::array<uint32_t, Draws>& candidates,
                    std::array<uint16_t, Draws>& gathered,
                    bool& all_have_increments)
{
    uint32_t missing = increments_length == 0 ? 1 : 0;
    for (size_t k = 0; k < Draws; ++k) {
        const uint32_t candidate = active[p];
        const bool present = candidate < increments_length;
        missing |= static_cast<uint32_t>(!present);
        candidates[k] = candidate;
        gathered[k] = increments_length == 0 ? uint16_t{0} : increments[present ? candidate : 0];
        p = p + 1 == n ? 0 : p + 1;
    }
    all_have_increments = missing == 0;
    return p;
}

template <bool OneByte>
Result<Accepted> walk_in_list_order_with(const Walk& w, Accepted result, WalkReport& report)
{
    constexpr size_t draws_per_block = OneByte ? 32 : 16;
    constexpr size_t draws_per_batch = draws_per_block * k_digest_batch;
    const uint32_t* const active = w.active.data();
    const size_t n = w.active.size();
    const uint16_t* const increments = w.increments.data();
    const size_t increments_length = w.increments.size();
    const size_t count = w.count;
    // keeps() in 64 bits: max_random_value * increment is below 2^32, so every max_increments
    // of at least 2^32 accepts exactly the draws with r = 0, as 2^32 does, and r * 2^32 < 2^48.
    // Zero and below accept every draw, as 0 does.
    const int64_t max_increments = std::clamp<int64_t>(w.max_increments, 0, int64_t{1} << 32);
    [[maybe_unused]] const bool sixteen_bit_test = !OneByte && max_increments < (1 << 16);
    const auto digest_40_counters = sha256::active().digest_40_counters;

    std::array<uint8_t, 32 * k_digest_batch> digests;
    std::array<uint32_t, draws_per_batch> batch_candidates;
    std::array<uint16_t, draws_per_batch> batch_increments;
    bool all_have_increments = false;
    size_t p = 0;
    for (uint64_t block = 0;; ++block) {
        const size_t slot = block % k_digest_batch;
        if (slot == 0) {
            p = gather_batch(active, n, p, increments, increments_length, batch_candidates,
                             batch_increments, all_have_increments);
            digest_40_counters(w.seed.data(), block, k_digest_batch, digests.data());
        }
        const uint8_t* const digest = digests.data() + 32 * slot;
        const uint32_t* const candidates = batch_candidates.data() + draws_per_block * slot;
        const uint16_t* const gathered = batch_increments.data() + draws_per_block * slot;
        if (all_have_increments && count - result.size() > draws_per_block) {
#if defined(__SSE2__)
            if (sixteen_bit_test) {
                for (uint32_t mask = kept_mask_two_bytes(digest, gathered,
                                                         static_cast<uint16_t>(max_increments));
                     mask != 0; mask &= mask - 1) {
                    result.push_back(candidates[std::countr_zero(mask)]);
                }
                continue;
            }
#endif
            // Entries at and above `picked` are scratch.
            std::array<uint32_t, draws_per_block> kept;
            size_t picked = 0;
            for (size_t k = 0; k < draws_per_block; ++k) {
                kept[picked] = candidates[k];
                picked += static_cast<size_t>(
                    keeps<OneByte>(random_value(digest, k, OneByte), max_increments, gathered[k]));
            }
            result.append(kept.begin(), kept.begin() + picked);
            continue;
        }
        for (size_t k = 0; k < draws_per_block; ++k) {
            const uint32_t candidate = candidates[k];
            if (candidate >= increments_length) {
                report.draws = block * draws_per_block + k + 1;
                return missing_increment(candidate, increments_length);
            }
            if (keeps<OneByte>(random_value(digest, k, OneByte), max_increments,
                               increments[candidate])) {
                result.push_back(candidate);
                if (result.size() == count) {
                    report.draws = block * draws_per_block + k + 1;
                    return result;
                }
            }
        }
    }
}

}  // namespace

Result<Accepted> shuffled_walk(const Walk& w,
                               CandidateSource& source,
                               std::optional<uint64_t> switch_at,
                               Accepted result,
                               WalkReport& report)
{
    const auto n = static_cast<uint32_t>(w.active.size());
    const uint64_t switch_positions = switch_at.value_or(std::numeric_limits<uint64_t>::max());
    const auto digest_40_counters = sha256::active().digest_40_counters;
    const bool one_byte = w.byte_count == ByteCount::One;
    const unsigned block_shift = one_byte ? 5 : 4;
    const uint64_t in_block_mask = one_byte ? 31 : 15;
    const auto max_value = int64_t{max_random_value(w.byte_count)};
    const size_t increments_length = w.increments.size();
    // A draw whose random value is above this one is refused whatever its candidate's increment
    // (at most 65535), so it never reads the increment. With Electra parameters that is about 97
    // draws in 100, and on a large list nearly every one of those reads would miss the caches:
    // the candidates come in shuffled order.
    const uint32_t largest_acceptable = largest_acceptable_value(max_value, w.max_increments);
    [[maybe_unused]] const uint64_t draws_per_batch = uint64_t{k_digest_batch} << block_shift;

    // The digests of k_digest_batch consecutive draw blocks, computed side by side.
    std::array<uint8_t, 32 * k_digest_batch> digests;
    const uint8_t* digest = digests.data();
    uint32_t p = 0;
    // The draw counter is 64 bits wide, as the consensus specification's uint64(i // 32) is; it
    // cannot wrap in any walk that ends.
    for (uint64_t i = 0;; ++i) {
        const uint64_t in_block = i & in_block_mask;
        if (in_block == 0) {
            const uint64_t block = i >> block_shift;
            const size_t slot = block % k_digest_batch;
            if (slot == 0) {
                digest_40_counters(w.seed.data(), block, k_digest_batch, digests.data());
#if defined(__GNUC__) || defined(__clang__)
                // Asks for the increments that the batch's draws may read, wherever their
                // candidates are known already (the whole list, or the positions shuffled so
                // far). The reads come in shuffled order, so on a large list each would otherwise
                // wait for memory in turn. (Written out here: GCC drops a prefetch-only helper
                // function as free of side effects.)
                uint32_t q = p;
                for (uint64_t k = 0; k < draws_per_batch && q < source.known(); ++k) {
                    const uint8_t* d = digests.data() + 32 * (k >> block_shift);
                    if (random_value(d, static_cast<size_t>(k & in_block_mask), one_byte) <=
                        largest_acceptable) {
                        const uint32_t c = source.known_at(q);
                        if (c < increments_length) {
                            __builtin_prefetch(&w.increments[c]);
                        }
                    }
                    q = q + 1 == n ? 0 : q + 1;
                }
#endif
            }
            digest = digests.data() + 32 * slot;
        }
        if (p == source.known() && source.known() >= switch_positions) {
            // From here on every position is known, so this runs once.
            if (auto error = source.load_whole_list()) {
                return std::move(*error);
            }
            report.switched_to_whole_list = true;
        }
        const uint32_t candidate = source.at(p);
        if (candidate >= increments_length) {
            report.draws = i + 1;
            return missing_increment(candidate, increments_length);
        }
        const uint32_t r = random_value(digest, static_cast<size_t>(in_block), one_byte);
        if (r <= largest_acceptable &&
            accepts(max_value * w.increments[candidate], r, w.max_increments)) {
            result.push_back(candidate);
            if (result.size() == w.count) {
                report.draws = i + 1;
                return result;
            }
        }
        if (++p == n) {
            p = 0;
        }
    }
}

Result<Accepted> walk_in_list_order(const Walk& w, Accepted result, WalkReport& report)
{
    return w.byte_count == ByteCount::One ? walk_in_list_order_with<true>(w, result, report)
                                          : walk_in_list_order_with<false>(w, result, report);
}

}  // namespace cs::selection
