// Small helpers shared by the shuffle tests: seeds, random lists, every SHA-256 implementation and
// swap pass by name, and guards that force one of them for a scope.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sha256/sha256.hpp"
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

// Every SHA-256 implementation and every swap pass of any build, by name. Tests run each one
// against the portable implementation or the scalar pass where this CPU and build have it, and
// skip it visibly (see unavailable()) where they do not.
inline constexpr const char* k_sha256_names[] = {"portable", "shani", "arm64_sha2", "wasm_simd128"};
inline constexpr const char* k_vector_swap_pass_names[] = {"avx2", "avx512", "neon",
                                                           "wasm_simd128"};
inline constexpr const char* k_swap_pass_names[] = {"scalar", "avx2", "avx512", "neon",
                                                    "wasm_simd128"};

// The implementation called `name`, or nullptr when this CPU or build lacks it.
inline const sha256::Implementation* sha256_named(std::string_view name)
{
    if (name == "portable") {
        return &sha256::portable();
    }
    if (name == "shani") {
        return sha256::x86_shani();
    }
    if (name == "arm64_sha2") {
        return sha256::arm64_sha2();
    }
    if (name == "wasm_simd128") {
        return sha256::wasm_simd128();
    }
    return nullptr;
}

// The pass called `name`, or nullptr when this CPU or build lacks it.
inline const swap_pass::Implementation* swap_pass_named(std::string_view name)
{
    if (name == "scalar") {
        return &swap_pass::scalar();
    }
    if (name == "avx2") {
        return swap_pass::x86_avx2();
    }
    if (name == "avx512") {
        return swap_pass::x86_avx512();
    }
    if (name == "neon") {
        return swap_pass::arm64_neon();
    }
    if (name == "wasm_simd128") {
        return swap_pass::wasm_simd128();
    }
    return nullptr;
}

// The message of a test skipped because the implementation it tests is not available here.
inline std::string unavailable(std::string_view name)
{
    return "[ the " + std::string(name) + " path is not available on this CPU or build: skipped, " +
           "not tested ]";
}

// Test names of implementations parameterised by name.
struct NameOfParam
{
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param);
    }
};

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
