#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/messages.hpp"
#include "probes/compute_shuffled_index_probe.hpp"
#include "reference/swap_or_not.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "support/test_support.hpp"

namespace {

using Probe = cs::ComputeShuffledIndexProbe;

using cs::ComputeShuffledIndex;

ComputeShuffledIndex make(const std::vector<uint8_t>& seed, uint32_t index_count, uint32_t rounds)
{
    auto created = ComputeShuffledIndex::create(seed, index_count, rounds);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().reason);
    return std::move(created).value();
}

// An object that answers through its caches only, for the tests of the caches themselves.
ComputeShuffledIndex make_cached(const std::vector<uint8_t>& seed,
                                 uint32_t index_count,
                                 uint32_t rounds)
{
    auto created = ComputeShuffledIndex::create(seed, index_count, rounds,
                                                ComputeShuffledIndex::k_no_permutation);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().reason);
    return std::move(created).value();
}

TEST(compute_shuffled_index, create_refuses_bad_seed_and_empty_count_with_rounds)
{
    struct Case
    {
        size_t seed_length;
        uint32_t index_count;
        uint32_t rounds;
        std::optional<std::string_view> error;  // empty: accepted; "" any non-empty reason
    };
    const Case cases[] = {
        {32, 100, 90, std::nullopt},
        {32, 0, 0, std::nullopt},
        {32, 1, 4000000000u, std::nullopt},
        {31, 100, 90, cs::messages::seed_length},
        {33, 100, 90, cs::messages::seed_length},
        {0, 100, 0, cs::messages::seed_length},
        {31, 0, 1, cs::messages::seed_length},  // the seed is checked first
        {32, 0, 1, ""},
        {32, 0, 90, ""},
        {32, 0, UINT32_MAX, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed_length) + " count " +
                     std::to_string(c.index_count) + " rounds " + std::to_string(c.rounds));
        const std::vector<uint8_t> seed(c.seed_length, 1);
        auto created = ComputeShuffledIndex::create(seed, c.index_count, c.rounds);
        if (!c.error) {
            ASSERT_TRUE(created.ok());
            EXPECT_EQ(created.value().index_count(), c.index_count);
            EXPECT_EQ(created.value().rounds(), c.rounds);
            EXPECT_EQ(Probe::cached_pivots(created.value()), 0u);  // no digest at construction
            continue;
        }
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().status, cs::AddonStatus::GenericFailure);
        if (!c.error->empty()) {
            EXPECT_EQ(created.error().reason, *c.error);
        } else {
            EXPECT_FALSE(created.error().reason.empty());
        }
    }
}

TEST(compute_shuffled_index, zero_rounds_returns_argument_and_touches_no_cache)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(20);
    for (uint32_t index_count : {0u, 1u, 100u, UINT32_MAX}) {
        ComputeShuffledIndex csi = make(seed, index_count, 0);
        for (uint32_t index : {0u, 1u, 99u, 100u, 12345u, UINT32_MAX}) {
            EXPECT_EQ(csi.get(index), index);
        }
        EXPECT_EQ(Probe::cached_pivots(csi), 0u);
        EXPECT_EQ(Probe::cached_source_rounds(csi), 0u);
        EXPECT_EQ(Probe::cached_source_digests(csi), 0u);
        EXPECT_EQ(csi.memory_bytes(), 0u);
    }
}

