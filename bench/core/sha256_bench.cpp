// Time per SHA-256 digest of each implementation and message shape.
//
// Names are BM_sha256_<shape>/<implementation>[/<batch size>]; items per second is digests per
// second, so the per-item time Google Benchmark prints is the time of one digest. The batch
// rate that the whole-list shuffle sees is BM_sha256_windows/<implementation>/4096.
//
// Every implementation of the build's table is timed. Each benchmark first checks its
// implementation against the portable one on the input it times, and reports an error instead of
// a time if they differ. Implementations the CPU lacks are reported as errors too ("not available
// on this CPU"), never silently left out.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sha256/sha256.hpp"

namespace {

namespace sha = cs::sha256;

std::array<uint8_t, 32> bench_seed()
{
    std::array<uint8_t, 32> seed{};
    for (size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<uint8_t>(0x9e + 71 * i);
    }
    return seed;
}

constexpr uint8_t k_round = 0x2a;

// `impl` if this CPU runs it, or null after reporting why it cannot be timed.
const sha::Implementation* usable(benchmark::State& state, const sha::Implementation* impl)
{
    if (!impl->runs_here()) {
        state.SkipWithError("not available on this CPU");
        return nullptr;
    }
    return impl;
}

// One entry point over one message shape. `call(impl, seed, first, count, out)` hashes the
// messages first, first + 1, ... (count of them; count is 1 for the single-digest entry points),
// `k_checked` is the first message of the run compared with the portable implementation, and
// `k_batched` tells whether the batch size is the benchmark's argument.
struct Digest33
{
    static constexpr bool k_batched = false;
    static constexpr uint64_t k_checked = k_round;
    static void call(const sha::Implementation& impl,
                     const uint8_t* seed,
                     uint64_t first,
                     size_t /*count*/,
                     uint8_t* out)
    {
        impl.digest_33(seed, static_cast<uint8_t>(first), out);
    }
};

struct Digest37
{
    static constexpr bool k_batched = false;
    static constexpr uint64_t k_checked = 0x01020304;
    static void call(const sha::Implementation& impl,
                     const uint8_t* seed,
                     uint64_t first,
                     size_t /*count*/,
                     uint8_t* out)
    {
        impl.digest_37(seed, k_round, static_cast<uint32_t>(first), out);
    }
};

struct Digest40
{
    static constexpr bool k_batched = false;
    static constexpr uint64_t k_checked = 0x0102030405060708;
    static void call(const sha::Implementation& impl,
                     const uint8_t* seed,
                     uint64_t first,
                     size_t /*count*/,
                     uint8_t* out)
    {
        impl.digest_40(seed, first, out);
    }
};

// digest_37_windows over consecutive windows; the check crosses the wrap from 2^32 - 1 to 0.
struct Windows
{
    static constexpr bool k_batched = true;
    static constexpr uint64_t k_checked = 0xfffffff0;
    static void call(const sha::Implementation& impl,
                     const uint8_t* seed,
                     uint64_t first,
                     size_t count,
                     uint8_t* out)
    {
        impl.digest_37_windows(seed, k_round, static_cast<uint32_t>(first), count, out);
    }
};

// digest_40_counters over consecutive counters; the check crosses the wrap from 2^64 - 1 to 0.
struct Counters
{
    static constexpr bool k_batched = true;
    static constexpr uint64_t k_checked = ~uint64_t{0} - 7;
    static void call(const sha::Implementation& impl,
                     const uint8_t* seed,
                     uint64_t first,
                     size_t count,
                     uint8_t* out)
    {
        impl.digest_40_counters(seed, first, count, out);
    }
};

// Time per digest of one shape: the messages of successive calls follow each other (the next
// round, window or counter), so that no call hashes what the one before it did.
template <typename Shape>
void BM_shape(benchmark::State& state, const sha::Implementation* timed)
{
    const sha::Implementation* impl = usable(state, timed);
    if (impl == nullptr) {
        return;
    }
    const size_t count = Shape::k_batched ? static_cast<size_t>(state.range(0)) : 1;
    const auto seed = bench_seed();
    std::vector<uint8_t> got(32 * count);
    std::vector<uint8_t> want(32 * count);
    Shape::call(*impl, seed.data(), Shape::k_checked, count, got.data());
    Shape::call(sha::portable(), seed.data(), Shape::k_checked, count, want.data());
    if (got != want) {
        state.SkipWithError(!Shape::k_batched ? "digest differs from the portable implementation"
                                              : "digests differ from the portable implementation");
        return;
    }
    uint64_t first = 0;
    for (auto _ : state) {
        Shape::call(*impl, seed.data(), first, count, got.data());
        first += count;
        benchmark::DoNotOptimize(got.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// Each digest is the next call's seed, so calls cannot overlap: the latency of one digest.
void BM_sha256_37_chained(benchmark::State& state, const sha::Implementation* timed)
{
    const sha::Implementation* impl = usable(state, timed);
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

// The benchmark names.
constexpr auto BM_sha256_33 = BM_shape<Digest33>;
constexpr auto BM_sha256_37 = BM_shape<Digest37>;
constexpr auto BM_sha256_40 = BM_shape<Digest40>;
constexpr auto BM_sha256_windows = BM_shape<Windows>;
constexpr auto BM_sha256_counters = BM_shape<Counters>;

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

// BM_sha256_<shape>/<implementation>[/<batch size>] for every implementation of the build. The
// fast paths are timed at the batch sizes around their groups of streams as well.
[[maybe_unused]] const bool g_registered = [] {
    using Function = void (*)(benchmark::State&, const sha::Implementation*);
    const auto add = [](const char* shape, Function function, const sha::Implementation* impl) {
        const std::string name = std::string(shape) + "/" + std::string(impl->name);
        return benchmark::RegisterBenchmark(name.c_str(), function, impl);
    };
    for (const sha::Implementation* impl : sha::implementations()) {
        add("BM_sha256_33", BM_sha256_33, impl);
        add("BM_sha256_37", BM_sha256_37, impl);
        add("BM_sha256_37_chained", BM_sha256_37_chained, impl);
        add("BM_sha256_40", BM_sha256_40, impl);
        auto* windows = add("BM_sha256_windows", BM_sha256_windows, impl);
        if (impl != &sha::portable()) {
            windows->Arg(1)->Arg(3);
        }
        windows->Arg(4);
        if (impl != &sha::portable()) {
            windows->Arg(64);
        }
        windows->Arg(4096);
        add("BM_sha256_counters", BM_sha256_counters, impl)->Arg(4)->Arg(4096);
    }
    return true;
}();
BENCHMARK(BM_sha256_general_37);

}  // namespace
