// Benchmarks of the shuffling core, and the main of the native benchmark executable.
//
// Besides the whole-list shuffle and ComputeShuffledIndex, two "floor" benchmarks time the two
// irreducible parts of a whole-list shuffle on their own: the batch source-digest rate of the
// active SHA-256 implementation, and one swap pass of the active pass over n / 2 pairs. After the
// benchmarks a table sets each shuffle against its floor,
//     rounds x (n / 512 + 3) digests at the batch rate + rounds swap passes over n / 2 pairs,
// all measured in the same run (medians when --benchmark_repetitions gives them).
//
// Every benchmark checks its result once before timing and fails loudly if it is wrong.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "probes/compute_shuffled_index_probe.hpp"
#include "reference/swap_or_not.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/shuffle_list.hpp"
#include "shuffle/swap_pass.hpp"

namespace {

using Probe = cs::ComputeShuffledIndexProbe;

constexpr int32_t k_rounds = 90;
constexpr size_t k_digest_batch = 4096;
const std::vector<int64_t> k_list_sizes = {250000, 1048576, 2000000};

std::vector<uint8_t> bench_seed()
{
    std::vector<uint8_t> seed(32);
    for (size_t k = 0; k < seed.size(); ++k) {
        seed[k] = static_cast<uint8_t>(0x9d * k + 0x41);
    }
    return seed;
}

cs::IndexList identity(size_t n)
{
    cs::IndexList list(n);
    std::iota(list.begin(), list.end(), 0u);
    return list;
}

// The unshuffled identity list of size n: element i is compute_shuffled_index(i). Computed once
// per size, with the scalar swap pass, anchored at its first, middle and last element to the
// plain transcription of compute_shuffled_index, and used to check the other benchmarks. Empty
// when it could not be computed or an anchor disagrees.
const cs::IndexList& expected_mapping(size_t n)
{
    static std::map<size_t, cs::IndexList> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        const cs::swap_pass::Implementation& previous = cs::swap_pass::active();
        cs::swap_pass::set_active(cs::swap_pass::scalar());
        auto result = cs::inner_shuffle_list(identity(n), bench_seed(), k_rounds, false);
        cs::swap_pass::set_active(previous);
        cs::IndexList mapping = result.ok() ? std::move(result).value() : cs::IndexList{};
        for (const size_t i : {size_t{0}, n / 2, n - 1}) {
            if (mapping.size() == n &&
                mapping[i] != reference::compute_shuffled_index<reference::Arithmetic::Uint64>(
                                  i, n, bench_seed(), k_rounds)) {
                mapping.clear();
            }
        }
        it = cache.emplace(n, std::move(mapping)).first;
    }
    return it->second;
}

std::string implementation_label()
{
    return std::string("sha256=") + std::string(cs::sha256::active().name) +
           " pass=" + std::string(cs::swap_pass::active().name);
}

// Shuffles an identity list once and checks it against the scalar-pass mapping and the reverse
// direction. Returns an error text, or an empty string.
std::string check_shuffle(size_t n, bool forwards)
{
    const cs::IndexList& mapping = expected_mapping(n);
    if (mapping.size() != n) {
        return "the scalar-pass shuffle failed or disagrees with compute_shuffled_index";
    }
    auto result = cs::inner_shuffle_list(identity(n), bench_seed(), k_rounds, forwards);
    if (!result.ok()) {
        return "shuffle failed: " + result.error().reason;
    }
    const cs::IndexList& out = result.value();
    for (size_t i = 0; i < n; ++i) {
        // Backwards: out[i] = mapping[i]. Forwards, the inverse: out[mapping[i]] = i.
        const bool good = forwards ? out[mapping[i]] == i : out[i] == mapping[i];
        if (!good) {
            return "wrong shuffle at index " + std::to_string(i);
        }
    }
    auto back = cs::inner_shuffle_list(out, bench_seed(), k_rounds, !forwards);
    if (!back.ok() || back.value() != identity(n)) {
        return "the reverse direction does not restore the list";
    }
    return {};
}

