#include "selection/balance_weighted.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/allocation.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/index_buffer.hpp"
#include "shuffle/shuffle_list.hpp"
#include "shuffle/shuffled_index_batch.hpp"
#include "shuffle/swap_or_not.hpp"

namespace cs::selection {
namespace {

constexpr uint32_t max_random_value(ByteCount byte_count)
{
    return byte_count == ByteCount::One ? 255u : 65535u;
}

// Lanes of the first per-index batch, and the share of the positions known so far by which later
// batches grow (up to ShuffledIndexBatch::k_max_lanes). Four lanes fill the fast paths' streams;
// a batch of an eighth of what is known caps the positions shuffled beyond the walk's end at an
// eighth, while long walks reach full batches.
constexpr size_t k_first_lanes = 4;
constexpr size_t k_growth_divisor = 8;

// The candidates in walk order: entry p is active_indices[s(p)]. Under whole_list they are all
// known from the start, in the unshuffled copy of the active list; under per_index the known ones
// are the prefix of the positions shuffled so far, in batches. Positions are visited as 0, 1, ...,
// N - 1, 0, 1, ..., so the prefix is all the memo the walk needs: once it is complete, every later
// draw reads it.
class CandidateSource
{
  public:
    CandidateSource(std::span<const uint8_t> seed,
                    std::span<const uint32_t> active_indices,
                    uint32_t rounds)
        : seed_(seed), active_(active_indices), rounds_(rounds)
    {}

    // Unshuffles a copy of the active list (rounds 1 to 255 only), in scratch storage that a
    // fresh list of mainnet size can fault in cheaply (IndexBuffer). Throws std::bad_alloc.
    std::optional<AddonError> load_whole_list()
    {
        if (!storage_available(active_.size() * sizeof(uint32_t))) {
            return AddonError::generic("Cannot reserve storage for " +
                                       std::to_string(active_.size()) + " shuffled candidates");
        }
        IndexBuffer& list = whole_list_.emplace(active_.size());
        std::copy(active_.begin(), active_.end(), list.span().begin());
        if (auto error =
                shuffle_in_place(list.span(), seed_, static_cast<int32_t>(rounds_), false)) {
            whole_list_.reset();
            return error;
        }
        known_ = list.span();
        prefix_ = {};
        return std::nullopt;
    }

    [[nodiscard]] size_t known() const { return known_.size(); }
    // The candidate at position p < known().
    [[nodiscard]] uint32_t known_at(uint32_t p) const { return known_[p]; }

    // The candidate at position p; p is at most known(). Throws std::bad_alloc.
    uint32_t at(uint32_t p)
    {
        if (p == known_.size()) {
            shuffle_next_batch();
        }
        return known_[p];
    }

  private:
    void shuffle_next_batch()
    {
        if (!batch_) {
            // N >= 1 here.
            batch_.emplace(seed_.data(), static_cast<uint32_t>(active_.size()), rounds_);
        }
        const size_t first = prefix_.size();
        const size_t wanted = std::clamp(first / k_growth_divisor / k_first_lanes * k_first_lanes,
                                         k_first_lanes, ShuffledIndexBatch::k_max_lanes);
        const size_t lanes = std::min(wanted, active_.size() - first);
        uint32_t positions[ShuffledIndexBatch::k_max_lanes];
        for (size_t k = 0; k < lanes; ++k) {
            positions[k] = static_cast<uint32_t>(first + k);
        }
        batch_->get(positions, lanes, positions);
        for (size_t k = 0; k < lanes; ++k) {
            prefix_.push_back(active_[positions[k]]);
        }
        known_ = prefix_;
    }

