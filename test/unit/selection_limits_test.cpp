// Balance-weighted selection outside its limits, and the exact acceptance test at the edge of
// the 64-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "probes/selectors.hpp"
#include "reference/selection.hpp"
#include "selection/acceptance.hpp"
#include "selection/balance_weighted.hpp"
#include "selection/selectors.hpp"
#include "support/address_space_limit.hpp"
#include "support/test_support.hpp"

#if defined(__unix__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using cs::ByteCount;
namespace messages = cs::messages;
using cs::selection::PositionStrategy;

constexpr int64_t k_gwei = 1'000'000'000;
constexpr int64_t k_electra_max = 2048 * k_gwei;

// Asserts a GenericFailure with exactly `reason`.
template <typename T>
void expect_refused(const cs::Result<T>& r, std::string_view reason)
{
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().status, cs::AddonStatus::GenericFailure);
    EXPECT_EQ(r.error().reason, reason);
}

struct Call
{
    std::vector<uint8_t> seed = std::vector<uint8_t>(32, 1);
    std::vector<uint32_t> active{0, 1, 2, 3};
    std::vector<uint16_t> increments{32, 32, 32, 32};
    uint32_t count = 1;
    int64_t max_effective_balance = k_electra_max;
    int64_t increment = k_gwei;
    uint32_t rounds = 90;
};

// Every refusal through the general routine (every strategy) and the four selectors. The
// proposer selectors always ask for one index, so they only see the calls with count 1. The
// committee forms that write into the caller's storage refuse alike (for counts whose storage a
// test can have), and check_sync_committee gives the refusal exactly when it comes before the
// committee's storage is reserved.
void expect_every_entry_refuses(const Call& c, std::string_view reason, bool before_storage)
{
    const cs::SelectionParams params{c.seed,      c.active, c.increments, c.max_effective_balance,
                                     c.increment, c.rounds};
    const auto early = cs::check_sync_committee(params, c.count);
    ASSERT_EQ(early.has_value(), before_storage);
    if (early.has_value()) {
        EXPECT_EQ(early->status, cs::AddonStatus::GenericFailure);
        EXPECT_EQ(early->reason, reason);
    }
    if (c.count <= 4096) {
        std::vector<uint32_t> storage(c.count);
        for (auto bc : {ByteCount::One, ByteCount::Two}) {
            const auto into = cs::compute_sync_committee_indices_into(params, bc, storage);
            ASSERT_TRUE(into.has_value());
            EXPECT_EQ(into->status, cs::AddonStatus::GenericFailure);
            EXPECT_EQ(into->reason, reason);
        }
        const auto electra_into = cs::compute_sync_committee_indices_electra_into(params, storage);
        ASSERT_TRUE(electra_into.has_value());
        EXPECT_EQ(electra_into->reason, reason);
    }
    for (auto strategy : {PositionStrategy::automatic, PositionStrategy::per_index,
                          PositionStrategy::whole_list, PositionStrategy::direct}) {
        for (auto bc : {ByteCount::One, ByteCount::Two}) {
            cs::selection::WalkOptions options;
            options.strategy = strategy;
            expect_refused(
                cs::selection::select_by_balance({c.seed, c.active, c.increments,
                                                  c.max_effective_balance, c.increment, c.rounds},
                                                 c.count, bc, options),
                reason);
            expect_refused(
                cs::compute_sync_committee_indices({c.seed, c.active, c.increments,
                                                    c.max_effective_balance, c.increment, c.rounds},
                                                   bc, c.count),
                reason);
        }
    }
    expect_refused(
        cs::compute_sync_committee_indices_electra(
            {c.seed, c.active, c.increments, c.max_effective_balance, c.increment, c.rounds},
            c.count),
        reason);
    if (c.count == 1) {
        expect_refused(cs::compute_proposer_index({c.seed, c.active, c.increments,
                                                   c.max_effective_balance, c.increment, c.rounds},
                                                  ByteCount::One),
                       reason);
        expect_refused(
            cs::compute_proposer_index_electra(
                {c.seed, c.active, c.increments, c.max_effective_balance, c.increment, c.rounds}),
            reason);
    }
}

