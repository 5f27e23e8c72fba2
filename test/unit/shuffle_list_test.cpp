/*
 * Tests the whole-list shuffle against two independent answers: a plain reference walk, and the
 * single-index shuffle asked for one position at a time. Both directions are run, and one must
 * undo the other. Argument checks are tested for their order as well as their outcome, through the
 * copying function, the in-place one and the stand-alone check. The last part repeats the
 * reference comparison with each listed SHA-256 and swap-pass implementation forced in turn,
 * skipping those that cannot run on the machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "reference/swap_or_not.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/index_buffer.hpp"
#include "shuffle/shuffle_list.hpp"
#include "shuffle/swap_pass.hpp"
#include "support/test_support.hpp"

namespace {

using cs::IndexList;

// Unwraps the result for tests that expect success. A refusal is recorded as a failure without
// stopping the test, and the empty list returned then fails the caller's comparison too, unless
// the caller expected an empty list.
IndexList shuffled(const IndexList& list,
                   const std::vector<uint8_t>& seed,
                   int32_t rounds,
                   bool forwards)
{
    auto result = cs::inner_shuffle_list(list, seed, rounds, forwards);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().reason);
    // Moving the result first lets value() hand over the list instead of copying it, which matters
    // for the larger sizes below.
    return result.ok() ? std::move(result).value() : IndexList{};
}

TEST(inner_shuffle_list, checks_in_order)
{
    struct Case
    {
        size_t length;
        size_t seed_length;
        int32_t rounds;
        std::string_view error;  // empty: returned unchanged
    };
    // Rows that break several rules at once show which check wins: length 2 with a 31-byte seed
    // and 300 rounds must name the seed, and length 1 with the same kind of seed must succeed.
    const Case cases[] = {
        // rounds 0 decides before anything else
        {5, 31, 0, {}},
        {5, 0, 0, {}},
        {300, 33, 0, {}},
        // then fewer than 2 elements, whatever the seed and rounds
        {0, 32, 90, {}},
        {0, 31, 1000, {}},
        {0, 0, -1, {}},
        {1, 32, 90, {}},
        {1, 31, 1000, {}},
        {1, 32, -1, {}},
        {1, 5, INT32_MIN, {}},
        // then the seed, before the rounds
        {2, 31, 90, cs::messages::seed_length},
        {2, 33, 90, cs::messages::seed_length},
        {2, 0, 1, cs::messages::seed_length},
        {2, 31, 300, cs::messages::seed_length},
        {1000, 64, -1, cs::messages::seed_length},
        // then the rounds
        {2, 32, 256, cs::messages::rounds_range},
        {2, 32, -1, cs::messages::rounds_range},
        {1000, 32, 1000, cs::messages::rounds_range},
        {2, 32, INT32_MAX, cs::messages::rounds_range},
        {2, 32, INT32_MIN, cs::messages::rounds_range},
    };
    for (const Case& c : cases) {
        for (bool forwards : {false, true}) {
            SCOPED_TRACE("length " + std::to_string(c.length) + " seed " +
                         std::to_string(c.seed_length) + " rounds " + std::to_string(c.rounds) +
                         (forwards ? " forwards" : " backwards"));
            const IndexList input = cs::test::distinct_values(c.length);
            const std::vector<uint8_t> seed(c.seed_length, 0x5a);
            auto result = cs::inner_shuffle_list(input, seed, c.rounds, forwards);
            // The in-place core decides alike and, on an error, leaves the list as it was.
            IndexList in_place = input;
            const auto in_place_error = cs::shuffle_in_place(in_place, seed, c.rounds, forwards);
            // Holds for accepted rows too, because each of them has either 0 rounds or fewer than
            // two elements and so leaves nothing to move.
            EXPECT_EQ(in_place, input);
            // So does the check that callers run before they reserve the list.
            const auto refusal = cs::shuffle_arguments_error(c.length, seed, c.rounds);
            EXPECT_EQ(refusal.has_value(), !c.error.empty());
            // The expectation above does not stop the test on a mismatch, so both sides are tested
            // again before the optional is dereferenced.
            if (refusal.has_value() && !c.error.empty()) {
                EXPECT_EQ(refusal->status, cs::AddonStatus::GenericFailure);
                EXPECT_EQ(refusal->reason, c.error);
            }
            if (c.error.empty()) {
                // Fatal, unlike most checks here, because the next line reads the value, which
                // exists only on success.
                ASSERT_TRUE(result.ok()) << result.error().reason;
                EXPECT_EQ(result.value(), input);
                EXPECT_FALSE(in_place_error.has_value());
            } else {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error().status, cs::AddonStatus::GenericFailure);
                EXPECT_EQ(result.error().reason, c.error);
                ASSERT_TRUE(in_place_error.has_value());
                EXPECT_EQ(in_place_error->reason, c.error);
            }
        }
    }
}

// Lengths beyond 2^32 - 1 cannot be allocated in a test, but the check before the reservation
// sees only the length. Where size_t is 32 bits wide (WebAssembly), no list is that long and only
// the lengths that fit are tried.
TEST(shuffle_arguments_error, refuses_lengths_beyond_u32_first)
{
    struct Case
    {
        uint64_t length;
        size_t seed_length;
        int32_t rounds;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {uint64_t{UINT32_MAX} + 1, 31, 300, cs::messages::active_indices_u32},
        {uint64_t{1} << 40, 32, 90, cs::messages::active_indices_u32},
        {uint64_t{UINT32_MAX}, 31, 90, cs::messages::seed_length},
        {uint64_t{UINT32_MAX}, 32, 256, cs::messages::rounds_range},
        {uint64_t{UINT32_MAX}, 32, 90, {}},
        {uint64_t{1} << 40, 31, 0, {}},  // rounds 0 still decides first
    };
    for (const Case& c : cases) {
        const auto length = static_cast<size_t>(c.length);
        // Detects a length that size_t cannot hold: with 32 bits, 2^40 is cut to 0, differs from
        // the original and is skipped.
        if (length != c.length) {
            continue;
        }
        SCOPED_TRACE("length " + std::to_string(c.length));
        const std::vector<uint8_t> seed(c.seed_length, 0x5a);
        const auto refusal = cs::shuffle_arguments_error(length, seed, c.rounds);
        // Fatal because the refusal is dereferenced below whenever an error is expected.
        ASSERT_EQ(refusal.has_value(), !c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(refusal->status, cs::AddonStatus::GenericFailure);
            EXPECT_EQ(refusal->reason, c.error);
        }
    }
}

TEST(inner_shuffle_list, rounds_255_applies_rounds_0_to_254)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(255);
    const IndexList input = cs::test::distinct_values(700);
    for (bool forwards : {false, true}) {
        // 255 is the largest round count accepted, since 256 is refused in the table above. The
        // round number fills one byte of the hash input, so the last round used here is 254.
        EXPECT_EQ(shuffled(input, seed, 255, forwards),
                  reference::shuffle_list_by_pairs(input, seed, 255, forwards));
    }
}

// Window edges, pivots near both ends, sizes far from powers of two: every size and round count
// against the plain transcription of the walk, both directions.
TEST(inner_shuffle_list, matches_reference_walk)
{
    // Positions are decided in windows of 256, so 255, 256 and 257, and likewise 511 to 513 and
    // 767 to 769, put the end of the list just before, on and just after a window edge.
    const size_t sizes[] = {2,   3,   4,   5,   7,    8,    9,    15,    16,    17,    31,  32,
                            33,  63,  64,  65,  127,  128,  129,  255,   256,   257,   511, 512,
                            513, 767, 768, 769, 1000, 4095, 4097, 65536, 65537, 100003};
    for (size_t n : sizes) {
        for (uint32_t rounds : {1u, 2u, 10u, 90u}) {
            // Each pair of size and round count gets its own tag, for example 2010 for 2 elements
            // and 10 rounds, since the round counts stay below 1000.
            const std::vector<uint8_t> seed = cs::test::seed_bytes(n * 1000 + rounds);
            const IndexList input = cs::test::distinct_values(n);
            for (bool forwards : {false, true}) {
                // Fatal, so the first mismatch ends the test instead of printing long lists for
                // each later size.
                ASSERT_EQ(shuffled(input, seed, static_cast<int32_t>(rounds), forwards),
                          reference::shuffle_list_by_pairs(input, seed, rounds, forwards))
                    << "n " << n << " rounds " << rounds << (forwards ? " forwards" : "");
            }
        }
    }
}

// For every length up to 600 and a few seeds and round counts: backwards, out[i] is
// in[compute_shuffled_index(i)]; forwards is its inverse; both are permutations of the input.
TEST(inner_shuffle_list, exhaustive_small_lists_agree_with_single_index_shuffle)
{
    for (uint64_t seed_tag : {11u, 12u, 13u}) {
        const std::vector<uint8_t> seed = cs::test::seed_bytes(seed_tag);
        for (uint32_t rounds : {1u, 10u, 90u, 255u}) {
            for (uint32_t n = 0; n <= 600; ++n) {
                const IndexList input = cs::test::distinct_values(n);
                const IndexList backwards =
                    shuffled(input, seed, static_cast<int32_t>(rounds), false);
                const IndexList forwards =
                    shuffled(input, seed, static_cast<int32_t>(rounds), true);
                ASSERT_EQ(backwards.size(), n);
                ASSERT_EQ(forwards.size(), n);
                // An empty list has no index to ask for, so its two size checks are all it gets.
                if (n == 0) {
                    continue;
                }
                // The single-index answers through the caches alone; and from an object that
                // builds its permutation halfway through, which must give the same.
                auto csi = cs::ComputeShuffledIndex::create(
                    seed, n, rounds, cs::ComputeShuffledIndex::k_no_permutation);
                // The last argument is the point at which the permutation gets built. With n / 2
                // the loop below crosses it midway, so answers from before and after the switch
                // are both compared.
                auto switching = cs::ComputeShuffledIndex::create(seed, n, rounds, n / 2);
                ASSERT_TRUE(csi.ok());
                ASSERT_TRUE(switching.ok());
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t target = csi.value().get(i);
                    ASSERT_EQ(switching.value().get(i), target)
                        << "seed " << seed_tag << " rounds " << rounds << " n " << n << " i " << i;
                    // Must come before the next checks, which use target as an index into the
                    // lists.
                    ASSERT_LT(target, n);
                    // The two directions move values opposite ways between the same pair of
                    // places: if index 0 maps to 3, backwards[0] is input[3] and forwards[3] is
                    // input[0].
                    ASSERT_EQ(backwards[i], input[target])
                        << "seed " << seed_tag << " rounds " << rounds << " n " << n << " i " << i;
                    ASSERT_EQ(forwards[target], input[i])
                        << "seed " << seed_tag << " rounds " << rounds << " n " << n << " i " << i;
                }
                IndexList sorted_backwards = backwards;
                IndexList sorted_forwards = forwards;
                std::sort(sorted_backwards.begin(), sorted_backwards.end());
                std::sort(sorted_forwards.begin(), sorted_forwards.end());
                // Comparing with the unsorted input works only because distinct_values gives its
                // values in ascending order. Keep that if the helper changes, or sort the input
                // here as well.
                ASSERT_EQ(sorted_backwards, input);
                ASSERT_EQ(sorted_forwards, input);
            }
        }
    }
}

TEST(inner_shuffle_list, forwards_then_backwards_restores_the_list)
{
    for (size_t n : {2u, 3u, 255u, 256u, 257u, 511u, 512u, 513u, 100000u}) {
        const std::vector<uint8_t> seed = cs::test::seed_bytes(n);
        const IndexList input = cs::test::distinct_values(n);
        for (bool first : {true, false}) {
            const IndexList once = shuffled(input, seed, 90, first);
            // Very short lists may come back unchanged by chance, as two elements have only two
            // orders, so a visible change is demanded only from 255 elements up.
            if (n >= 255) {
                EXPECT_NE(once, input) << "n " << n;
            }
            // The second call must use the same seed and round count with the direction flipped;
            // with any of these different the rounds would not cancel.
            EXPECT_EQ(shuffled(once, seed, 90, !first), input) << "n " << n;
        }
    }
}

TEST(inner_shuffle_list, duplicates_are_permuted_like_any_value)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(99);
    IndexList input(1000);
    for (size_t i = 0; i < input.size(); ++i) {
        // Every third element is 7 and the rest run from 0 to 4: index 3 gives 7, index 4 gives 4
        // and index 5 gives 0.
        input[i] = static_cast<uint32_t>(i % 3 == 0 ? 7 : i % 5);  // many repeats
    }
    // The largest and smallest 32-bit values are placed in the list to show that no value is
    // treated as a marker.
    input[10] = UINT32_MAX;
    input[999] = 0;
    const IndexList backwards = shuffled(input, seed, 90, false);
    auto csi = cs::ComputeShuffledIndex::create(seed, 1000, 90);
    ASSERT_TRUE(csi.ok());
    for (uint32_t i = 0; i < 1000; ++i) {
        // Repeats make many positions look alike, so the check goes through the index mapping
        // rather than through sorted contents, which would match after any permutation.
        ASSERT_EQ(backwards[i], input[csi.value().get(i)]) << "i " << i;
    }
    EXPECT_EQ(shuffled(backwards, seed, 90, true), input);
}

// shuffle_in_place over IndexBuffer storage, the scratch of whole-list selection, gives the owned
// list's shuffle: below and at the size from which the storage is mapped in huge pages (2 MB,
// 2^19 indices), and at lengths whose end falls inside a huge page.
TEST(shuffle_in_place, index_buffer_storage_gives_the_owned_list_shuffle)
{
    constexpr size_t k_huge_page_indices = size_t{1} << 19;
    // With four bytes an index, the last size ends 28 bytes past the third 2 MB boundary; the
    // first three lie one below, at and one above the mapping threshold.
    for (size_t n : {k_huge_page_indices - 1, k_huge_page_indices, k_huge_page_indices + 1,
                     3 * k_huge_page_indices + 7}) {
        const std::vector<uint8_t> seed = cs::test::seed_bytes(n);
        const IndexList input = cs::test::distinct_values(n);
        const IndexList expected = shuffled(input, seed, 10, false);
        cs::IndexBuffer buffer(n);
        ASSERT_EQ(buffer.size(), n);
        // The buffer is filled through its span before the shuffle, which then works on that same
        // storage, so the result is read back from the buffer.
        std::copy(input.begin(), input.end(), buffer.span().begin());
        ASSERT_FALSE(cs::shuffle_in_place(buffer.span(), seed, 10, false).has_value());
        // Giving both end iterators makes std::equal compare the lengths as well as the values.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.span().begin(),
                               buffer.span().end()))
            << "n " << n;
    }
}

// Runs shuffles of a few sizes, both directions, and compares them with the reference walk.
void expect_reference_shuffles(const std::vector<size_t>& sizes)
{
    for (size_t n : sizes) {
        const std::vector<uint8_t> seed = cs::test::seed_bytes(n + 5);
        const IndexList input = cs::test::distinct_values(n);
        for (bool forwards : {false, true}) {
            // Not fatal, so one failing size or direction still lets the others run and the report
            // shows which of them break.
            EXPECT_EQ(shuffled(input, seed, 90, forwards),
                      reference::shuffle_list_by_pairs(input, seed, 90, forwards))
                << "n " << n << (forwards ? " forwards" : " backwards");
        }
    }
}

// Kept few because the whole set is repeated for each implementation. It goes from 2, the shortest
// list that is shuffled at all, through one past a window at 257 to one past 2^16.
const std::vector<size_t> k_forced_sizes = {2, 17, 33, 257, 1000, 65537};

// The whole shuffle with each SHA-256 implementation, and with each swap pass, forced.
class inner_shuffle_list_with_sha256
    : public testing::TestWithParam<const cs::sha256::Implementation*>
{};

TEST_P(inner_shuffle_list_with_sha256, gives_the_reference_shuffle)
{
    const cs::sha256::Implementation* impl = GetParam();
    // Implementations that need an absent CPU feature are reported as skipped, not passed. The
    // check must come before forcing, or the shuffles would run code this machine cannot execute.
    if (!impl->runs_here()) {
        GTEST_SKIP() << cs::test::unavailable(impl->name);
    }
    // The guard needs a name so that it lives to the end of the test; an unnamed temporary would
    // be destroyed before the shuffles start.
    const cs::test::ScopedSha256 forced(*impl);
    expect_reference_shuffles(k_forced_sizes);
}

// Makes one test for each entry of the implementation list, so a newly listed implementation is
// covered without an edit here.
INSTANTIATE_TEST_SUITE_P(all,
                         inner_shuffle_list_with_sha256,
                         testing::ValuesIn(cs::test::all_of(cs::sha256::implementations())),
                         cs::test::NameOfParam{});

// A fixture of its own is needed because TestWithParam fixes one parameter type, and swap passes
// are described by a different struct than hash implementations.
class inner_shuffle_list_with_swap_pass
    : public testing::TestWithParam<const cs::swap_pass::Implementation*>
{};

TEST_P(inner_shuffle_list_with_swap_pass, gives_the_reference_shuffle)
{
    const cs::swap_pass::Implementation* impl = GetParam();
    if (!impl->runs_here()) {
        GTEST_SKIP() << cs::test::unavailable(impl->name);
    }
    // Only the swap pass is forced here, so a failure in this suite but not in the SHA-256 one
    // points to the pass itself.
    const cs::test::ScopedSwapPass forced(*impl);
    expect_reference_shuffles(k_forced_sizes);
}

INSTANTIATE_TEST_SUITE_P(all,
                         inner_shuffle_list_with_swap_pass,
                         testing::ValuesIn(cs::test::all_of(cs::swap_pass::implementations())),
                         cs::test::NameOfParam{});

}  // namespace