    std::span<const uint8_t> seed_;
    std::span<const uint32_t> active_;
    uint32_t rounds_;
    // The known candidates: a view of whole_list_ once it is loaded, of prefix_ before.
    std::span<const uint32_t> known_;
    std::vector<uint32_t> prefix_;
    std::optional<IndexBuffer> whole_list_;
    std::optional<ShuffledIndexBatch> batch_;
};

// Draw blocks whose digests are computed in one call (two groups of the fast paths' streams). A
// walk that ends early wastes at most seven digests, some 0.1 us.
constexpr size_t k_digest_batch = 8;

// The largest random value that some increment accepts: r <= this value exactly when
// max_value * 65535 >= r * max_increments.
uint32_t largest_acceptable_value(int64_t max_value, int64_t max_increments)
{
    if (max_increments <= 0) {
        return static_cast<uint32_t>(max_value);  // every draw is accepted
    }
    return static_cast<uint32_t>(std::min(max_value * 65535 / max_increments, max_value));
}

// The random value of draw k of a block, from the block's digest.
uint32_t random_value(const uint8_t* digest, uint64_t k, bool one_byte)
{
    return one_byte ? uint32_t{digest[k]}
                    : uint32_t{digest[2 * k]} | (uint32_t{digest[2 * k + 1]} << 8);
}

struct Walk
{
    std::span<const uint8_t> seed;
    std::span<const uint32_t> active;
    std::span<const uint16_t> increments;
    uint32_t count;
    ByteCount byte_count;
    int64_t max_increments;
    uint32_t rounds;
};

// The refusal of a draw whose candidate has no increment.
AddonError missing_increment(uint32_t candidate, size_t increments_length)
{
    return AddonError::generic("Effective balance increments have no entry for validator index " +
                               std::to_string(candidate) + " (length " +
                               std::to_string(increments_length) + ")");
}

// The walk over the shuffled candidates that `source` gives. It goes on with the whole list once
// it has shuffled switch_at positions (never when empty).
Result<std::vector<uint32_t>> shuffled_walk(const Walk& w,
                                            CandidateSource& source,
                                            std::optional<uint64_t> switch_at,
                                            std::vector<uint32_t> result,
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
                    if (random_value(d, k & in_block_mask, one_byte) <= largest_acceptable) {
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
        const uint32_t r = random_value(digest, in_block, one_byte);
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

// The random value of draw k of a block, from the block's digest, for one byte count.
template <bool OneByte>
uint32_t block_random_value(const uint8_t* digest, size_t k)
{
    return OneByte ? uint32_t{digest[k]}
                   : uint32_t{digest[2 * k]} | (uint32_t{digest[2 * k + 1]} << 8);
}

// The acceptance test of a draw with random value r: r * max_increments <= max_random_value *
// increment, for a max_increments clamped to [0, 2^32] (see walk_in_list_order). The right-hand
// side is formed by a shift and a subtraction, since the left-hand side already keeps the
// multiplier busy.
template <bool OneByte>
bool keeps(uint32_t r, int64_t max_increments, uint16_t increment)
{
    return int64_t{r} * max_increments <= (int64_t{increment} << (OneByte ? 8 : 16)) - increment;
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

#if defined(__SSE2__)
// The draws of a two-byte block that keeps() accepts, as a mask of 16 bits, for a max_increments
// below 2^16: r * max_increments and increment * 65535 are then below 2^32 and are compared as
// (high, low) pairs of 16-bit lanes.
inline uint32_t kept_mask_two_bytes(const uint8_t* digest,
                                    const uint16_t* increments,
                                    uint16_t max_increments)
{
    const __m128i m = _mm_set1_epi16(static_cast<int16_t>(max_increments));
    const __m128i zero = _mm_setzero_si128();
    const auto kept = [&](size_t half) {
        // x86 is little-endian: lane k is the random value of draw k.
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digest + 16 * half));
        const __m128i inc =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(increments + 8 * half));
        const __m128i a_low = _mm_mullo_epi16(r, m);
        const __m128i a_high = _mm_mulhi_epu16(r, m);
        // increment * 65535 = (increment << 16) - increment.
        const __m128i b_low = _mm_sub_epi16(zero, inc);
        const __m128i b_high =
            _mm_add_epi16(inc, _mm_andnot_si128(_mm_cmpeq_epi16(inc, zero), _mm_set1_epi16(-1)));
        // a <= b, unsigned: a_high < b_high, or equal and a_low <= b_low.
        const __m128i high_below = _mm_andnot_si128(
            _mm_cmpeq_epi16(_mm_subs_epu16(b_high, a_high), zero), _mm_set1_epi16(-1));
        const __m128i high_equal = _mm_cmpeq_epi16(a_high, b_high);
        const __m128i low_within = _mm_cmpeq_epi16(_mm_subs_epu16(a_low, b_low), zero);
        return _mm_or_si128(high_below, _mm_and_si128(high_equal, low_within));
    };
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(kept(0), kept(1))));
}
#endif