TEST(compute_shuffled_index, agrees_with_reference_below_index_count_including_wrap32)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed());
    // Up to 2^31 nothing wraps; above it (the last two) the sum wraps modulo 2^32 for some
    // indices, and the single conditional subtraction must still give the remainder.
    const uint32_t counts[] = {1,    2,     3,       100,         255,         256,       257,
                               1000, 65536, 1000003, 2147483648u, 3000000000u, UINT32_MAX};
    for (uint32_t index_count : counts) {
        for (uint32_t rounds : {1u, 10u, 90u}) {
            const std::vector<uint8_t> seed = cs::test::seed_bytes(index_count + rounds);
            ComputeShuffledIndex csi = make(seed, index_count, rounds);
            for (uint32_t k = 0; k < 64; ++k) {
                // The top few indices, then random ones.
                const uint32_t index = k < 4 && k < index_count
                                           ? index_count - 1 - k
                                           : static_cast<uint32_t>(rng() % index_count);
                ASSERT_EQ(csi.get(index),
                          reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                              index, index_count, seed, rounds))
                    << "count " << index_count << " rounds " << rounds << " index " << index;
            }
        }
    }
}

TEST(compute_shuffled_index, count_one_maps_zero_to_zero)
{
    for (uint32_t rounds : {1u, 10u, 90u, 300u}) {
        ComputeShuffledIndex csi = make(cs::test::seed_bytes(rounds), 1, rounds);
        EXPECT_EQ(csi.get(0), 0u) << "rounds " << rounds;
    }
}

TEST(compute_shuffled_index, results_below_count_form_a_permutation)
{
    for (uint32_t index_count : {100u, 256u, 513u}) {
        // The second object builds its permutation at the 50th index.
        ComputeShuffledIndex cached = make_cached(cs::test::seed_bytes(7), index_count, 90);
        auto created = ComputeShuffledIndex::create(cs::test::seed_bytes(7), index_count, 90, 50);
        ASSERT_TRUE(created.ok());
        for (ComputeShuffledIndex* object : {&cached, &created.value()}) {
            ComputeShuffledIndex& csi = *object;
            std::set<uint32_t> seen;
            for (uint32_t i = 0; i < index_count; ++i) {
                const uint32_t r = csi.get(i);
                EXPECT_LT(r, index_count);
                seen.insert(r);
            }
            EXPECT_EQ(seen.size(), index_count);
            EXPECT_EQ(Probe::answers_from_permutation(csi), object != &cached);
        }
        for (uint32_t i = 0; i < index_count; ++i) {
            ASSERT_EQ(created.value().get(i), cached.get(i)) << "count " << index_count;
        }
    }
}

// Round r hashes the byte r mod 256, so round 256 repeats round 0's digests; it is still computed
// and cached under its own key.
TEST(compute_shuffled_index, round_256_hashes_round_byte_zero_again)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(256);
    ComputeShuffledIndex csi = make_cached(seed, 1000, 257);
    int moved_by_last_round = 0;
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t expected =
            reference::compute_shuffled_index<reference::Arithmetic::Uint32>(i, 1000, seed, 257);
        ASSERT_EQ(csi.get(i), expected) << "index " << i;
        moved_by_last_round +=
            expected !=
            reference::compute_shuffled_index<reference::Arithmetic::Uint32>(i, 1000, seed, 256);
    }
    EXPECT_GT(moved_by_last_round, 0);  // round 256 is not a no-op here
    EXPECT_EQ(Probe::cached_pivots(csi), 257u);
    EXPECT_EQ(Probe::cached_source_rounds(csi), 257u);
}

