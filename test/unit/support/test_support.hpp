// Small helpers shared by the native tests: seeds, random lists, the SHA-256 implementations and
// swap passes of the build, and a guard that forces one of them for a scope.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <span>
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

// The implementations a build has of one dispatcher, for parameterised tests: each runs against
// the portable one where this CPU runs it, and is skipped visibly (see unavailable()) where it
// does not.
template <typename Impl>
std::vector<const Impl*> all_of(std::span<const Impl* const> table)
{
    return {table.begin(), table.end()};
}

// The same without the portable implementation, the table's last: the fast paths alone, for
// tests that compare each with the portable one.
template <typename Impl>
std::vector<const Impl*> fast_paths_of(std::span<const Impl* const> table)
{
    return {table.begin(), table.end() - 1};
}

// The message of a test skipped because the implementation it tests is not available here.
inline std::string unavailable(std::string_view name)
{
    return "[ the " + std::string(name) + " path is not available on this CPU or build: skipped, " +
           "not tested ]";
}

// Test names of implementations parameterised by their table entry.
struct NameOfParam
{
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param->name);
    }
};

// Makes `impl` the implementation in use of one dispatcher for a scope, and restores the one
// before at its end.
template <typename Impl, const Impl& (*Active)(), void (*SetActive)(const Impl&)>
class ScopedImplementation
{
  public:
    explicit ScopedImplementation(const Impl& impl) : previous_(&Active()) { SetActive(impl); }
    ~ScopedImplementation() { SetActive(*previous_); }
    ScopedImplementation(const ScopedImplementation&) = delete;
    ScopedImplementation& operator=(const ScopedImplementation&) = delete;

  private:
    const Impl* previous_;
};

using ScopedSha256 =
    ScopedImplementation<sha256::Implementation, sha256::active, sha256::set_active>;
using ScopedSwapPass =
    ScopedImplementation<swap_pass::Implementation, swap_pass::active, swap_pass::set_active>;

}  // namespace cs::test

// How GoogleTest prints a parameter: by its name.
namespace cs::sha256 {
inline void PrintTo(const Implementation* impl, std::ostream* out)
{
    *out << impl->name;
}
}  // namespace cs::sha256

namespace cs::swap_pass {
inline void PrintTo(const Implementation* impl, std::ostream* out)
{
    *out << impl->name;
}
}  // namespace cs::swap_pass
