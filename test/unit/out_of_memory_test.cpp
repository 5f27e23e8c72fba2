// Exhausted memory, under an address-space limit: a shuffle whose working storage cannot be had
// refuses with a reason and leaves its list as it was; a ComputeShuffledIndex whose caches cannot
// grow goes on answering without them, and one whose permutation cannot be built releases what it
// had counted for it; a selection whose whole list cannot be had is refused. Afterwards, with
// the limit lifted, the same calls succeed.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "probes/compute_shuffled_index_probe.hpp"
#include "reference/swap_or_not.hpp"
#include "selection/balance_weighted.hpp"
#include "selection/selectors.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/shuffle_list.hpp"
#include "support/address_space_limit.hpp"
#include "support/test_support.hpp"

namespace {

using Probe = cs::ComputeShuffledIndexProbe;

using cs::ComputeShuffledIndex;
using cs::test::AddressSpaceLimit;

constexpr size_t k_mib = size_t{1} << 20;

#define CS_LIMIT_OR_SKIP(limit)                \
    if (!(limit).unavailable().empty()) {      \
        GTEST_SKIP() << (limit).unavailable(); \
    }

// ---------------------------------------------------------------------------------------------
// Whole-list shuffle: the decision-bit bitmap (n / 8 bytes) is its one allocation.

struct ShuffleCase
{
    const char* label;
    bool owned;  // inner_shuffle_list on an owned list, else shuffle_in_place on a span
    bool forwards;
    int32_t rounds;
};

TEST(out_of_memory, shuffle_without_room_for_its_bitmap_refuses_and_keeps_the_list)
{
    // 2^27 indices: a list of 512 MiB, taken before the limit, and a bitmap of 16 MiB that the
    // 4 MiB of headroom cannot hold.
    const size_t n = size_t{1} << 27;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(27);
    const ShuffleCase cases[] = {
        {"in place, unshuffle, 90 rounds", false, false, 90},
        {"in place, shuffle, 1 round", false, true, 1},
        {"owned, unshuffle, 90 rounds", true, false, 90},
        {"owned, shuffle, 255 rounds", true, true, 255},
    };
    for (const ShuffleCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The list of the in-place form, and the one handed over to the owned form.
        std::vector<uint32_t> list(c.owned ? 0 : n);
        std::vector<uint32_t> given(c.owned ? n : 0);
        std::iota(list.begin(), list.end(), 7u);
        std::iota(given.begin(), given.end(), 7u);
        std::optional<cs::AddonError> error;
        {
            AddressSpaceLimit limit(4 * k_mib);
            CS_LIMIT_OR_SKIP(limit);
            if (c.owned) {
                auto r = cs::inner_shuffle_list(std::move(given), seed, c.rounds, c.forwards);
                ASSERT_TRUE(limit.lift());
                ASSERT_FALSE(r.ok());
                error = std::move(r).error();
            } else {
                error = cs::shuffle_in_place(list, seed, c.rounds, c.forwards);
                ASSERT_TRUE(limit.lift());
            }
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->status, cs::AddonStatus::GenericFailure);
        EXPECT_EQ(error->reason, cs::messages::decision_bitmap(134217728));
        // Refused before the first round: every element where it was.
        for (size_t i = 0; i < list.size(); i += 4093) {
            ASSERT_EQ(list[i], i + 7) << "at " << i;
        }
    }
    // With the limit lifted the process goes on: a shuffle of that size succeeds and a short one
    // agrees with the reference.
    std::vector<uint32_t> big(n);
    std::iota(big.begin(), big.end(), 0u);
    EXPECT_FALSE(cs::shuffle_in_place(big, seed, 1, false).has_value());
    std::vector<uint32_t> small(1000);
    std::iota(small.begin(), small.end(), 0u);
    auto r = cs::inner_shuffle_list(small, seed, 90, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), reference::shuffle_list_per_index(small, seed, 90, false));
}

// ---------------------------------------------------------------------------------------------
// ComputeShuffledIndex: caches that cannot grow.

// The answer for `index` by the reference transcription, in the class's 32-bit arithmetic.
uint32_t reference_answer(uint32_t index,
                          uint32_t index_count,
                          const std::vector<uint8_t>& seed,
                          uint32_t rounds)
{
    return reference::compute_shuffled_index<reference::Arithmetic::Uint32>(index, index_count,
                                                                            seed, rounds);
}

struct FreezeCase
{
    const char* label;
    uint32_t index_count;
    uint32_t rounds;
    size_t headroom;
    // When set, the limit comes once the caches hold this many digests, the most a round's map
    // takes before the round moves to its table: the first allocation that fails under the limit
    // is then that table's, and the caches freeze holding exactly these digests.
    size_t table_after;
};

