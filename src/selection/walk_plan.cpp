// The estimate of a walk's length and the choice of how it obtains its candidates.
#include "selection/walk_plan.hpp"

#include <algorithm>

#include "selection/acceptance.hpp"

namespace cs::selection {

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
        // Spreads the sample by scaling k: with n = 1000 and 256 samples, k = 1 reads entry 3 and
        // k = 255 entry 996. A list of at most 256 entries is read in full, since samples then
        // equals n.
        const uint32_t candidate = active_indices[k * n / samples];
        if (candidate >= effective_balance_increments.size()) {
            continue;
        }
        // Random values 0 .. floor(lhs / max_increments) are accepted, out of max_value + 1.
        const int64_t lhs = max_value * effective_balance_increments[candidate];
        // With one byte, an increment of 16 and max_increments 32, lhs is 4080, the quotient 127
        // and the count 128 of 256, so one half. The cap stops balances above the maximum from
        // exceeding probability 1. Random value 0 passes even at increment 0, so each sampled
        // candidate adds more than zero and the final division has a positive divisor.
        const int64_t accepted = std::min(lhs / max_increments, max_value) + 1;
        probability_sum += static_cast<double>(accepted) / static_cast<double>(max_value + 1);
        ++sampled;
    }
    // No sampled candidate had a balance entry, and the formula below would be 0 / 0.
    if (sampled == 0) {
        return count;
    }
    return static_cast<double>(count) * static_cast<double>(sampled) / probability_sum;
}

uint64_t whole_list_threshold(uint64_t index_count, const WalkOptions& options) noexcept
{
    // The floor of 1 keeps an option of 0 from dividing by zero. By default a million indices give
    // 5000 draws, while 1000 give 5, raised to the minimum of 8.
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
            // Comes first because whole_list_available is false at rounds 0, and the walk would
            // otherwise end up per index.
            if (rounds == 0) {
                return {PositionStrategy::direct, std::nullopt};
            }
            if (prefer_whole_list(expected_draws, index_count, rounds, options)) {
                return {PositionStrategy::whole_list, std::nullopt};
            }
            // The estimate spoke for per index but comes from a sample, so the walk gets a limit:
            // 10000 distinct positions for a million indices with the default options.
            if (available) {
                return {PositionStrategy::per_index,
                        2 * whole_list_threshold(index_count, options)};
            }
            return {PositionStrategy::per_index, std::nullopt};
        case PositionStrategy::whole_list:
            return {available ? PositionStrategy::whole_list : PositionStrategy::per_index,
                    std::nullopt};
        // Reading in place gives the right order only when the shuffle is the identity, so other
        // round counts fall back to per index.
        case PositionStrategy::direct:
            return {rounds == 0 ? PositionStrategy::direct : PositionStrategy::per_index,
                    std::nullopt};
        case PositionStrategy::per_index:
            break;
    }
    return {PositionStrategy::per_index, std::nullopt};
}

}  // namespace cs::selection