TEST(selection_limits, refusals)
{
    const std::string seed_reason(messages::seed_length);
    const std::string divisor_reason(messages::increment_zero);
    const std::string overflow_reason(messages::max_increments_overflow);
    const std::string empty_reason(messages::active_indices_empty);
    struct Refusal
    {
        const char* name;
        std::function<void(Call&)> change;
        std::string reason;
    };
    const Refusal cases[] = {
        {"seed_31", [](Call& c) { c.seed.resize(31); }, seed_reason},
        {"seed_33", [](Call& c) { c.seed.resize(33); }, seed_reason},
        {"seed_empty", [](Call& c) { c.seed.clear(); }, seed_reason},
        {"seed_31_count_0",
         [](Call& c) {
             c.seed.resize(31);
             c.count = 0;
         },
         seed_reason},
        {"seed_33_count_0_empty_active",
         [](Call& c) {
             c.seed.resize(33);
             c.count = 0;
             c.active.clear();
         },
         seed_reason},
        {"divisor_0", [](Call& c) { c.increment = 0; }, divisor_reason},
        {"divisor_0_count_0",
         [](Call& c) {
             c.increment = 0;
             c.count = 0;
         },
         divisor_reason},
        {"int64_min_over_minus_1",
         [](Call& c) {
             c.max_effective_balance = std::numeric_limits<int64_t>::min();
             c.increment = -1;
         },
         overflow_reason},
        {"int64_min_over_minus_1_count_0",
         [](Call& c) {
             c.max_effective_balance = std::numeric_limits<int64_t>::min();
             c.increment = -1;
             c.count = 0;
         },
         overflow_reason},
        {"empty_active", [](Call& c) { c.active.clear(); }, empty_reason},
        {"empty_active_committee",
         [](Call& c) {
             c.active.clear();
             c.count = 512;
         },
         empty_reason},
        {"empty_active_rounds_300",
         [](Call& c) {
             c.active.clear();
             c.rounds = 300;
         },
         empty_reason},
        {"no_increments",
         [](Call& c) {
             c.active.assign(4, 2);
             c.increments.clear();
         },
         messages::missing_increment(2, 0)},
        // Every candidate is validator 7 while the increments stop at 5.
        {"candidate_beyond_increments",
         [](Call& c) {
             c.active.assign(6, 7);
             c.increments.resize(5);
         },
         messages::missing_increment(7, 5)},
        {"candidate_just_past_increments",
         [](Call& c) {
             c.active.assign(3, 5);
             c.increments.resize(5);
         },
         messages::missing_increment(5, 5)},
        // At rounds 0 the walk reads the list in order: positions 0 to 2 refuse their draws
        // (increment 0), and position 3 has no increment.
        {"rounds_0_candidate_beyond_increments",
         [](Call& c) {
             c.rounds = 0;
             c.active = {0, 1, 2, 9};
             c.increments.assign(4, 0);
         },
         messages::missing_increment(9, 4)},
        {"candidate_beyond_increments_committee",
         [](Call& c) {
             c.active = {4294967295u};
             c.count = 3;
         },
         messages::missing_increment(4294967295u, 4)},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.name);
        Call c;
        r.change(c);
        // The seed, the divisor and the quotient are refused before anything is reserved.
        const bool before_storage =
            r.reason == seed_reason || r.reason == divisor_reason || r.reason == overflow_reason;
        expect_every_entry_refuses(c, r.reason, before_storage);
    }
}

// The neighbours of the refused balance parameters are accepted.
TEST(selection_limits, neighbours_of_refused_parameters_are_accepted)
{
    struct Accepted
    {
        int64_t max_effective_balance;
        int64_t increment;
    };
    const Accepted cases[] = {{std::numeric_limits<int64_t>::min(), 1},
                              {std::numeric_limits<int64_t>::min(), -2},
                              {std::numeric_limits<int64_t>::min() + 1, -1},
                              {std::numeric_limits<int64_t>::max(), -1},
                              {0, 1},
                              {k_electra_max, std::numeric_limits<int64_t>::min()}};
    for (const auto& a : cases) {
        Call c;
        c.count = 3;
        auto r = cs::compute_sync_committee_indices(
            {c.seed, c.active, c.increments, a.max_effective_balance, a.increment, c.rounds},
            ByteCount::Two, c.count);
        EXPECT_TRUE(r.ok()) << a.max_effective_balance << " / " << a.increment;
    }
}