TEST(out_of_memory, compute_shuffled_index_goes_on_answering_once_its_caches_cannot_grow)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(32);
    const FreezeCase cases[] = {
        // The object: random indices of 2^32 - 1 fill the per-round maps until a node
        // cannot be had.
        {"2^32 - 1 indices, 90 rounds", UINT32_MAX, 90, 48 * k_mib, 0},
        // One round over 2^28 indices: once its map holds 2^18 windows, the table of 2^20 windows
        // it moves to (32 MiB) does not fit in 16 MiB.
        {"2^28 indices, 1 round", uint32_t{1} << 28, 1, 16 * k_mib, size_t{1} << 18},
    };
    for (const FreezeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::mt19937_64 rng(cs::test::random_seed());
        SCOPED_TRACE(cs::test::random_seed_trace());
        auto created = ComputeShuffledIndex::create(seed, c.index_count, c.rounds,
                                                    ComputeShuffledIndex::k_no_permutation);
        ASSERT_TRUE(created.ok());
        ComputeShuffledIndex& csi = created.value();
        std::vector<uint32_t> asked;
        std::vector<uint32_t> answers;
        asked.reserve(2'000'000 / 97 + 1);
        answers.reserve(2'000'000 / 97 + 1);
        size_t frozen_bytes = 0;
        size_t frozen_digests = 0;
        while (Probe::cached_source_digests(csi) < c.table_after) {
            static_cast<void>(csi.get(static_cast<uint32_t>(rng() % c.index_count)));
        }
        ASSERT_FALSE(Probe::caches_frozen(csi));
        {
            AddressSpaceLimit limit(c.headroom);
            CS_LIMIT_OR_SKIP(limit);
            // Until the caches freeze, then as many gets again (at most 2 * 10^6 in all).
            size_t after_freeze = 0;
            for (size_t k = 0; k < 2'000'000 && after_freeze < 20'000; ++k) {
                const auto index = static_cast<uint32_t>(rng() % c.index_count);
                const uint32_t answer = csi.get(index);
                if (k % 97 == 0) {
                    asked.push_back(index);
                    answers.push_back(answer);
                }
                if (Probe::caches_frozen(csi)) {
                    if (after_freeze == 0) {
                        frozen_bytes = csi.memory_bytes();
                        frozen_digests = Probe::cached_source_digests(csi);
                    }
                    ++after_freeze;
                }
            }
            ASSERT_TRUE(limit.lift());
        }
        ASSERT_TRUE(Probe::caches_frozen(csi)) << "the caches never failed to grow";
        EXPECT_EQ(csi.memory_bytes(), frozen_bytes);
        EXPECT_EQ(Probe::cached_source_digests(csi), frozen_digests);
        if (c.table_after != 0) {
            EXPECT_EQ(frozen_digests, c.table_after);
        }
        // Answers given before and after the freeze are the reference's, and asking again gives
        // the same.
        ASSERT_GT(asked.size(), 100u);
        for (size_t k = 0; k < asked.size(); k += 7) {
            ASSERT_EQ(answers[k], reference_answer(asked[k], c.index_count, seed, c.rounds))
                << "index " << asked[k];
            ASSERT_EQ(csi.get(asked[k]), answers[k]) << "index " << asked[k];
        }
        // Frozen for good: without the limit the caches still do not grow.
        for (uint32_t k = 0; k < 100; ++k) {
            static_cast<void>(csi.get(static_cast<uint32_t>(rng() % c.index_count)));
        }
        EXPECT_EQ(csi.memory_bytes(), frozen_bytes);
    }
}

struct AbandonCase
{
    const char* label;
    size_t headroom;
    size_t max_free_heap;  // see AddressSpaceLimit
};

