// The fixture vectors: whole-list cases, single-index cases and the consensus test suite's
// shuffling mappings, each run through the production code.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "reference/swap_or_not.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/shuffle_list.hpp"
#include "support/fixtures.hpp"

namespace {

// Each case carries one input and two expected outputs. Both directions start from that same
// input, so the backwards result is compared with its own vector and not with the list the
// forwards call produced.
TEST(vectors, shuffle_cases_both_directions)
{
    const std::vector<cs::test::ShuffleCase> cases = cs::test::load_shuffle_cases();
    // An empty case list would skip the loop and let the test pass without checking anything.
    ASSERT_GT(cases.size(), 0u);
    size_t longest = 0;
    for (const cs::test::ShuffleCase& c : cases) {
        SCOPED_TRACE(c.name);
        longest = std::max(longest, c.input.size());
        auto forwards = cs::inner_shuffle_list(c.input, c.seed, c.rounds, true);
        // A fatal check is needed here because the next line reads the value, which exists only
        // when the call succeeded.
        ASSERT_TRUE(forwards.ok()) << forwards.error().reason;
        EXPECT_EQ(forwards.value(), c.shuffled);
        auto backwards = cs::inner_shuffle_list(c.input, c.seed, c.rounds, false);
        ASSERT_TRUE(backwards.ok()) << backwards.error().reason;
        EXPECT_EQ(backwards.value(), c.unshuffled);
    }
    EXPECT_GE(longest, 1000u);  // the file's large cases were read
}

// Every case is asked in ascending and then descending position order, on two objects built from
// the same arguments, so an answer that depended on which queries came before it would show up as
// a mismatch.
TEST(vectors, compute_shuffled_index_cases)
{
    const std::vector<cs::test::IndexCase> cases = cs::test::load_index_cases();
    ASSERT_GT(cases.size(), 0u);
    for (const cs::test::IndexCase& c : cases) {
        // Through the caches alone, and switching to the permutation halfway through the queries
        // (for counts whose permutation stays small).
        for (const bool switching : {false, true}) {
            // The limit is 1048576, and a count of exactly that still runs both ways. Larger
            // counts skip only the switching pass, since the cached pass comes first in the loop.
            if (switching && c.index_count > (uint32_t{1} << 20)) {
                continue;
            }
            SCOPED_TRACE(c.name + (switching ? ", switching" : ", cached"));
            ASSERT_GT(c.indices.size(), 0u);
            // Ten indices give a threshold of 6, and a single index gives 1, so the added one
            // keeps the threshold above zero.
            const uint32_t after = switching ? static_cast<uint32_t>(c.indices.size() / 2 + 1)
                                             : cs::ComputeShuffledIndex::k_no_permutation;
            auto forward_order =
                cs::ComputeShuffledIndex::create(c.seed, c.index_count, c.rounds, after);
            // The descending pass gets its own object so that it starts with no earlier queries
            // behind it.
            auto reverse_order =
                cs::ComputeShuffledIndex::create(c.seed, c.index_count, c.rounds, after);
            ASSERT_TRUE(forward_order.ok());
            ASSERT_TRUE(reverse_order.ok());
            for (size_t k = 0; k < c.indices.size(); ++k) {
                EXPECT_EQ(forward_order.value().get(c.indices[k]), c.results[k])
                    << "index " << c.indices[k];
                // The reference the other tests lean on, held to the same vectors.
                EXPECT_EQ(reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                              c.indices[k], c.index_count, c.seed, c.rounds),
                          c.results[k])
                    << "reference, index " << c.indices[k];
            }
            // The test reads k before the decrement, so three indices are visited as 2, 1, 0.
            // Since k is unsigned, a condition of k >= 0 would never end the loop.
            for (size_t k = c.indices.size(); k-- > 0;) {
                EXPECT_EQ(reverse_order.value().get(c.indices[k]), c.results[k])
                    << "index " << c.indices[k];
            }
        }
    }
}

TEST(vectors, official_mappings_per_index_and_as_lists)
{
    const std::vector<cs::test::MappingCase> cases = cs::test::load_official_cases();
    // The count is exact, so adding or removing an official case means changing this number too.
    ASSERT_EQ(cases.size(), 3u);
    for (const cs::test::MappingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.seed.size(), 32u);
        ASSERT_GT(c.count, 0u);
        // The list function is given the rounds as a signed value, while the per-index class and
        // the references take the case's own field.
        const auto rounds = static_cast<int32_t>(c.rounds);

        // One object through the caches alone, one that switches to the permutation halfway.
        auto csi = cs::ComputeShuffledIndex::create(c.seed, c.count, c.rounds,
                                                    cs::ComputeShuffledIndex::k_no_permutation);
        auto switching = cs::ComputeShuffledIndex::create(c.seed, c.count, c.rounds, c.count / 2);
        ASSERT_TRUE(csi.ok());
        ASSERT_TRUE(switching.ok());
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(csi.value().get(i), c.mapping[i]) << "index " << i;
            EXPECT_EQ(switching.value().get(i), c.mapping[i]) << "switching, index " << i;
            EXPECT_EQ(reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                          i, c.count, c.seed, c.rounds),
                      c.mapping[i])
                << "index " << i;
        }

        // With each value equal to its position, an output entry names the input position it came
        // from.
        cs::IndexList identity(c.count);
        std::iota(identity.begin(), identity.end(), 0u);
        // Both whole-list references, held to the same mappings.
        EXPECT_EQ(reference::shuffle_list_per_index(identity, c.seed, c.rounds, false), c.mapping);
        EXPECT_EQ(reference::shuffle_list_by_pairs(identity, c.seed, c.rounds, false), c.mapping);
        // Backwards: out[i] = in[mapping[i]], so the identity becomes the mapping itself.
        auto backwards = cs::inner_shuffle_list(identity, c.seed, rounds, false);
        ASSERT_TRUE(backwards.ok());
        EXPECT_EQ(backwards.value(), c.mapping);
        // Forwards: out[mapping[i]] = in[i].
        auto forwards = cs::inner_shuffle_list(identity, c.seed, rounds, true);
        ASSERT_TRUE(forwards.ok());
        // The forwards list is the inverse of the mapping, so it is checked through the mapping.
        // For a mapping of 2, 0, 1 the backwards list is 2, 0, 1 and the forwards list is 1, 2, 0;
        // entry 2 of the latter holds 0, matching mapping[0] = 2.
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(forwards.value()[c.mapping[i]], i) << "index " << i;
        }
    }
}

}  // namespace