void shuffle_list(benchmark::State& state, bool forwards)
{
    const auto n = static_cast<size_t>(state.range(0));
    if (const std::string error = check_shuffle(n, forwards); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<uint8_t> seed = bench_seed();
    cs::IndexList list = identity(n);
    for (auto _ : state) {
        auto result = cs::inner_shuffle_list(std::move(list), seed, k_rounds, forwards);
        list = std::move(result).value();
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(implementation_label());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void shuffle_list_forwards(benchmark::State& state)
{
    shuffle_list(state, true);
}

void shuffle_list_backwards(benchmark::State& state)
{
    shuffle_list(state, false);
}

// Floor part 1: source digests through the batch entry point, k_digest_batch windows per call.
void shuffle_floor_digest_37_windows(benchmark::State& state)
{
    const cs::sha256::Implementation& sha = cs::sha256::active();
    const std::vector<uint8_t> seed = bench_seed();
    std::vector<uint8_t> out(k_digest_batch * 32);
    // One check against the single-digest entry point of the portable implementation.
    const uint32_t first_window = 12345;
    sha.digest_37_windows(seed.data(), 7, first_window, k_digest_batch, out.data());
    for (size_t k = 0; k < k_digest_batch; k += 511) {
        uint8_t expected[32];
        cs::sha256::portable().digest_37(seed.data(), 7, first_window + static_cast<uint32_t>(k),
                                         expected);
        if (!std::equal(expected, expected + 32, out.begin() + static_cast<ptrdiff_t>(32 * k))) {
            state.SkipWithError("digest_37_windows disagrees with the portable digest_37");
            return;
        }
    }
    uint32_t window = 0;
    for (auto _ : state) {
        sha.digest_37_windows(seed.data(), 7, window, k_digest_batch, out.data());
        window += static_cast<uint32_t>(k_digest_batch);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(sha.name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k_digest_batch));
}

// Floor part 2: one pass of the active swap pass over the n / 2 mirrored pairs of a list of n.
void shuffle_floor_swap_pass(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const cs::swap_pass::Implementation& pass = cs::swap_pass::active();
    std::mt19937_64 rng(42);
    std::vector<uint8_t> bits((n >> 3) + 1 + cs::swap_pass::k_bitmap_padding);
    for (uint8_t& b : bits) {
        b = static_cast<uint8_t>(rng());
    }
    cs::IndexList list = identity(n);
    cs::IndexList expected = list;
    cs::swap_pass::scalar().run(expected.data(), bits.data(), 0, n - 1, n / 2);
    pass.run(list.data(), bits.data(), 0, n - 1, n / 2);
    if (list != expected) {
        state.SkipWithError("the active swap pass disagrees with the scalar pass");
        return;
    }
    for (auto _ : state) {
        pass.run(list.data(), bits.data(), 0, n - 1, n / 2);
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(pass.name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n / 2));
}

// Every available swap pass by name, over the n / 2 pairs of a list of n (for comparison; the
// floor uses the active one).
void shuffle_swap_pass_by_name(benchmark::State& state, const cs::swap_pass::Implementation* pass)
{
    if (!pass->runs_here()) {
        state.SkipWithError("not available on this CPU");
        return;
    }
    const auto n = static_cast<size_t>(state.range(0));
    std::mt19937_64 rng(43);
    std::vector<uint8_t> bits((n >> 3) + 1 + cs::swap_pass::k_bitmap_padding);
    for (uint8_t& b : bits) {
        b = static_cast<uint8_t>(rng());
    }
    cs::IndexList list = identity(n);
    cs::IndexList expected = list;
    // An odd low end and a high end away from the list's end, as in a real round.
    const size_t lo = 1001;
    const size_t hi = n - 1 - 333;
    const size_t count = (hi + 1 - lo) / 2;
    cs::swap_pass::scalar().run(expected.data(), bits.data(), lo, hi, count);
    pass->run(list.data(), bits.data(), lo, hi, count);
    if (list != expected) {
        state.SkipWithError("the pass disagrees with the scalar pass");
        return;
    }
    for (auto _ : state) {
        pass->run(list.data(), bits.data(), lo, hi, count);
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// A fresh object and its first get: every pivot and one source digest per round.
void compute_shuffled_index_cold(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> seed = bench_seed();
    const cs::IndexList& mapping = expected_mapping(n);
    if (mapping.size() != n) {
        state.SkipWithError("the expected mapping could not be computed");
        return;
    }
    uint32_t index = 0;
    for (auto _ : state) {
        auto csi = cs::ComputeShuffledIndex::create(seed, n, k_rounds);
        const uint32_t result = csi.value().get(index);
        if (result != mapping[index]) {
            state.SkipWithError("cold get disagrees with the whole-list shuffle");
            return;
        }
        benchmark::DoNotOptimize(result);
        index = (index + 7919) % n;
    }
    state.SetLabel(std::string(cs::sha256::active().name));
}

// The first `count` entries of a random order of 0 .. n - 1, the same on every call.
std::vector<uint32_t> random_indices(uint32_t n, size_t count)
{
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937_64 rng(n);
    for (size_t k = 0; k < count && k + 1 < n; ++k) {
        std::swap(order[k], order[k + std::uniform_int_distribution<size_t>(0, n - 1 - k)(rng)]);
    }
    order.resize(std::min<size_t>(count, n));
    return order;
}

// The break-even of the permutation: a fresh object that never builds it answers `count`
// distinct indices in random order, timed as a whole (per get in the label's counter). Set the
// total against shuffle_list_backwards at the same n: where they are equal, building the
// permutation has cost no more than the gets it replaces.
void compute_shuffled_index_distinct(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto count = static_cast<size_t>(state.range(1));
    const std::vector<uint8_t> seed = bench_seed();
    const cs::IndexList& mapping = expected_mapping(n);
    const std::vector<uint32_t> queries = random_indices(n, count);
    if (mapping.size() != n) {
        state.SkipWithError("the expected mapping could not be computed");
        return;
    }
    std::optional<cs::ComputeShuffledIndex> csi;
    for (auto _ : state) {
        state.PauseTiming();
        csi.reset();  // frees the last iteration's caches outside the timing
        csi.emplace(cs::ComputeShuffledIndex::create(seed, n, k_rounds,
                                                     cs::ComputeShuffledIndex::k_no_permutation)
                        .value());
        state.ResumeTiming();
        uint32_t sum = 0;
        for (uint32_t index : queries) {
            sum += csi->get(index);
        }
        benchmark::DoNotOptimize(sum);
    }
    if (Probe::answers_from_permutation(*csi) ||
        csi->get(queries.back()) != mapping[queries.back()]) {
        state.SkipWithError("the cached gets disagree with the whole-list shuffle");
        return;
    }
    state.counters["ns_per_get"] = benchmark::Counter(
        static_cast<double>(state.iterations() * static_cast<int64_t>(queries.size())),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The get that builds the permutation: a fresh object with the default switch point is brought
// to one distinct index short of it (not timed), then the next distinct index is timed.
void compute_shuffled_index_switch(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> seed = bench_seed();
    const uint32_t after = cs::ComputeShuffledIndex::default_permutation_after(n);
    const std::vector<uint32_t> queries = random_indices(n, after);
    const cs::IndexList& mapping = expected_mapping(n);
    if (mapping.size() != n) {
        state.SkipWithError("the expected mapping could not be computed");
        return;
    }
    std::optional<cs::ComputeShuffledIndex> csi;
    for (auto _ : state) {
        state.PauseTiming();
        csi.reset();
        csi.emplace(cs::ComputeShuffledIndex::create(seed, n, k_rounds).value());
        for (size_t k = 0; k + 1 < queries.size(); ++k) {
            benchmark::DoNotOptimize(csi->get(queries[k]));
        }
        const bool before = Probe::answers_from_permutation(*csi);
        state.ResumeTiming();
        const uint32_t result = csi->get(queries.back());
        if (before || !Probe::answers_from_permutation(*csi) || result != mapping[queries.back()]) {
            state.SkipWithError("the switching get did not build a right permutation");
            return;
        }
    }
    state.counters["after"] = after;
}

// Warm gets, cycling over all indices in index order (range 1 = 0) or in a random order (1):
// through the caches, filled with every digest the indices below n need (range 2 = 0), or from
// the permutation (1).
void compute_shuffled_index_warm(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const bool random_order = state.range(1) != 0;
    const bool permutation = state.range(2) != 0;
    static std::map<std::pair<uint32_t, bool>, cs::ComputeShuffledIndex> warmed;
    auto it = warmed.find({n, permutation});
    if (it == warmed.end()) {
        auto csi = cs::ComputeShuffledIndex::create(
            bench_seed(), n, k_rounds,
            permutation ? cs::ComputeShuffledIndex::default_permutation_after(n)
                        : cs::ComputeShuffledIndex::k_no_permutation);
        const cs::IndexList& mapping = expected_mapping(n);
        if (mapping.size() != n) {
            state.SkipWithError("the expected mapping could not be computed");
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (csi.value().get(i) != mapping[i]) {
                state.SkipWithError("get disagrees with the whole-list shuffle");
                return;
            }
        }
        if (Probe::answers_from_permutation(csi.value()) != permutation) {
            state.SkipWithError("a pass over every index left the object in the wrong state");
            return;
        }
        it = warmed.emplace(std::make_pair(n, permutation), std::move(csi).value()).first;
    }
    cs::ComputeShuffledIndex& csi = it->second;
    const std::vector<uint32_t> order = random_order ? random_indices(n, n) : random_indices(n, 0);
    const size_t digests = Probe::cached_source_digests(csi);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(csi.get(random_order ? order[k] : static_cast<uint32_t>(k)));
        k = k + 1 == n ? 0 : k + 1;
    }
    if (Probe::cached_source_digests(csi) != digests) {
        state.SkipWithError("a warm get computed a digest");
        return;
    }
    state.counters["MiB"] = static_cast<double>(csi.memory_bytes()) / (1024.0 * 1024.0);
}

BENCHMARK(shuffle_floor_digest_37_windows);
BENCHMARK(shuffle_floor_swap_pass)->ArgsProduct({k_list_sizes});
// shuffle_swap_pass_by_name/<pass>/1048576 for every pass of the build.
[[maybe_unused]] const bool g_swap_pass_benchmarks = [] {
    for (const cs::swap_pass::Implementation* pass : cs::swap_pass::implementations()) {
        const std::string name = "shuffle_swap_pass_by_name/" + std::string(pass->name);
        benchmark::RegisterBenchmark(name.c_str(), shuffle_swap_pass_by_name, pass)->Arg(1048576);
    }
    return true;
}();
BENCHMARK(shuffle_list_forwards)->ArgsProduct({k_list_sizes})->Unit(benchmark::kMillisecond);
BENCHMARK(shuffle_list_backwards)->ArgsProduct({k_list_sizes})->Unit(benchmark::kMillisecond);
BENCHMARK(compute_shuffled_index_cold)->Arg(16384)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(compute_shuffled_index_distinct)
    ->ArgsProduct({{16384, 262144, 1048576, 2097152}, {64, 256, 1024, 4096, 16384}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(compute_shuffled_index_switch)
    ->Arg(16384)
    ->Arg(262144)
    ->Arg(1048576)
    ->Arg(2097152)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(compute_shuffled_index_warm)
    ->ArgsProduct({{16384, 262144, 1048576, 2097152}, {0, 1}, {0, 1}});

// The console reporter, keeping the real time per iteration of each run (in nanoseconds) so that
// the floor table can be printed after the benchmarks.
class FloorReporter : public benchmark::ConsoleReporter
{
  public:
    FloorReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double ns =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = ns;
                }
            } else {
                samples_[name].push_back(ns);
            }
        }
    }

    // The median of a benchmark's runs, or a negative value when it did not run.
    [[nodiscard]] double ns(const std::string& name) const
    {
        if (auto it = medians_.find(name); it != medians_.end()) {
            return it->second;
        }
        auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) {
            return -1;
        }
        std::vector<double> sorted = it->second;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

  private:
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> samples_;
};

void print_floor_table(const FloorReporter& reporter)
{
    const double digest_batch_ns = reporter.ns("shuffle_floor_digest_37_windows");
    if (digest_batch_ns < 0) {
        return;
    }
    const double digest_ns = digest_batch_ns / static_cast<double>(k_digest_batch);
    std::printf(
        "\nWhole-list shuffle against its floor, %d rounds: %d x (n/512 + 3) digests at "
        "%.1f ns (%s, batches of %zu) + %d swap passes over n/2 pairs (%s)\n",
        k_rounds, k_rounds, digest_ns, std::string(cs::sha256::active().name).c_str(),
        k_digest_batch, k_rounds, std::string(cs::swap_pass::active().name).c_str());
    std::printf("%10s %12s %12s %10s %14s %7s %14s %7s\n", "n", "digests ms", "passes ms",
                "floor ms", "forwards ms", "ratio", "backwards ms", "ratio");
    for (int64_t n : k_list_sizes) {
        std::string arg = "/";  // (not "/" + ...: GCC 12 reports a false -Wrestrict there)
        arg += std::to_string(n);
        const double pass_ns = reporter.ns("shuffle_floor_swap_pass" + arg);
        const double forwards_ns = reporter.ns("shuffle_list_forwards" + arg);
        const double backwards_ns = reporter.ns("shuffle_list_backwards" + arg);
        if (pass_ns < 0) {
            continue;
        }
        const double digests_ms =
            k_rounds * (static_cast<double>(n) / 512.0 + 3.0) * digest_ns / 1e6;
        const double passes_ms = k_rounds * pass_ns / 1e6;
        const double floor_ms = digests_ms + passes_ms;
        const auto cell = [&](double shuffle_ns, char* text, char* ratio) {
            if (shuffle_ns < 0) {
                std::snprintf(text, 32, "-");
                std::snprintf(ratio, 32, "-");
            } else {
                std::snprintf(text, 32, "%.2f", shuffle_ns / 1e6);
                std::snprintf(ratio, 32, "%.2f", shuffle_ns / 1e6 / floor_ms);
            }
        };
        char forwards[32], forwards_ratio[32], backwards[32], backwards_ratio[32];
        cell(forwards_ns, forwards, forwards_ratio);
        cell(backwards_ns, backwards, backwards_ratio);
        std::printf("%10lld %12.2f %12.2f %10.2f %14s %7s %14s %7s\n", static_cast<long long>(n),
                    digests_ms, passes_ms, floor_ms, forwards, forwards_ratio, backwards,
                    backwards_ratio);
    }
}

}  // namespace

// The executable's one main: the benchmarks of every bench/core file run under it.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_floor_table(reporter);
    benchmark::Shutdown();
    return 0;
}