// A candidate beyond the increments that no draw reaches does not refuse the call: the first
// draw already accepts, and the walk never looks further.
TEST(selection_limits, unreached_candidate_beyond_increments_is_not_refused)
{
    const std::vector<uint8_t> seed(32, 9);
    std::vector<uint32_t> active(50);
    for (uint32_t k = 0; k < 50; ++k) {
        active[k] = k;
    }
    const std::vector<uint16_t> increments(50, 2048);
    auto first =
        cs::compute_proposer_index_electra({seed, active, increments, k_electra_max, k_gwei, 90});
    ASSERT_TRUE(first.ok());
    // Any other position can now name a validator without an increment.
    std::vector<uint32_t> changed = active;
    for (auto& v : changed) {
        if (v != first.value()) {
            v = 1000;
        }
    }
    auto again =
        cs::compute_proposer_index_electra({seed, changed, increments, k_electra_max, k_gwei, 90});
    ASSERT_TRUE(again.ok()) << again.error().reason;
    EXPECT_EQ(again.value(), first.value());
}

// Every count above 2^26 is refused before anything is reserved. No validator has an increment,
// so a walk that started anyway would stop at its first draw with another reason.
TEST(selection_limits, counts_above_the_cap_are_refused)
{
    static_assert(cs::k_max_selected_indices == 67'108'864u);
    for (uint32_t count : {cs::k_max_selected_indices + 1, 1'935'228'928u, 4'294'967'295u}) {
        SCOPED_TRACE(count);
        Call c;
        c.count = count;
        c.active = {0};
        c.increments.clear();
        expect_every_entry_refuses(c, messages::index_storage(count, messages::selected), true);
    }
}

// 2^26 itself is selected: one validator, and a maximum of 0 increments accepts every draw.
TEST(selection_limits, count_at_the_cap_is_selected)
{
    const std::vector<uint8_t> seed(32, 5);
    const std::vector<uint32_t> active{3};
    const std::vector<uint16_t> increments{0, 0, 0, 1};
    cs::selection::WalkReport report;
    auto r =
        cs::selection::select_by_balance({seed, active, increments, 0, k_gwei, 90},
                                         cs::k_max_selected_indices, ByteCount::Two, {}, &report);
    ASSERT_TRUE(r.ok()) << r.error().reason;
    ASSERT_EQ(r.value().size(), cs::k_max_selected_indices);
    EXPECT_EQ(report.draws, cs::k_max_selected_indices);
    EXPECT_EQ(std::count(r.value().begin(), r.value().end(), 3u),
              static_cast<std::ptrdiff_t>(cs::k_max_selected_indices));
}

// Within the cap, a reservation that fails is refused with the same reason: with an
// address-space limit 64 MiB above what the process maps, the 256 MiB of 2^26 members cannot be
// reserved.
TEST(selection_limits, count_whose_storage_cannot_be_reserved)
{
    cs::test::AddressSpaceLimit limit(size_t{64} << 20);
    if (!limit.unavailable().empty()) {
        GTEST_SKIP() << limit.unavailable();
    }
    Call c;
    auto r = cs::compute_sync_committee_indices_electra(
        {c.seed, c.active, c.increments, c.max_effective_balance, c.increment, c.rounds},
        cs::k_max_selected_indices);
    ASSERT_TRUE(limit.lift());
    expect_refused(r, messages::index_storage(67108864, messages::selected));
}

