/*
 * Walks a list of validator indices in shuffled order and keeps each candidate whose balance
 * passes a random threshold, until the requested number is reached. Each draw takes its candidate
 * through compute_shuffled_index and its random value from a seed-and-block hash, then compares
 * two exact 128-bit products. The two specification-named functions are thin wrappers over this
 * one loop and turn every outcome but Selected into no value. The quotient check is shared with
 * the 64-bit range test, so both agree on which divisions exist.
 */
#include "reference/selection.hpp"

#include <array>
#include <unordered_map>

#include "reference/sha256.hpp"
#include "reference/swap_or_not.hpp"

namespace reference {
namespace {

#if defined(__SIZEOF_INT128__)
__extension__ using int128 = __int128;
#else
#error "the reference selection needs a 128-bit integer type"
#endif

// hash(seed + uint_to_bytes(uint64(block))).
Digest random_hash(std::span<const uint8_t> seed, uint64_t block)
{
    // The eight counter bytes follow the seed least significant first: block 258 appends 2, 1 and
    // then six zeros.
    std::vector<uint8_t> message(seed.begin(), seed.end());
    for (unsigned k = 0; k < 8; ++k) {
        message.push_back(static_cast<uint8_t>(block >> (8 * k)));
    }
    return hash(message);
}

}  // namespace

bool quotient_defined(int64_t dividend, int64_t divisor)
{
    // INT64_MIN / -1 would be 2^63, one above the largest int64_t, and dividing anyway is
    // undefined behaviour in C++.
    return divisor != 0 && !(dividend == std::numeric_limits<int64_t>::min() && divisor == -1);
}

Selection compute_balance_weighted_selection(const SelectionCase& c, uint64_t draw_limit)
{
    // This precedes the count test, so a malformed seed or divisor is refused even when nothing is
    // requested, and it makes the division below defined.
    if (c.seed.size() != 32 ||
        !quotient_defined(c.max_effective_balance, c.effective_balance_increment)) {
        return {Outcome::Refused, {}, {}};
    }
    // The loop compares sizes only after a draw, so with a count of 0 an accepted first draw would
    // step past the equality.
    if (c.count == 0) {
        return {Outcome::Selected, {}, {}};
    }
    // An empty list would make total 0, and i % total would divide by zero.
    if (c.active_indices.empty()) {
        return {Outcome::Refused, {}, {}};
    }
    const int64_t max_increments = c.max_effective_balance / c.effective_balance_increment;
    const int64_t max_random_value = c.byte_count == 1 ? 255 : 65535;
    const uint64_t total = c.active_indices.size();
    const uint64_t draws_per_hash = c.byte_count == 1 ? 32 : 16;

    // compute_shuffled_index is a pure function of the position; remembering its answers only
    // saves time on walks that pass the same position again. Its hashes depend only on the round
    // and the window, so the positions of one walk share them.
    std::unordered_map<uint64_t, uint64_t> shuffled_of;
    DigestMemo digests(c.seed);
    // Likewise the hash of the current block of draws, which the draws of one block share.
    Digest random_bytes{};
    // No block number reaches this value, since blocks are i divided by 16 or 32, so the first
    // draw always hashes.
    uint64_t hashed_block = std::numeric_limits<uint64_t>::max();
    Selection out{Outcome::Selected, {}, {}};
    // The counter runs on past total, so a candidate can be drawn, and kept, more than once. If no
    // candidate ever passes, only draw_limit ends the walk.
    for (uint64_t i = 0;; ++i) {
        if (i == draw_limit) {
            return {Outcome::DrawLimitReached, {}, {}};
        }
        const uint64_t position = i % total;
        auto it = shuffled_of.find(position);
        if (it == shuffled_of.end()) {
            const uint64_t shuffled = compute_shuffled_index<Arithmetic::Uint64>(
                position, total, c.seed, c.rounds, nullptr, &digests);
            it = shuffled_of.emplace(position, shuffled).first;
        }
        const uint32_t candidate_index = c.active_indices[static_cast<size_t>(it->second)];
        // Only candidates the walk reaches are checked, so a bad entry goes unnoticed if enough
        // others are accepted first. Anything selected so far is dropped on refusal.
        if (candidate_index >= c.effective_balance_increments.size()) {
            return {Outcome::Refused, {}, {}};
        }

        const uint64_t block = i / draws_per_hash;
        if (block != hashed_block) {
            random_bytes = random_hash(c.seed, block);
            hashed_block = block;
        }
        int64_t random_value = 0;
        if (c.byte_count == 1) {
            random_value = random_bytes[i % 32];
        } else {
            // Draw 17 belongs to block 1 and reads bytes 2 and 3 of its digest, low byte first.
            const auto offset = static_cast<size_t>(i % 16 * 2);
            random_value = random_bytes[offset] | (random_bytes[offset + 1] << 8);
        }

        const int64_t effective_balance = c.effective_balance_increments[candidate_index];
        // With 16 increments out of 32 and one random byte, the left side is 4080: a random value
        // of 127 gives 4064 and passes, 128 gives 4096 and fails. Equality passes, so a full
        // balance is accepted even at the largest random value.
        if (int128{effective_balance} * max_random_value >= int128{max_increments} * random_value) {
            out.indices.push_back(candidate_index);
            out.last_draw = i;
        }
        if (out.indices.size() == c.count) {
            return out;
        }
    }
}

std::optional<Selection> compute_proposer_index(std::span<const uint8_t> seed,
                                                std::span<const uint32_t> active_indices,
                                                std::span<const uint16_t> increments,
                                                int byte_count,
                                                int64_t max_effective_balance,
                                                int64_t effective_balance_increment,
                                                uint32_t rounds)
{
    return get_next_sync_committee_indices(seed, active_indices, increments, byte_count, 1,
                                           max_effective_balance, effective_balance_increment,
                                           rounds);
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
    Selection selection = compute_balance_weighted_selection(
        {seed, active_indices, increments, size, byte_count, max_effective_balance,
         effective_balance_increment, rounds});
    if (selection.outcome != Outcome::Selected) {
        return std::nullopt;
    }
    return selection;
}

bool acceptance_fits_in_64_bits(const SelectionCase& c)
{
    // Such a case is refused before any product is formed, so there is nothing to overflow.
    if (!quotient_defined(c.max_effective_balance, c.effective_balance_increment)) {
        return true;
    }
    // The quotient is widened before it is negated, because the magnitude of INT64_MIN has no
    // 64-bit value.
    const int128 max_increments = c.max_effective_balance / c.effective_balance_increment;
    const int128 magnitude = max_increments < 0 ? -max_increments : max_increments;
    const int128 max_random_value = c.byte_count == 1 ? 255 : 65535;
    // With two random bytes a quotient of 2^47 still fits, as 2^63 - 2^47, while 2^48 does not.
    return magnitude * max_random_value <= std::numeric_limits<int64_t>::max();
}

}  // namespace reference