// The walk at rounds 0, where the shuffle is the identity: the candidate of draw i is
// active_indices[i mod N], read in place. The draws and the acceptance test are shuffled_walk's,
// arranged for a loop over whole digest blocks: the increments of a batch of blocks are gathered
// first (gather_batch), an accepted candidate is kept by a store and a count rather than a branch
// (mixed balances accept about half the draws, at random), and a block that cannot end the walk
// nor meet a candidate without an increment runs without testing for either draw by draw.
template <bool OneByte>
Result<std::vector<uint32_t>> walk_in_list_order(const Walk& w,
                                                 std::vector<uint32_t> result,
                                                 WalkReport& report)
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
                picked += static_cast<size_t>(keeps<OneByte>(block_random_value<OneByte>(digest, k),
                                                             max_increments, gathered[k]));
            }
            result.insert(result.end(), kept.begin(), kept.begin() + picked);
            continue;
        }
        for (size_t k = 0; k < draws_per_block; ++k) {
            const uint32_t candidate = candidates[k];
            if (candidate >= increments_length) {
                report.draws = block * draws_per_block + k + 1;
                return missing_increment(candidate, increments_length);
            }
            if (keeps<OneByte>(block_random_value<OneByte>(digest, k), max_increments,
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

Result<std::vector<uint32_t>> walk(const Walk& w,
                                   std::vector<uint32_t> result,
                                   const WalkOptions& options,
                                   WalkReport& report)
{
    const uint64_t n = w.active.size();
    // The estimate reads a sample of the list; only the automatic choice between per_index and
    // whole_list needs it.
    const double expected =
        options.strategy == PositionStrategy::automatic && whole_list_available(n, w.rounds)
            ? estimate_draws(w.active, w.increments, w.count, w.byte_count, w.max_increments)
            : 0.0;
    const WalkPlan plan = plan_walk(options.strategy, expected, n, w.rounds, options);
    report.started_with = plan.start;

    if (plan.start == PositionStrategy::direct) {
        return w.byte_count == ByteCount::One
                   ? walk_in_list_order<true>(w, std::move(result), report)
                   : walk_in_list_order<false>(w, std::move(result), report);
    }
    CandidateSource source(w.seed, w.active, w.rounds);
    if (plan.start == PositionStrategy::whole_list) {
        if (auto error = source.load_whole_list()) {
            return std::move(*error);
        }
    }
    return shuffled_walk(w, source, plan.switch_at_positions, std::move(result), report);
}

}  // namespace

double estimate_draws(std::span<const uint32_t> active_indices,
                      std::span<const uint16_t> effective_balance_increments,
                      uint32_t count,
                      ByteCount byte_count,
                      int64_t max_increments) noexcept
{
    if (max_increments <= 0 || active_indices.empty()) {
        return count;  // every draw is accepted
    }
    const int64_t max_value = max_random_value(byte_count);
    const size_t n = active_indices.size();
    const size_t samples = std::min<size_t>(n, 256);
    double probability_sum = 0.0;
    size_t sampled = 0;
    for (size_t k = 0; k < samples; ++k) {
        const uint32_t candidate = active_indices[k * n / samples];
        if (candidate >= effective_balance_increments.size()) {
            continue;
        }
        // Random values 0 .. floor(lhs / max_increments) are accepted, out of max_value + 1.
        const int64_t lhs = max_value * effective_balance_increments[candidate];
        const int64_t accepted = std::min(lhs / max_increments, max_value) + 1;
        probability_sum += static_cast<double>(accepted) / static_cast<double>(max_value + 1);
        ++sampled;
    }
    if (sampled == 0) {
        return count;
    }
    return static_cast<double>(count) * static_cast<double>(sampled) / probability_sum;
}

uint64_t whole_list_threshold(uint64_t index_count, const WalkOptions& options) noexcept
{
    const uint64_t per_draw = std::max<uint64_t>(options.whole_list_positions_per_draw, 1);
    return std::max(index_count / per_draw, options.whole_list_min_draws);
}

bool whole_list_available(uint64_t index_count, uint32_t rounds) noexcept
{
    return rounds >= 1 && rounds <= 255 && index_count >= 2 &&
           index_count <= k_whole_list_max_indices;
}

bool prefer_whole_list(double expected_draws,
                       uint64_t index_count,
                       uint32_t rounds,
                       const WalkOptions& options) noexcept
{
    return whole_list_available(index_count, rounds) &&
           expected_draws >= static_cast<double>(whole_list_threshold(index_count, options));
}

WalkPlan plan_walk(PositionStrategy requested,
                   double expected_draws,
                   uint64_t index_count,
                   uint32_t rounds,
                   const WalkOptions& options) noexcept
{
    const bool available = whole_list_available(index_count, rounds);
    switch (requested) {
        case PositionStrategy::automatic:
            if (rounds == 0) {
                return {PositionStrategy::direct, std::nullopt};
            }
            if (prefer_whole_list(expected_draws, index_count, rounds, options)) {
                return {PositionStrategy::whole_list, std::nullopt};
            }
            if (available) {
                return {PositionStrategy::per_index,
                        2 * whole_list_threshold(index_count, options)};
            }
            return {PositionStrategy::per_index, std::nullopt};
        case PositionStrategy::whole_list:
            return {available ? PositionStrategy::whole_list : PositionStrategy::per_index,
                    std::nullopt};
        case PositionStrategy::direct:
            return {rounds == 0 ? PositionStrategy::direct : PositionStrategy::per_index,
                    std::nullopt};
        case PositionStrategy::per_index:
            break;
    }
    return {PositionStrategy::per_index, std::nullopt};
}

bool accepts_portable(int64_t lhs, uint32_t r, int64_t max_increments) noexcept
{
    // r * max_increments <= lhs, for r > 0 and max_increments > 0, holds exactly when
    // max_increments <= floor(lhs / r): lhs is not negative, so the division truncates downwards.
    if (max_increments <= 0 || r == 0) {
        return true;  // the right-hand side is at most 0 and lhs is never negative
    }
    return max_increments <= lhs / static_cast<int64_t>(r);
}

bool accepts(int64_t lhs, uint32_t r, int64_t max_increments) noexcept
{
#if defined(__SIZEOF_INT128__)
    // |r * max_increments| < 2^32 * 2^63, well inside 128 bits.
    __extension__ using Wide = __int128;
    return static_cast<Wide>(r) * max_increments <= static_cast<Wide>(lhs);
#else
    return accepts_portable(lhs, r, max_increments);
#endif
}

Result<std::vector<uint32_t>> select_by_balance(const SelectionParams& params,
                                                uint32_t count,
                                                ByteCount byte_count,
                                                const WalkOptions& options,
                                                WalkReport* report) noexcept
{
    WalkReport local_report;
    WalkReport& out = report != nullptr ? *report : local_report;
    out = WalkReport{};
    const auto body = [&]() -> Result<std::vector<uint32_t>> {
        const auto [seed, active_indices, effective_balance_increments, max_effective_balance,
                    effective_balance_increment, rounds] = params;
        if (seed.size() != k_seed_length) {
            return AddonError::generic("Shuffling seed must be 32 bytes long");
        }
        if (effective_balance_increment == 0) {
            return AddonError::generic("Effective balance increment must not be 0");
        }
        if (effective_balance_increment == -1 &&
            max_effective_balance == std::numeric_limits<int64_t>::min()) {
            return AddonError::generic(
                "Max effective balance divided by effective balance increment overflows i64");
        }
        if (active_indices.size() > std::numeric_limits<uint32_t>::max()) {
            return AddonError::generic("ActiveIndices must fit in a u32");
        }
        const auto storage_refused = [count] {
            return AddonError::generic("Cannot reserve storage for " + std::to_string(count) +
                                       " selected indices");
        };
        // Above the cap the reservation is refused without being tried: under overcommit it
        // would succeed, and filling it would end the process on exhausted memory.
        if (count > k_max_selected_indices) {
            return storage_refused();
        }
        std::vector<uint32_t> result;
        if (!try_allocate(size_t{count} * sizeof(uint32_t), [&] { result.reserve(count); })) {
            return storage_refused();
        }
        if (count == 0) {
            return result;
        }
        if (active_indices.empty()) {
            return AddonError::generic("ActiveIndices must not be empty when selecting indices");
        }
        const Walk w{seed,  active_indices, effective_balance_increments,
                     count, byte_count,     max_effective_balance / effective_balance_increment,
                     rounds};
        return walk(w, std::move(result), options, out);
    };
    // Only memory exhaustion while the walk's caches grow can end the body early.
    return on_exhausted_memory(body, [] {
        return Result<std::vector<uint32_t>>(
            AddonError::generic("Out of memory during balance-weighted selection"));
    });
}

}  // namespace cs::selection