// 2^32 active indices over address space that faults on any read: the call must refuse before
// looking at a single element.
TEST(selection_limits, active_list_of_2_pow_32_is_refused_unread)
{
#if defined(__unix__) && UINTPTR_MAX > 0xffffffffu
    const size_t elements = size_t{1} << 32;
    const size_t bytes = elements * sizeof(uint32_t);
    void* region =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        GTEST_SKIP() << "cannot reserve 16 GiB of address space";
    }
    const std::span<const uint32_t> active(static_cast<const uint32_t*>(region), elements);
    const std::vector<uint8_t> seed(32, 1);
    const std::vector<uint16_t> increments(4, 32);
    for (uint32_t count : {0u, 1u, 512u}) {
        expect_refused(
            cs::compute_sync_committee_indices(
                {seed, active, increments, k_electra_max, k_gwei, 90}, ByteCount::One, count),
            messages::active_indices_u32);
    }
    expect_refused(
        cs::compute_proposer_index_electra({seed, active, increments, k_electra_max, k_gwei, 90}),
        messages::active_indices_u32);
    munmap(region, bytes);
#else
    GTEST_SKIP() << "needs a 64-bit POSIX address space";
#endif
}

// ---------------------------------------------------------------------------------------------
// The acceptance test, exact where the 64-bit products would overflow.

TEST(selection_acceptance, exact_at_the_edge_of_64_bits)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    constexpr int64_t top_lhs = int64_t{65535} * 65535;
    struct Case
    {
        int64_t lhs;
        uint32_t r;
        int64_t max_increments;
        bool accepted;
    };
    const Case cases[] = {
        // Equality accepts; one more rejects.
        {255 * 2048, 255, 2048, true},
        {255 * 2048 - 1, 255, 2048, false},
        {top_lhs, 65535, 65535, true},
        {top_lhs, 65535, 65536, false},
        // r * max_increments leaves int64 (a wrapped product would be negative and accept).
        {top_lhs, 2, int64_t{1} << 62, false},
        {top_lhs, 65535, max, false},
        {top_lhs, 1, max, false},
        {0, 1, max, false},
        {top_lhs, 65535, max / 65535 + 1, false},
        {top_lhs, 256, (int64_t{1} << 55) + 1, false},
        // Large max_increments with r 0, and max_increments at or below 0, always accept.
        {0, 0, max, true},
        {0, 65535, 0, true},
        {0, 65535, min, true},
        {top_lhs, 65535, min, true},
        // The largest max_increments that r = 1 still accepts.
        {top_lhs, 1, top_lhs, true},
        {top_lhs, 1, top_lhs + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lhs) + " >= " + std::to_string(c.r) + " * " +
                     std::to_string(c.max_increments));
        EXPECT_EQ(cs::selection::accepts(c.lhs, c.r, c.max_increments), c.accepted);
        EXPECT_EQ(cs::selection::accepts_portable(c.lhs, c.r, c.max_increments), c.accepted);
    }
}

// Both forms of the test agree across r and increments for max_increments around the points
// where r * max_increments leaves int64.
TEST(selection_acceptance, portable_form_agrees_with_the_wide_form)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t pivots[] = {1, 2, 2048, 65535, 65536, max / 65535, max / 255, max / 2, max};
    const uint32_t rs[] = {0, 1, 2, 3, 127, 255, 256, 32767, 65534, 65535};
    const int64_t lhss[] = {
        0, 1, 255, 255 * 32, 65535, int64_t{65535} * 2048, int64_t{65535} * 65535};
    for (int64_t pivot : pivots) {
        for (int64_t delta = -2; delta <= 2; ++delta) {
            if ((delta > 0 && pivot > max - delta)) {
                continue;
            }
            const int64_t m = pivot + delta;
            for (uint32_t r : rs) {
                for (int64_t lhs : lhss) {
                    ASSERT_EQ(cs::selection::accepts(lhs, r, m),
                              cs::selection::accepts_portable(lhs, r, m))
                        << lhs << " " << r << " " << m;
                }
            }
        }
    }
}

