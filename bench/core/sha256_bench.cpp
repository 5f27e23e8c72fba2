// Time per SHA-256 digest of each implementation and message shape.
//
// Names are BM_sha256_<shape>/<implementation>[/<batch size>]; items per second is digests per
// second, so the per-item time Google Benchmark prints is the time of one digest. The batch
// rate that the whole-list shuffle sees is BM_sha256_windows/<implementation>/4096.
//
// Each benchmark first checks its implementation against the portable one on the input it
// times, and reports an error instead of a time if they differ. Implementations the CPU lacks
// are reported as errors too ("not available on this CPU"), never silently left out.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sha256/sha256.hpp"

namespace {

namespace sha = cs::sha256;

using Getter = const sha::Implementation* (*)();

const sha::Implementation* portable_impl()
{
    return &sha::portable();
}

const sha::Implementation* shani_impl()
{
    return sha::x86_shani();
}

const sha::Implementation* arm64_sha2_impl()
{
    return sha::arm64_sha2();
}

std::array<uint8_t, 32> bench_seed()
{
    std::array<uint8_t, 32> seed{};
    for (size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<uint8_t>(0x9e + 71 * i);
    }
    return seed;
}

constexpr uint8_t k_round = 0x2a;

// The implementation to time, or null after reporting why it cannot be timed.
const sha::Implementation* usable(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = get();
    if (impl == nullptr) {
        state.SkipWithError("not available on this CPU");
    }
    return impl;
}

void BM_sha256_33(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = usable(state, get);
    if (impl == nullptr) {
        return;
    }
    const auto seed = bench_seed();
    uint8_t got[32];
    uint8_t want[32];
    impl->digest_33(seed.data(), k_round, got);
    sha::portable().digest_33(seed.data(), k_round, want);
    if (std::memcmp(got, want, 32) != 0) {
        state.SkipWithError("digest differs from the portable implementation");
        return;
    }
    uint8_t round = 0;
    for (auto _ : state) {
        impl->digest_33(seed.data(), round++, got);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_sha256_37(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = usable(state, get);
    if (impl == nullptr) {
        return;
    }
    const auto seed = bench_seed();
    uint8_t got[32];
    uint8_t want[32];
    impl->digest_37(seed.data(), k_round, 0x01020304, got);
    sha::portable().digest_37(seed.data(), k_round, 0x01020304, want);
    if (std::memcmp(got, want, 32) != 0) {
        state.SkipWithError("digest differs from the portable implementation");
        return;
    }
    uint32_t window = 0;
    for (auto _ : state) {
        impl->digest_37(seed.data(), k_round, window++, got);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Each digest is the next call's seed, so calls cannot overlap: the latency of one digest.
void BM_sha256_37_chained(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = usable(state, get);
    if (impl == nullptr) {
        return;
    }
    auto seed = bench_seed();
    uint8_t got[32];
    uint8_t want[32];
    impl->digest_37(seed.data(), k_round, 7, got);
    sha::portable().digest_37(seed.data(), k_round, 7, want);
    if (std::memcmp(got, want, 32) != 0) {
        state.SkipWithError("digest differs from the portable implementation");
        return;
    }
    std::array<uint8_t, 32> other{};
    for (auto _ : state) {
        impl->digest_37(seed.data(), k_round, 7, other.data());
        impl->digest_37(other.data(), k_round, 7, seed.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(seed);
    state.SetItemsProcessed(2 * state.iterations());
}

void BM_sha256_40(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = usable(state, get);
    if (impl == nullptr) {
        return;
    }
    const auto seed = bench_seed();
    uint8_t got[32];
    uint8_t want[32];
    impl->digest_40(seed.data(), 0x0102030405060708, got);
    sha::portable().digest_40(seed.data(), 0x0102030405060708, want);
    if (std::memcmp(got, want, 32) != 0) {
        state.SkipWithError("digest differs from the portable implementation");
        return;
    }
    uint64_t counter = 0;
    for (auto _ : state) {
        impl->digest_40(seed.data(), counter++, got);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// digest_37_windows over state.range(0) consecutive windows per call.
void BM_sha256_windows(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = usable(state, get);
    if (impl == nullptr) {
        return;
    }
    const auto count = static_cast<size_t>(state.range(0));
    const auto seed = bench_seed();
    std::vector<uint8_t> got(32 * count);
    std::vector<uint8_t> want(32 * count);
    impl->digest_37_windows(seed.data(), k_round, 0xfffffff0, count, got.data());
    sha::portable().digest_37_windows(seed.data(), k_round, 0xfffffff0, count, want.data());
    if (got != want) {
        state.SkipWithError("digests differ from the portable implementation");
        return;
    }
    uint32_t first = 0;
    for (auto _ : state) {
        impl->digest_37_windows(seed.data(), k_round, first, count, got.data());
        first += static_cast<uint32_t>(count);
        benchmark::DoNotOptimize(got.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// digest_40_counters over state.range(0) consecutive counters per call.
void BM_sha256_counters(benchmark::State& state, Getter get)
{
    const sha::Implementation* impl = usable(state, get);
    if (impl == nullptr) {
        return;
    }
    const auto count = static_cast<size_t>(state.range(0));
    const auto seed = bench_seed();
    std::vector<uint8_t> got(32 * count);
    std::vector<uint8_t> want(32 * count);
    impl->digest_40_counters(seed.data(), ~uint64_t{0} - 7, count, got.data());
    sha::portable().digest_40_counters(seed.data(), ~uint64_t{0} - 7, count, want.data());
    if (got != want) {
        state.SkipWithError("digests differ from the portable implementation");
        return;
    }
    uint64_t first = 0;
    for (auto _ : state) {
        impl->digest_40_counters(seed.data(), first, count, got.data());
        first += count;
        benchmark::DoNotOptimize(got.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The general portable function on a 37-byte message: the cost the specialised entry points save.
void BM_sha256_general_37(benchmark::State& state)
{
    const auto seed = bench_seed();
    uint8_t message[37] = {};
    std::memcpy(message, seed.data(), 32);
    message[32] = k_round;
    uint8_t got[32];
    uint8_t want[32];
    sha::sha256_portable(message, sizeof message, got);
    sha::portable().digest_37(seed.data(), k_round, 0, want);
    if (std::memcmp(got, want, 32) != 0) {
        state.SkipWithError("general and specialised portable digests differ");
        return;
    }
    for (auto _ : state) {
        sha::sha256_portable(message, sizeof message, got);
        ++message[33];
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_sha256_33, portable, portable_impl);
BENCHMARK_CAPTURE(BM_sha256_33, shani, shani_impl);
BENCHMARK_CAPTURE(BM_sha256_37, portable, portable_impl);
BENCHMARK_CAPTURE(BM_sha256_37, shani, shani_impl);
BENCHMARK_CAPTURE(BM_sha256_37_chained, portable, portable_impl);
BENCHMARK_CAPTURE(BM_sha256_37_chained, shani, shani_impl);
BENCHMARK_CAPTURE(BM_sha256_40, portable, portable_impl);
BENCHMARK_CAPTURE(BM_sha256_40, shani, shani_impl);
BENCHMARK_CAPTURE(BM_sha256_windows, portable, portable_impl)->Arg(4)->Arg(4096);
BENCHMARK_CAPTURE(BM_sha256_windows, shani, shani_impl)->Arg(1)->Arg(3)->Arg(4)->Arg(64)->Arg(4096);
BENCHMARK_CAPTURE(BM_sha256_counters, portable, portable_impl)->Arg(4)->Arg(4096);
BENCHMARK_CAPTURE(BM_sha256_counters, shani, shani_impl)->Arg(4)->Arg(4096);
BENCHMARK_CAPTURE(BM_sha256_33, arm64_sha2, arm64_sha2_impl);
BENCHMARK_CAPTURE(BM_sha256_37, arm64_sha2, arm64_sha2_impl);
BENCHMARK_CAPTURE(BM_sha256_37_chained, arm64_sha2, arm64_sha2_impl);
BENCHMARK_CAPTURE(BM_sha256_40, arm64_sha2, arm64_sha2_impl);
BENCHMARK_CAPTURE(BM_sha256_windows, arm64_sha2, arm64_sha2_impl)
    ->Arg(1)
    ->Arg(3)
    ->Arg(4)
    ->Arg(64)
    ->Arg(4096);
BENCHMARK_CAPTURE(BM_sha256_counters, arm64_sha2, arm64_sha2_impl)->Arg(4)->Arg(4096);
BENCHMARK(BM_sha256_general_37);

}  // namespace
