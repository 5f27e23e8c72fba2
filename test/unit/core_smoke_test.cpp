/*
 * Checks that unshuffling the whole list 0..n-1 gives, at each position i, the same value as
 * looking up i alone.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/shuffle_list.hpp"

namespace {

TEST(core_smoke, unshuffle_matches_compute_shuffled_index)
{
    std::vector<uint8_t> seed(32);
    std::iota(seed.begin(), seed.end(), uint8_t{1});
    // 257 is the first size whose positions reach a second 256-position window.
    for (uint32_t n : {2u, 3u, 255u, 256u, 257u, 1000u}) {
        cs::IndexList list(n);
        std::iota(list.begin(), list.end(), 0u);
        // The input is the identity, so element i is the image of i.
        auto unshuffled = cs::inner_shuffle_list(list, seed, 90, false);
        ASSERT_TRUE(unshuffled.ok());
        auto csi = cs::ComputeShuffledIndex::create(seed, n, 90);
        ASSERT_TRUE(csi.ok());
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(unshuffled.value()[i], csi.value().get(i)) << "n=" << n << " i=" << i;
        }
    }
}

}  // namespace