// The forms the walk in list order uses against accepts(): keeps() for a max_increments clamped
// to [0, 2^32], and on SSE2 the mask of a whole two-byte block, over edge and random random
// values, increments and max_increments.
TEST(selection_acceptance, block_forms_agree_with_accepts)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed() + 7);
    const int64_t edge_max_increments[] = {0, 1, 2, 31, 32, 2047, 2048, 65534, 65535};
    const uint16_t edge_increments[] = {0, 1, 31, 32, 2047, 2048, 65534, 65535};
    for (int trial = 0; trial < 400; ++trial) {
        const int64_t max_increments =
            trial < 9 ? edge_max_increments[trial] : static_cast<int64_t>(rng() % 65536);
        uint8_t digest[32];
        uint16_t increments[16];
        for (size_t k = 0; k < 16; ++k) {
            // Random values of 0 and 65535 in every block, next to random ones.
            const uint32_t r = k == 0 ? 0 : k == 1 ? 65535 : static_cast<uint32_t>(rng());
            digest[2 * k] = static_cast<uint8_t>(r);
            digest[2 * k + 1] = static_cast<uint8_t>(r >> 8);
            increments[k] = k < 8 ? edge_increments[(k + static_cast<size_t>(trial)) % 8]
                                  : static_cast<uint16_t>(rng());
        }
        uint32_t expected_mask = 0;
        for (size_t k = 0; k < 16; ++k) {
            const uint32_t r = cs::selection::random_value(digest, k, false);
            const bool accepted =
                cs::selection::accepts(int64_t{65535} * increments[k], r, max_increments);
            EXPECT_EQ(cs::selection::keeps<false>(r, max_increments, increments[k]), accepted)
                << "r " << r << " increment " << increments[k] << " max " << max_increments;
            const uint32_t r1 = cs::selection::random_value(digest, k, true);
            EXPECT_EQ(cs::selection::keeps<true>(r1, max_increments, increments[k]),
                      cs::selection::accepts(int64_t{255} * increments[k], r1, max_increments))
                << "one byte: r " << r1 << " increment " << increments[k];
            expected_mask |= static_cast<uint32_t>(accepted) << k;
        }
#if defined(__SSE2__)
        ASSERT_EQ(cs::selection::kept_mask_two_bytes(digest, increments,
                                                     static_cast<uint16_t>(max_increments)),
                  expected_mask)
            << "max_increments " << max_increments;
#endif
    }
    // The clamp: every max_increments of 2^32 or more accepts exactly the random values 0.
    for (const int64_t m : {int64_t{1} << 32, (int64_t{1} << 40) + 3}) {
        for (const uint32_t r : {0u, 1u, 65535u}) {
            EXPECT_EQ(cs::selection::keeps<false>(r, int64_t{1} << 32, 65535),
                      cs::selection::accepts(int64_t{65535} * 65535, r, m))
                << "r " << r << " max " << m;
        }
    }
}

// End to end: with max_increments at or near INT64_MAX only random values of 0 pass, which a
// wrapping 64-bit product would get wrong for most draws.
TEST(selection_acceptance, selection_with_max_increments_near_int64_max)
{
    const std::vector<uint8_t> seed{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                    2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
    const std::vector<uint32_t> active{4, 0, 3, 1, 2};
    const std::vector<uint16_t> increments{65535, 1, 40000, 65535, 7};
    struct Case
    {
        int64_t max_effective_balance;
        int64_t increment;
    };
    const Case cases[] = {{std::numeric_limits<int64_t>::max(), 1},
                          {std::numeric_limits<int64_t>::max(), 2},
                          {std::numeric_limits<int64_t>::max(), 3},
                          {std::numeric_limits<int64_t>::max() - 7, 65536},
                          {std::numeric_limits<int64_t>::min() + 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_effective_balance) + " / " + std::to_string(c.increment));
        const auto expected = reference::get_next_sync_committee_indices(
            seed, active, increments, 1, 4, c.max_effective_balance, c.increment, 10);
        ASSERT_TRUE(expected);
        for (auto strategy : {PositionStrategy::per_index, PositionStrategy::whole_list}) {
            cs::selection::WalkOptions options;
            options.strategy = strategy;
            cs::selection::WalkReport report;
            auto r = cs::selection::select_by_balance(
                {seed, active, increments, c.max_effective_balance, c.increment, 10}, 4,
                ByteCount::One, options, &report);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), expected->indices);
            EXPECT_EQ(report.draws, *expected->last_draw + 1);
            // Far more than four draws: almost every draw was refused.
            EXPECT_GT(report.draws, 100u);
        }
    }
}

}  // namespace