// Rounds from k_max_cached_rounds on are computed without the cache. That depth is a multiple of
// 256, so rounds K .. K + j - 1 hash the round bytes of rounds 0 .. j - 1 again: an object with
// K + j rounds answers as one of K rounds followed by one of j.
TEST(compute_shuffled_index, rounds_beyond_the_cache_depth_are_computed_without_caching)
{
    constexpr uint32_t depth = ComputeShuffledIndex::k_max_cached_rounds;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(77);
    for (uint32_t extra : {1u, 300u}) {
        SCOPED_TRACE("rounds " + std::to_string(depth + extra));
        ComputeShuffledIndex deep = make(seed, 1000, depth + extra);
        ComputeShuffledIndex first = make(seed, 1000, depth);
        ComputeShuffledIndex rest = make(seed, 1000, extra);
        for (uint32_t i : {0u, 1u, 500u, 999u, 1000u, UINT32_MAX}) {
            const uint32_t expected = rest.get(first.get(i));
            EXPECT_EQ(deep.get(i), expected) << "index " << i;
            EXPECT_EQ(deep.get(i), expected) << "index " << i << ", asked again";
        }
        // the caches hold the first `depth` rounds, exactly as an object of `depth` rounds would
        EXPECT_EQ(Probe::cached_pivots(deep), depth);
        EXPECT_EQ(Probe::cached_source_rounds(deep), depth);
        EXPECT_EQ(Probe::cached_source_digests(deep), Probe::cached_source_digests(first));
        EXPECT_EQ(deep.memory_bytes(), first.memory_bytes());
    }
    ComputeShuffledIndex deep = make(seed, 1000, depth + 3);
    EXPECT_EQ(deep.get(5), reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                               5, 1000, seed, depth + 3));
}

TEST(compute_shuffled_index, indices_at_or_above_count_stay_or_fall_below_count)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed() + 2);
    for (uint32_t index_count : {1u, 2u, 3u, 257u, 100000u}) {
        const std::vector<uint8_t> seed = cs::test::seed_bytes(index_count * 3);
        ComputeShuffledIndex csi = make(seed, index_count, 90);
        int fell = 0;
        for (int k = 0; k < 300; ++k) {
            uint32_t index = UINT32_MAX;
            if (k == 1) {
                index = index_count;
            } else if (k > 1) {
                index = index_count + static_cast<uint32_t>(rng() % (UINT32_MAX - index_count));
            }
            const uint32_t result = csi.get(index);
            ASSERT_TRUE(result == index || result < index_count)
                << "count " << index_count << " index " << index << " result " << result;
            fell += result != index ? 1 : 0;
            ASSERT_EQ(result, reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                                  index, index_count, seed, 90));
            // Answers do not depend on the cache.
            ComputeShuffledIndex fresh = make(seed, index_count, 90);
            ASSERT_EQ(fresh.get(index), result);
        }
        EXPECT_GT(fell, 0) << "count " << index_count;
    }
}

TEST(compute_shuffled_index, first_get_caches_every_round_later_gets_add_digests_only)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(30);
    for (uint32_t rounds : {1u, 10u, 90u, 300u}) {
        ComputeShuffledIndex csi = make_cached(seed, 100000, rounds);
        (void)csi.get(0);
        EXPECT_EQ(Probe::cached_pivots(csi), rounds);
        EXPECT_EQ(Probe::cached_source_rounds(csi), rounds);
        EXPECT_EQ(Probe::cached_source_digests(csi), rounds);  // one window per round
        const size_t after_first = csi.memory_bytes();
        EXPECT_GE(after_first, size_t{rounds} * (32 + 4));

        (void)csi.get(0);  // the same query: nothing new
        EXPECT_EQ(Probe::cached_source_digests(csi), rounds);
        EXPECT_EQ(csi.memory_bytes(), after_first);

        for (uint32_t i = 1; i < 5000; i += 37) {
            (void)csi.get(i);
        }
        (void)csi.get(UINT32_MAX);  // windows past the list's end
        EXPECT_EQ(Probe::cached_pivots(csi), rounds);
        EXPECT_EQ(Probe::cached_source_rounds(csi), rounds);
        EXPECT_GT(Probe::cached_source_digests(csi), size_t{rounds});
        EXPECT_GE(csi.memory_bytes(), Probe::cached_source_digests(csi) * 32 + rounds * 4);
        EXPECT_GT(csi.memory_bytes(), after_first);
    }
}

TEST(compute_shuffled_index, source_digests_below_count_are_bounded_by_windows)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(31);
    // 1000 indices span 4 windows, so no round can hold more than 4 digests for them.
    ComputeShuffledIndex csi = make_cached(seed, 1000, 90);
    for (uint32_t i = 0; i < 1000; ++i) {
        (void)csi.get(i);
    }
    EXPECT_LE(Probe::cached_source_digests(csi), 90u * 4u);
    EXPECT_GT(Probe::cached_source_digests(csi), 90u);
}