// The permutation of 2^26 indices needs 256 MiB for its list and 8 MiB for the shuffle's bitmap;
// the bitmap of distinct indices that leads to it takes 8 MiB. The permutation is built only when
// both leave the caches' 64 MiB of headroom. Whether the list cannot be had at all or would only
// take that headroom, the object stays on its caches, answers correctly, and holds no bitmap any
// more.
TEST(out_of_memory, abandoned_permutation_releases_the_bitmap_of_distinct_indices)
{
    const uint32_t n = uint32_t{1} << 26;
    const size_t bitmap_bytes = size_t{n} / 8;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(26);
    const AbandonCase cases[] = {
        {"no room for the list", 64 * k_mib, SIZE_MAX},
        {"room for the list and the shuffle's bitmap, none for the headroom", 300 * k_mib,
         SIZE_MAX},
    };
    for (const AbandonCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto created = ComputeShuffledIndex::create(seed, n, 90, 2);
        ASSERT_TRUE(created.ok());
        ComputeShuffledIndex& csi = created.value();
        uint32_t first = 0;
        uint32_t second = 0;
        size_t before = 0;
        {
            AddressSpaceLimit limit(c.headroom, c.max_free_heap);
            CS_LIMIT_OR_SKIP(limit);
            first = csi.get(11);
            before = csi.memory_bytes();
            second = csi.get(n - 3);  // the second distinct index: bitmap, then the permutation
            ASSERT_TRUE(limit.lift());
        }
        EXPECT_FALSE(Probe::answers_from_permutation(csi));
        EXPECT_EQ(Probe::distinct_queries(csi), 0u);
        // What the second get added is its digests, not the bitmap.
        EXPECT_LT(csi.memory_bytes(), before + bitmap_bytes / 2);
        EXPECT_EQ(first, reference_answer(11, n, seed, 90));
        EXPECT_EQ(second, reference_answer(n - 3, n, seed, 90));
        // It is not tried again, now that memory would be there.
        for (uint32_t index = 100; index < 110; ++index) {
            EXPECT_EQ(csi.get(index), reference_answer(index, n, seed, 90));
        }
        EXPECT_FALSE(Probe::answers_from_permutation(csi));
        EXPECT_LT(csi.memory_bytes(), before + bitmap_bytes / 2);
    }
    // Without a limit the same object builds its permutation.
    auto fresh = ComputeShuffledIndex::create(seed, n, 90, 2);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.value().get(11), reference_answer(11, n, seed, 90));
    EXPECT_EQ(fresh.value().get(n - 3), reference_answer(n - 3, n, seed, 90));
    EXPECT_TRUE(Probe::answers_from_permutation(fresh.value()));
}

// ---------------------------------------------------------------------------------------------
// Selection: a walk whose whole list cannot be had is refused; with memory back it succeeds.

struct WholeListCase
{
    const char* label;
    cs::selection::PositionStrategy strategy;
    // Every validator at 32 ETH, else all at 0 but for 256 at 2048 ETH that the estimate's sample
    // meets: the estimate then promises few draws, the walk needs about n / 256 per member and
    // switches to the whole list on the way.
    bool uniform;
    uint32_t count;
};

TEST(out_of_memory, selection_without_room_for_the_whole_list_is_refused_and_the_process_goes_on)
{
    using cs::selection::PositionStrategy;
    // 2^22 validators, 10 rounds, Electra draws. The whole list (16 MiB) and its bitmap cannot be
    // had under 8 MiB of headroom.
    const uint32_t n = uint32_t{1} << 22;
    const uint32_t rounds = 10;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(22);
    std::vector<uint32_t> active(n);
    std::iota(active.begin(), active.end(), 0u);
    const WholeListCase cases[] = {
        {"whole list from the start", PositionStrategy::whole_list, true, 512},
        {"automatic, starting per index and switching", PositionStrategy::automatic, false, 20},
    };
    for (const WholeListCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint16_t> increments(n, c.uniform ? 32 : 0);
        if (!c.uniform) {
            for (uint32_t k = 0; k < 256; ++k) {
                increments[active[size_t{k} * n / 256]] = 2048;
            }
        }
        const cs::SelectionParams params{seed,          active, increments, 2048'000'000'000,
                                         1'000'000'000, rounds};
        cs::selection::WalkOptions options;
        options.strategy = PositionStrategy::per_index;
        auto expected =
            cs::selection::select_by_balance(params, c.count, cs::ByteCount::Two, options);
        ASSERT_TRUE(expected.ok()) << expected.error().reason;
        options.strategy = c.strategy;
        cs::selection::WalkReport unlimited;
        auto again = cs::selection::select_by_balance(params, c.count, cs::ByteCount::Two, options,
                                                      &unlimited);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again.value(), expected.value());
        EXPECT_TRUE(unlimited.started_with == PositionStrategy::whole_list ||
                    unlimited.switched_to_whole_list);

        cs::selection::WalkReport report;
        cs::Result<std::vector<uint32_t>> got = cs::AddonError::generic("not run");
        {
            AddressSpaceLimit limit(8 * k_mib);
            CS_LIMIT_OR_SKIP(limit);
            got = cs::selection::select_by_balance(params, c.count, cs::ByteCount::Two, options,
                                                   &report);
            ASSERT_TRUE(limit.lift());
        }
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().status, cs::AddonStatus::GenericFailure);
        // Refused before the copy of the list is taken, since it would not leave the engine's
        // reserve.
        EXPECT_EQ(got.error().reason, cs::messages::shuffled_candidates_storage(n));
        EXPECT_TRUE(report.started_with == unlimited.started_with);
    }
}

}  // namespace
