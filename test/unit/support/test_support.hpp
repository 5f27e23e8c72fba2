// Small helpers shared by the shuffle tests: seeds, random lists, and guards that force one
// SHA-256 implementation or one swap pass for a scope.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "shuffle/sha256.hpp"
#include "shuffle/swap_pass.hpp"

namespace cs::test {

// Seed of the tests' pseudo-random inputs: CS_TEST_SEED from the environment when set (to replay
// a failure), else a fixed value. Tests print it through SCOPED_TRACE.
inline uint64_t random_seed()
{
    if (const char* text = std::getenv("CS_TEST_SEED")) {
        return std::strtoull(text, nullptr, 0);
    }
    return 0x5eed5eed;
}

inline std::string random_seed_trace()
{
    return "CS_TEST_SEED=" + std::to_string(random_seed());
}

// A 32-byte shuffling seed derived from `tag`.
inline std::vector<uint8_t> seed_bytes(uint64_t tag)
{
    std::mt19937_64 rng(tag * 0x9e3779b97f4a7c15ull + 1);
    std::vector<uint8_t> seed(32);
    for (uint8_t& b : seed) {
        b = static_cast<uint8_t>(rng());
    }
    return seed;
}

// n distinct values, none equal to its position, so that a wrong permutation cannot go unseen.
inline std::vector<uint32_t> distinct_values(size_t n)
{
    std::vector<uint32_t> list(n);
    for (size_t i = 0; i < n; ++i) {
        list[i] = static_cast<uint32_t>(i * 7 + 3);
    }
    return list;
}

class ScopedSha256
{
  public:
    explicit ScopedSha256(const sha256::Implementation& impl) : previous_(&sha256::active())
    {
        sha256::set_active(impl);
    }
    ~ScopedSha256() { sha256::set_active(*previous_); }
    ScopedSha256(const ScopedSha256&) = delete;
    ScopedSha256& operator=(const ScopedSha256&) = delete;

  private:
    const sha256::Implementation* previous_;
};

class ScopedSwapPass
{
  public:
    explicit ScopedSwapPass(const swap_pass::Implementation& impl) : previous_(&swap_pass::active())
    {
        swap_pass::set_active(impl);
    }
    ~ScopedSwapPass() { swap_pass::set_active(*previous_); }
    ScopedSwapPass(const ScopedSwapPass&) = delete;
    ScopedSwapPass& operator=(const ScopedSwapPass&) = delete;

  private:
    const swap_pass::Implementation* previous_;
};

}  // namespace cs::test