// A round keeps its first windows inline and in a map, then moves to its table once it holds a
// quarter of the windows below the count; windows past the count stay in the map. Through every
// step the answers stay right, no digest is lost (asking everything again computes nothing) and
// the memory reported never shrinks.
TEST(compute_shuffled_index, rounds_move_to_their_table_without_losing_digests)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed() + 3);
    const uint32_t index_count = 256 * 64 + 100;  // 65 windows; the table takes over at 16
    const std::vector<uint8_t> seed = cs::test::seed_bytes(50);
    ComputeShuffledIndex csi = make_cached(seed, index_count, 20);

    std::vector<uint32_t> queries;
    std::vector<std::pair<uint32_t, uint32_t>> windows;
    std::set<std::pair<uint32_t, uint32_t>> distinct;
    size_t memory = 0;
    for (int k = 0; k < 3000; ++k) {
        // Mostly indices below the count, some above it (their windows lie past the table).
        const uint32_t index = k % 10 == 3 ? index_count + static_cast<uint32_t>(rng() % 100000)
                                           : static_cast<uint32_t>(rng() % index_count);
        windows.clear();
        ASSERT_EQ(csi.get(index), reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                                      index, index_count, seed, 20, &windows))
            << "query " << k << " index " << index;
        distinct.insert(windows.begin(), windows.end());
        // Exactly one digest per distinct (round, window) ever needed.
        ASSERT_EQ(Probe::cached_source_digests(csi), distinct.size()) << "query " << k;
        ASSERT_GE(csi.memory_bytes(), memory) << "query " << k;
        memory = csi.memory_bytes();
        queries.push_back(index);
    }
    // Every round reached far more than 16 windows, so all moved to their tables.
    EXPECT_GT(Probe::cached_source_digests(csi), 20u * 16u);
    EXPECT_GE(csi.memory_bytes(), 20u * 65u * 32u);

    const size_t digests = Probe::cached_source_digests(csi);
    ComputeShuffledIndex copy = csi;
    for (uint32_t index : queries) {
        ASSERT_EQ(copy.get(index), csi.get(index));
    }
    EXPECT_EQ(Probe::cached_source_digests(csi), digests);
    EXPECT_EQ(Probe::cached_source_digests(copy), digests);
    EXPECT_EQ(csi.memory_bytes(), memory);
}

void expect_answers_independent_of_caches(uint32_t after)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(40);
    const uint32_t index_count = 5000;
    const auto create = [&] {
        return after == 0 ? make(seed, index_count, 90)
                          : ComputeShuffledIndex::create(seed, index_count, 90, after).value();
    };
    ComputeShuffledIndex warm = create();
    ComputeShuffledIndex other = create();
    std::vector<uint32_t> first_answers(index_count);
    for (uint32_t i = 0; i < index_count; ++i) {
        first_answers[i] = warm.get(i);
    }
    // Filling one object leaves the other untouched.
    EXPECT_EQ(Probe::cached_pivots(other), 0u);
    EXPECT_EQ(Probe::cached_source_digests(other), 0u);
    EXPECT_EQ(other.memory_bytes(), 0u);

    // Queried again in reverse, on the warm object and on fresh ones, one query each.
    for (uint32_t i = index_count; i-- > 0;) {
        ASSERT_EQ(warm.get(i), first_answers[i]);
        if (i % 97 == 0) {
            ComputeShuffledIndex fresh = make(seed, index_count, 90);
            ASSERT_EQ(fresh.get(i), first_answers[i]);
        }
    }
    // A copy answers the same and grows apart from its original.
    ComputeShuffledIndex copy = other;
    EXPECT_EQ(copy.get(17), first_answers[17]);
    EXPECT_EQ(Probe::cached_pivots(other), 0u);
    ComputeShuffledIndex copy_of_warm = warm;
    EXPECT_EQ(Probe::cached_source_digests(copy_of_warm), Probe::cached_source_digests(warm));
    EXPECT_GE(copy_of_warm.memory_bytes(), Probe::cached_source_digests(copy_of_warm) * 32);
    for (uint32_t i = 0; i < index_count; i += 501) {
        EXPECT_EQ(copy_of_warm.get(i), first_answers[i]);
    }
    EXPECT_EQ(Probe::answers_from_permutation(warm),
              after != ComputeShuffledIndex::k_no_permutation);
    EXPECT_EQ(Probe::answers_from_permutation(copy_of_warm), Probe::answers_from_permutation(warm));
}

