// ShuffledIndexBatch against the plain compute_shuffled_index transcription, under every SHA-256
// implementation, for batch sizes around the fast paths' groups of streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference/swap_or_not.hpp"
#include "shuffle/shuffled_index_batch.hpp"
#include "support/test_support.hpp"

namespace {

using cs::ShuffledIndexBatch;

// Runs every test once per SHA-256 implementation. The parameter is a borrowed pointer, so the
// implementation must outlive the test; the test bodies hand it to a ScopedSha256 themselves.
class ShuffledIndexBatchWith : public ::testing::TestWithParam<const cs::sha256::Implementation*>
{
  protected:
    void SetUp() override
    {
        impl_ = GetParam();
        // A skip raised in SetUp keeps the test body from running, so an implementation that
        // cannot run here is reported as skipped and not as failed.
        if (!impl_->runs_here()) {
            GTEST_SKIP() << cs::test::unavailable(impl_->name);
        }
    }

    const cs::sha256::Implementation* impl_ = nullptr;
};

// Indices for one case: the top few, repeats side by side and apart, then random ones.
std::vector<uint32_t> indices_for(uint32_t index_count, std::mt19937_64& rng)
{
    std::vector<uint32_t> indices;
    // A count of 5 gives 4, 3, 2 and a count of 2 gives 1, 0. The second condition stops the loop
    // before index_count - 1 - k would wrap below zero.
    for (uint32_t k = 0; k < 3 && k < index_count; ++k) {
        indices.push_back(index_count - 1 - k);
    }
    indices.push_back(0);
    indices.push_back(0);
    indices.push_back(index_count - 1);
    // Filling up to twice k_max_lanes makes even the largest lane size take more than one batch.
    // The remainder keeps indices below index_count, which must not be zero.
    while (indices.size() < 2 * ShuffledIndexBatch::k_max_lanes) {
        indices.push_back(static_cast<uint32_t>(rng() % index_count));
    }
    return indices;
}

TEST_P(ShuffledIndexBatchWith, agrees_with_reference_for_every_batch_size)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed());
    const cs::test::ScopedSha256 scoped(*impl_);
    // Above 2^31 (the last three) the flip sum wraps modulo 2^32 for some indices. Rounds 257 and
    // 300 hash round bytes 0 and 1 ... again, with the pivots of rounds 0, 1, ...
    const uint32_t counts[] = {1,    2,       3,           255,         256,       257,
                               4099, 1000003, 2147483648u, 3000000000u, UINT32_MAX};
    for (uint32_t index_count : counts) {
        for (uint32_t rounds : {0u, 1u, 10u, 90u, 257u, 300u}) {
            SCOPED_TRACE("count " + std::to_string(index_count) + " rounds " +
                         std::to_string(rounds));
            const std::vector<uint8_t> seed = cs::test::seed_bytes(index_count ^ rounds);
            const std::vector<uint32_t> indices = indices_for(index_count, rng);
            std::vector<uint32_t> expected;
            // Computed once per case and compared with every lane size, so a result that depends
            // on how the indices are grouped shows up.
            for (uint32_t index : indices) {
                expected.push_back(reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                    index, index_count, seed, rounds));
            }
            const ShuffledIndexBatch batch(seed.data(), index_count, rounds);
            for (size_t lanes : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{17},
                                 ShuffledIndexBatch::k_max_lanes}) {
                // The filler exposes a slot that get() leaves unwritten: it is above every count
                // in the list but UINT32_MAX, so elsewhere it cannot be a correct result.
                std::vector<uint32_t> got(indices.size(), 0xdeadbeef);
                for (size_t first = 0; first < indices.size(); first += lanes) {
                    // The last batch may be shorter: 32 indices in steps of 5 would end with a
                    // batch of 2.
                    const size_t count = std::min(lanes, indices.size() - first);
                    batch.get(indices.data() + first, count, got.data() + first);
                }
                ASSERT_EQ(got, expected) << impl_->name << " lanes " << lanes;
            }
            // In place, as the selection walk calls it.
            std::vector<uint32_t> in_place(indices.begin(),
                                           indices.begin() + ShuffledIndexBatch::k_max_lanes);
            // Input and output are the same array, so a result stored over an input not yet read
            // would show.
            batch.get(in_place.data(), in_place.size(), in_place.data());
            ASSERT_TRUE(std::equal(in_place.begin(), in_place.end(), expected.begin()))
                << impl_->name << " in place";
        }
    }
}

// A batch writes exactly `count` results and leaves the rest of the output alone.
TEST_P(ShuffledIndexBatchWith, writes_only_count_results)
{
    const cs::test::ScopedSha256 scoped(*impl_);
    const std::vector<uint8_t> seed = cs::test::seed_bytes(5);
    const ShuffledIndexBatch batch(seed.data(), 1000, 90);
    const std::vector<uint32_t> indices{1, 2, 3, 4, 5, 6, 7};
    // Nine slots: a guard in front, results in slots 1 to 5, and three guards behind, although
    // seven indices are on offer. With a count of 1000 the filler cannot pass for a result.
    std::vector<uint32_t> out(indices.size() + 2, 0xdeadbeef);
    batch.get(indices.data(), 5, out.data() + 1);
    EXPECT_EQ(out.front(), 0xdeadbeef);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(out[1 + k], reference::compute_shuffled_index<reference::Arithmetic::Uint32>(
                                  indices[k], 1000, seed, 90));
    }
    EXPECT_TRUE(
        std::all_of(out.begin() + 6, out.end(), [](uint32_t v) { return v == 0xdeadbeef; }));
}

INSTANTIATE_TEST_SUITE_P(all,
                         ShuffledIndexBatchWith,
                         ::testing::ValuesIn(cs::test::all_of(cs::sha256::implementations())),
                         cs::test::NameOfParam{});

}  // namespace
