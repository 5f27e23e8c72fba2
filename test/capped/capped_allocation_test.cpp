// Exhausted memory where no address-space limit can be set (under the sanitizers, among others):
// operator new refuses every allocation above a cap. A shuffle whose decision bitmap is refused
// says so and leaves its list as it was; a ComputeShuffledIndex whose permutation is refused goes
// on answering through its caches and releases the bitmap of distinct indices it kept for it.
// Under AddressSanitizer the leak check at exit also sees that nothing refused leaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "allocation_cap.hpp"
#include "common/messages.hpp"
#include "probes/compute_shuffled_index_probe.hpp"
#include "reference/swap_or_not.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/shuffle_list.hpp"
#include "support/test_support.hpp"

namespace {

using cs::ComputeShuffledIndex;
using cs::test::AllocationCap;
using Probe = cs::ComputeShuffledIndexProbe;

constexpr size_t k_mib = size_t{1} << 20;

struct ShuffleCase
{
    const char* label;
    bool owned;  // inner_shuffle_list on an owned list, else shuffle_in_place on a span
    bool forwards;
    int32_t rounds;
};

TEST(capped_allocation, shuffle_whose_bitmap_is_refused_says_so_and_keeps_the_list)
{
    // 2^23 indices: a bitmap of 1 MiB and some bytes, above the cap; the list is taken before.
    const size_t n = size_t{1} << 23;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(23);
    const ShuffleCase cases[] = {
        {"in place, unshuffle, 90 rounds", false, false, 90},
        {"in place, shuffle, 10 rounds", false, true, 10},
        {"owned, unshuffle, 1 round", true, false, 1},
        {"owned, shuffle, 255 rounds", true, true, 255},
    };
    for (const ShuffleCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint32_t> list(c.owned ? 0 : n);
        std::vector<uint32_t> given(c.owned ? n : 0);
        std::iota(list.begin(), list.end(), 5u);
        std::iota(given.begin(), given.end(), 5u);
        std::optional<cs::AddonError> error;
        size_t refused = 0;
        {
            const AllocationCap cap(k_mib);
            if (c.owned) {
                auto r = cs::inner_shuffle_list(std::move(given), seed, c.rounds, c.forwards);
                if (!r.ok()) {
                    error = std::move(r).error();
                }
            } else {
                error = cs::shuffle_in_place(list, seed, c.rounds, c.forwards);
            }
            refused = cap.refused();
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->status, cs::AddonStatus::GenericFailure);
        EXPECT_EQ(error->reason, cs::messages::decision_bitmap(n));
        EXPECT_EQ(refused, 1u);
        for (size_t i = 0; i < list.size(); i += 4099) {
            ASSERT_EQ(list[i], i + 5) << "at " << i;
        }
    }
    // Without the cap the same shuffle runs and agrees with the reference on a short list.
    std::vector<uint32_t> big(n);
    std::iota(big.begin(), big.end(), 0u);
    EXPECT_FALSE(cs::shuffle_in_place(big, seed, 1, false).has_value());
    std::vector<uint32_t> small(700);
    std::iota(small.begin(), small.end(), 0u);
    auto r = cs::inner_shuffle_list(small, seed, 90, true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), reference::shuffle_list_per_index(small, seed, 90, true));
}

uint32_t reference_answer(uint32_t index, uint32_t count, const std::vector<uint8_t>& seed)
{
    return reference::compute_shuffled_index<reference::Arithmetic::Uint32>(index, count, seed, 90);
}

TEST(capped_allocation, refused_permutation_releases_the_bitmap_of_distinct_indices)
{
    // 2^22 indices: the permutation takes 16 MiB through operator new, above the cap; the bitmap
    // of distinct indices (512 KiB) is taken with calloc, which the cap leaves alone.
    const uint32_t n = uint32_t{1} << 22;
    const size_t bitmap_bytes = size_t{n} / 8;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(22);
    // The permutation is tried at the second distinct index, or at the 40th.
    const uint32_t thresholds[] = {2, 40};
    for (const uint32_t after : thresholds) {
        SCOPED_TRACE(after);
        auto created = ComputeShuffledIndex::create(seed, n, 90, after);
        ASSERT_TRUE(created.ok());
        ComputeShuffledIndex& csi = created.value();
        std::vector<std::pair<uint32_t, uint32_t>> answers;
        size_t before_last = 0;
        size_t refused = 0;
        {
            const AllocationCap cap(4 * k_mib);
            for (uint32_t k = 0; k < after; ++k) {
                const uint32_t index = (k * 2654435761u) % n;
                if (k + 1 == after) {
                    before_last = csi.memory_bytes();
                }
                answers.emplace_back(index, csi.get(index));
            }
            refused = cap.refused();
        }
        EXPECT_EQ(refused, 1u);
        EXPECT_FALSE(Probe::answers_from_permutation(csi));
        EXPECT_EQ(Probe::distinct_queries(csi), 0u);
        // The last get added some digests and released the bitmap: the one that the earlier
        // gets had taken, or, at the second distinct index, the one it took itself.
        EXPECT_LT(csi.memory_bytes(), before_last + bitmap_bytes / 2);
        if (after > 2) {
            EXPECT_LT(csi.memory_bytes() + bitmap_bytes / 2, before_last);
        }
        for (const auto& [index, answer] : answers) {
            ASSERT_EQ(answer, reference_answer(index, n, seed)) << "get(" << index << ")";
        }
        // It does not try again, now that the memory is there, and answers on.
        const size_t after_refusal = csi.memory_bytes();
        for (uint32_t index = 3; index < 40; index += 9) {
            EXPECT_EQ(csi.get(index), reference_answer(index, n, seed));
        }
        EXPECT_FALSE(Probe::answers_from_permutation(csi));
        EXPECT_LT(csi.memory_bytes(), after_refusal + bitmap_bytes / 2);
    }
}

}  // namespace