TEST(compute_shuffled_index, answers_do_not_depend_on_cache_contents_or_other_objects)
{
    // Through the caches alone, and with the default switch to the permutation.
    for (const uint32_t after : {ComputeShuffledIndex::k_no_permutation, 0u}) {
        SCOPED_TRACE("permutation after " + std::to_string(after));
        expect_answers_independent_of_caches(after);
    }
}

// The queries of a test of the switch: every index below the count once in a random order, with
// each fourth one asked twice and each third one followed by an index at or above the count.
struct Query
{
    uint32_t index;
    bool counts;  // a new index below the count
};

std::vector<Query> switch_queries(uint32_t index_count, std::mt19937_64& rng)
{
    std::vector<uint32_t> order(index_count);
    for (uint32_t i = 0; i < index_count; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Query> queries;
    for (size_t k = 0; k < order.size(); ++k) {
        queries.push_back({order[k], true});
        if (k % 4 == 0) {
            queries.push_back({order[k], false});
        }
        if (k % 3 == 0) {
            const uint32_t above = index_count + static_cast<uint32_t>(rng() % 5000);
            queries.push_back({k % 2 == 0 ? above : UINT32_MAX - static_cast<uint32_t>(k), false});
        }
    }
    return queries;
}

// The permutation is built in the get of the `after`-th distinct index below the count: repeated
// indices and indices at or above the count are not counted. Every answer equals the reference
// before, at and after the switch; the caches are released then, and memory_bytes() falls to the
// permutation's 4 bytes an index; indices at or above the count go on through caches that start
// again from empty.
TEST(compute_shuffled_index, permutation_replaces_the_caches_after_enough_distinct_indices)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed() + 5);
    struct Case
    {
        uint32_t index_count;
        uint32_t rounds;
        uint32_t after;
    };
    const Case cases[] = {
        {1000, 90, 40}, {257, 1, 3},      {513, 255, 100}, {2, 10, 1},
        {3, 90, 0},     {1000, 10, 1000}, {3000, 90, 0},  // 0: at the first get
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.index_count) + " rounds " +
                     std::to_string(c.rounds) + " after " + std::to_string(c.after));
        const std::vector<uint8_t> seed = cs::test::seed_bytes(c.index_count + c.rounds);
        ComputeShuffledIndex csi =
            ComputeShuffledIndex::create(seed, c.index_count, c.rounds, c.after).value();
        const uint32_t switch_at = std::max(c.after, 1u);
        uint32_t distinct = 0;
        size_t memory_before = 0;
        for (const Query& q : switch_queries(c.index_count, rng)) {
            distinct += q.counts ? 1 : 0;
            const bool was_switched = Probe::answers_from_permutation(csi);
            const size_t memory = csi.memory_bytes();
            ASSERT_EQ(csi.get(q.index),
                      reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                          q.index, c.index_count, seed, c.rounds))
                << "index " << q.index << " after " << distinct << " distinct";
            ASSERT_EQ(Probe::answers_from_permutation(csi), distinct >= switch_at)
                << "index " << q.index << " after " << distinct << " distinct";
            if (!Probe::answers_from_permutation(csi)) {
                ASSERT_EQ(Probe::distinct_queries(csi), distinct);
            }
            if (!was_switched && Probe::answers_from_permutation(csi)) {
                // The switching get: the caches and the bitmap make way for the permutation.
                memory_before = memory;
                EXPECT_EQ(csi.memory_bytes(), size_t{c.index_count} * 4);
                EXPECT_EQ(Probe::cached_pivots(csi), 0u);
                EXPECT_EQ(Probe::cached_source_digests(csi), 0u);
                EXPECT_EQ(Probe::distinct_queries(csi), 0u);
            }
        }
        ASSERT_TRUE(Probe::answers_from_permutation(csi));
        if (c.after > 8) {
            EXPECT_GT(memory_before, size_t{c.index_count} * 4) << "the caches weighed more";
        }
        // Indices at or above the count went on through the caches.
        EXPECT_EQ(Probe::cached_pivots(csi), c.rounds);
        EXPECT_GT(csi.memory_bytes(), size_t{c.index_count} * 4);

        // A copy answers from its own permutation.
        ComputeShuffledIndex copy = csi;
        EXPECT_TRUE(Probe::answers_from_permutation(copy));
        EXPECT_EQ(copy.memory_bytes(), csi.memory_bytes());
        for (uint32_t i = 0; i < c.index_count; i += 1 + c.index_count / 50) {
            EXPECT_EQ(copy.get(i), csi.get(i));
        }
    }
}

// One index asked again and again never builds the permutation, nor does a copy of an object
// that has not reached its switch point inherit more than its count.
TEST(compute_shuffled_index, repeated_indices_do_not_build_the_permutation)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(61);
    ComputeShuffledIndex csi = ComputeShuffledIndex::create(seed, 5000, 90, 3).value();
    for (int k = 0; k < 100; ++k) {
        (void)csi.get(17);
    }
    EXPECT_FALSE(Probe::answers_from_permutation(csi));
    EXPECT_EQ(Probe::distinct_queries(csi), 1u);
    for (int k = 0; k < 100; ++k) {
        (void)csi.get(k % 2 == 0 ? 17 : 4000);
    }
    EXPECT_FALSE(Probe::answers_from_permutation(csi));
    EXPECT_EQ(Probe::distinct_queries(csi), 2u);
    ComputeShuffledIndex copy = csi;
    EXPECT_EQ(copy.get(4000), csi.get(4000));
    EXPECT_FALSE(Probe::answers_from_permutation(copy));
    EXPECT_EQ(copy.get(1), csi.get(1));  // the third distinct index, on each object
    EXPECT_TRUE(Probe::answers_from_permutation(copy));
    EXPECT_TRUE(Probe::answers_from_permutation(csi));
}

// Where the whole-list shuffle's arithmetic is not get's, or it does not apply, no permutation is
// built however many indices are asked for, and nothing is counted.
TEST(compute_shuffled_index, no_permutation_outside_its_range)
{
    struct Case
    {
        uint32_t index_count;
        uint32_t rounds;
    };
    const Case cases[] = {
        {1, 90},         {1000, 0}, {1000, 256}, {1000, 300}, {(uint32_t{1} << 31) + 1, 10},
        {UINT32_MAX, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.index_count) + " rounds " +
                     std::to_string(c.rounds));
        const std::vector<uint8_t> seed = cs::test::seed_bytes(c.rounds + 3);
        ComputeShuffledIndex csi =
            ComputeShuffledIndex::create(seed, c.index_count, c.rounds, 1).value();
        for (uint32_t i = 0; i < 40 && i < c.index_count; ++i) {
            const uint32_t index = c.index_count - 1 - i;
            ASSERT_EQ(csi.get(index),
                      reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                          index, c.index_count, seed, c.rounds));
        }
        EXPECT_FALSE(Probe::answers_from_permutation(csi));
        EXPECT_EQ(Probe::distinct_queries(csi), 0u);
    }
}

}  // namespace
