// Balance-weighted selection at mainnet sizes, with Electra parameters (2048e9, 1e9), 90 rounds.
//
//   selection_proposer_electra       one proposer per iteration, a new seed each time
//   selection_sync_committee_electra 512 members per iteration, alternating with one unshuffle
//                                    of the same list; `ratio` is the target figure (at most 1.5)
//   selection_unshuffle              one whole-list unshuffle alone, for reference
//   selection_strategy               both ways of obtaining shuffled positions, forced, over walks
//                                    around the crossover at each size: the switch point
//                                    (whole_list_threshold) belongs where the two meet
//   selection_gloas_ptc              the Gloas payload-timeliness committee: 512 of 31 250
//                                    candidates at rounds 0, alternating with the walk's own
//                                    digests alone; `ratio` is walk time over digest time, the
//                                    figure whose target is at most 2
//
// Populations: "all32" gives every validator 32 increments (one draw in 64 accepted), "mixed"
// spreads increments evenly over 16 .. 2048. Each benchmark checks its result once against the
// other strategy (or the selector against the walk, and the proposer against the plain
// transcription of compute_proposer_index) and stops with an error if they differ.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "probes/selectors.hpp"
#include "reference/selection.hpp"
#include "selection/balance_weighted.hpp"
#include "selection/selectors.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/shuffle_list.hpp"

namespace {

using cs::ByteCount;
using cs::selection::PositionStrategy;

constexpr int64_t k_max_effective_balance = 2048'000'000'000;
constexpr int64_t k_increment = 1'000'000'000;
constexpr uint32_t k_rounds = 90;
constexpr uint32_t k_committee = 512;

enum Balances : int64_t
{
    all32 = 0,
    mixed = 1,
};

struct Population
{
    std::vector<uint32_t> active;
    std::vector<uint16_t> increments;
};

// n active validators out of n + n / 16 (the rest exited), in ascending order as a beacon state
// lists them.
const Population& population(uint32_t n, int64_t balances)
{
    static std::map<std::pair<uint32_t, int64_t>, Population> cache;
    auto [it, inserted] = cache.try_emplace({n, balances});
    if (inserted) {
        std::mt19937_64 rng(n * 2 + static_cast<uint64_t>(balances));
        const uint32_t validators = n + n / 16;
        Population& p = it->second;
        p.increments.resize(validators);
        for (auto& inc : p.increments) {
            inc = balances == all32 ? uint16_t{32} : static_cast<uint16_t>(16 + rng() % 2033);
        }
        std::vector<bool> exited(validators, false);
        for (uint32_t k = 0; k < validators - n;) {
            const auto v = static_cast<uint32_t>(rng() % validators);
            if (!exited[v]) {
                exited[v] = true;
                ++k;
            }
        }
        for (uint32_t v = 0; v < validators; ++v) {
            if (!exited[v]) {
                p.active.push_back(v);
            }
        }
    }
    return it->second;
}

std::vector<uint8_t> seed_number(uint64_t k)
{
    std::vector<uint8_t> seed(32);
    std::mt19937_64 rng(k + 0x5eed);
    for (auto& b : seed) {
        b = static_cast<uint8_t>(rng());
    }
    return seed;
}

const char* balances_label(int64_t b)
{
    return b == all32 ? "all32" : "mixed";
}

cs::Result<std::vector<uint32_t>> walk(const std::vector<uint8_t>& seed,
                                       const Population& p,
                                       uint32_t count,
                                       PositionStrategy strategy,
                                       cs::selection::WalkReport* report = nullptr)
{
    cs::selection::WalkOptions options;
    options.strategy = strategy;
    return cs::selection::select_by_balance(
        {seed, p.active, p.increments, k_max_effective_balance, k_increment, k_rounds}, count,
        ByteCount::Two, options, report);
}

// True when the selector's result equals both forced strategies.
bool agrees_with_both_strategies(benchmark::State& state,
                                 const std::vector<uint8_t>& seed,
                                 const Population& p,
                                 uint32_t count,
                                 const std::vector<uint32_t>& got)
{
    for (auto strategy : {PositionStrategy::per_index, PositionStrategy::whole_list}) {
        auto expected = walk(seed, p, count, strategy);
        if (!expected.ok() || expected.value() != got) {
            state.SkipWithError("selection differs between strategies");
            return false;
        }
    }
    return true;
}

void selection_proposer_electra(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const Population& p = population(n, state.range(1));
    std::vector<std::vector<uint8_t>> seeds;
    for (uint64_t k = 0; k < 256; ++k) {
        seeds.push_back(seed_number(k));
    }
    {
        auto first = cs::compute_proposer_index_electra(
            {seeds[0], p.active, p.increments, k_max_effective_balance, k_increment, k_rounds});
        if (!first.ok() || !agrees_with_both_strategies(state, seeds[0], p, 1, {first.value()})) {
            if (!first.ok()) {
                state.SkipWithError(first.error().reason.c_str());
            }
            return;
        }
        const auto expected = reference::compute_proposer_index(
            seeds[0], p.active, p.increments, 2, k_max_effective_balance, k_increment, k_rounds);
        if (!expected || expected->indices != std::vector<uint32_t>{first.value()}) {
            state.SkipWithError("the proposer differs from compute_proposer_index");
            return;
        }
    }
    size_t k = 0;
    for (auto _ : state) {
        auto r = cs::compute_proposer_index_electra(
            {seeds[k], p.active, p.increments, k_max_effective_balance, k_increment, k_rounds});
        benchmark::DoNotOptimize(r);
        k = (k + 1) % seeds.size();
    }
    state.SetLabel(balances_label(state.range(1)));
}

void selection_unshuffle(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const Population& p = population(n, all32);
    const auto seed = seed_number(1);
    for (auto _ : state) {
        auto r = cs::inner_shuffle_list(p.active, seed, static_cast<int32_t>(k_rounds), false);
        benchmark::DoNotOptimize(r);
    }
}

// Runs `measured` and then `reference` in every iteration, so that both see the same machine load
// (separate rows drift apart on a shared machine). The iteration time is measured's; the return
// value is the seconds of each, summed over the iterations.
template <typename Measured, typename Reference>
std::pair<double, double> time_beside(benchmark::State& state,
                                      Measured measured,
                                      Reference reference)
{
    double measured_seconds = 0;
    double reference_seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        measured();
        const auto t1 = std::chrono::steady_clock::now();
        reference();
        const auto t2 = std::chrono::steady_clock::now();
        const double m = std::chrono::duration<double>(t1 - t0).count();
        measured_seconds += m;
        reference_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(m);
    }
    return {measured_seconds, reference_seconds};
}

// Each iteration computes the committee and then one unshuffle of the same list, so that both see
// the same machine load (separate rows drift apart on a shared machine). The reported time is the
// committee's; `ratio` is committee time over unshuffle time, summed over the iterations, the
// figure whose target is at most 1.5.
void selection_sync_committee_electra(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const Population& p = population(n, state.range(1));
    const auto seed = seed_number(1);
    cs::selection::WalkReport report;
    auto walked = walk(seed, p, k_committee, PositionStrategy::automatic, &report);
    auto once = cs::compute_sync_committee_indices_electra(
        {seed, p.active, p.increments, k_max_effective_balance, k_increment, k_rounds},
        k_committee);
    if (!walked.ok() || !once.ok() || walked.value() != once.value() ||
        !agrees_with_both_strategies(state, seed, p, k_committee, once.value())) {
        state.SkipWithError("sync committee check failed");
        return;
    }
    const auto [committee_seconds, unshuffle_seconds] = time_beside(
        state,
        [&] {
            auto committee = cs::compute_sync_committee_indices_electra(
                {seed, p.active, p.increments, k_max_effective_balance, k_increment, k_rounds},
                k_committee);
            benchmark::DoNotOptimize(committee);
        },
        [&] {
            auto unshuffled =
                cs::inner_shuffle_list(p.active, seed, static_cast<int32_t>(k_rounds), false);
            benchmark::DoNotOptimize(unshuffled);
        });
    state.counters["unshuffle_ms"] =
        benchmark::Counter(unshuffle_seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = unshuffle_seconds > 0 ? committee_seconds / unshuffle_seconds : 0;
    state.counters["draws"] = static_cast<double>(report.draws);
    state.SetLabel(
        std::string(balances_label(state.range(1))) +
        (report.started_with == PositionStrategy::whole_list ? " whole_list" : " per_index"));
}

// The switch point of the walk, k_whole_list_positions_per_draw and k_whole_list_min_draws in
// src/selection/balance_weighted.hpp, is read off this benchmark.
//
// Why there. A per-index position costs `rounds` source digests, computed in batches whose lanes
// share each round's call (with SHA-NI about 20 ns a digest, so 1.8 to 2 us a position at 90
// rounds, whatever the list size: nothing is cached, so nothing outgrows the CPU caches). The
// unshuffle costs about rounds * N / 256 digests plus the vectorised exchanges of every round,
// about 9 ns per index at 90 rounds. One grows with the positions reached and the other with N,
// so they meet at a fixed fraction of N.
//
// Measured (90 rounds, SHA-NI, AVX-512 exchanges; two runs of three repetitions each on a shared
// machine, whose load moved single rows by up to a factor 1.5): the curves cross at about 7 draws
// for N = 1024, 18 for 4096, 70 for 16 384, 300 for 65 536, 1300 for 250 000, 4600 for 1 000 000
// (all at 32 increments, or mixed 16 .. 2048) and 9300 for 2 000 000: between N / 190 and N / 235
// from 4096 up, so N / 200. Near the switch the worse choice costs at most about 1.15 times the
// better one. The floor of 8 draws keeps the shortest walks on lists below 1600 per index, where
// one batch of four positions is cheaper than the unshuffle's fixed costs. An Electra proposer
// (about 64 draws) goes per index from about 12 800 validators up; an Electra sync committee of
// 32-increment validators (about 32 000 draws) takes the whole list up to about 6.5 million, a
// phase0 one (about 512 draws) only below about 100 000.
//
// The figures belong to the implementations named above. Re-run selection_strategy whenever
// either path changes speed, and move the two constants to where the curves meet.
//
// Args: n, balances, expected draws, strategy (1 per_index, 2 whole_list).
void selection_strategy(benchmark::State& state)
{
    const auto n = static_cast<uint32_t>(state.range(0));
    const Population& p = population(n, state.range(1));
    const auto strategy = static_cast<PositionStrategy>(state.range(3));
    const auto wanted_draws = static_cast<double>(state.range(2));
    // Draws per accepted candidate, from the same estimate the automatic choice uses.
    const double per_accept =
        cs::selection::estimate_draws(p.active, p.increments, 1, ByteCount::Two, 2048);
    const auto count = static_cast<uint32_t>(std::max(1.0, wanted_draws / per_accept));
    const auto seed = seed_number(2);
    cs::selection::WalkReport report;
    auto first = walk(seed, p, count, strategy, &report);
    const auto other = strategy == PositionStrategy::per_index ? PositionStrategy::whole_list
                                                               : PositionStrategy::per_index;
    auto check = walk(seed, p, count, other);
    if (!first.ok() || !check.ok() || first.value() != check.value()) {
        state.SkipWithError("strategies disagree");
        return;
    }
    for (auto _ : state) {
        auto r = walk(seed, p, count, strategy);
        benchmark::DoNotOptimize(r);
    }
    state.counters["count"] = count;
    state.counters["draws"] = static_cast<double>(report.draws);
    state.counters["draws_per_n"] = static_cast<double>(report.draws) / n;
    state.SetLabel(std::string(balances_label(state.range(1))) +
                   (strategy == PositionStrategy::per_index ? " per_index" : " whole_list"));
}

// The candidates of one Gloas slot: its beacon committees concatenated, about 1 000 000 / 32
// validators in shuffled order, out of a set of 1 000 000 whose increments are all listed.
struct SlotCommittees
{
    std::vector<uint32_t> candidates;
    std::vector<uint16_t> increments;
};

const SlotCommittees& slot_committees(int64_t balances)
{
    static std::map<int64_t, SlotCommittees> cache;
    auto [it, inserted] = cache.try_emplace(balances);
    if (inserted) {
        constexpr uint32_t k_validators = 1'000'000;
        constexpr uint32_t k_candidates = 31'250;
        std::mt19937_64 rng(0x9105 + static_cast<uint64_t>(balances));
        SlotCommittees& s = it->second;
        s.increments.resize(k_validators);
        for (auto& inc : s.increments) {
            inc = balances == all32 ? uint16_t{32} : static_cast<uint16_t>(16 + rng() % 2033);
        }
        std::vector<uint32_t> all(k_validators);
        for (uint32_t v = 0; v < k_validators; ++v) {
            all[v] = v;
        }
        std::shuffle(all.begin(), all.end(), rng);
        s.candidates.assign(all.begin(), all.begin() + k_candidates);
    }
    return it->second;
}

// Each iteration computes the committee through the Electra export and then the walk's digests
// alone: the digest_40_counters calls of k_digest_batch (8) blocks each that a walk of `draws`
// draws makes, through the same entry point. The reported time is the committee's; `digest_us`
// the digests', `ratio` the one over the other, summed over the iterations.
void selection_gloas_ptc(benchmark::State& state)
{
    const SlotCommittees& s = slot_committees(state.range(0));
    const auto seed = seed_number(3);
    constexpr uint32_t k_ptc_size = 512;
    cs::selection::WalkOptions options;
    cs::selection::WalkReport report;
    auto walked = cs::selection::select_by_balance(
        {seed, s.candidates, s.increments, k_max_effective_balance, k_increment, 0}, k_ptc_size,
        ByteCount::Two, options, &report);
    options.strategy = PositionStrategy::per_index;
    auto batched = cs::selection::select_by_balance(
        {seed, s.candidates, s.increments, k_max_effective_balance, k_increment, 0}, k_ptc_size,
        ByteCount::Two, options);
    if (!walked.ok() || !batched.ok() || walked.value() != batched.value() ||
        report.started_with != PositionStrategy::direct) {
        state.SkipWithError("payload-timeliness committee check failed");
        return;
    }
    constexpr size_t k_batch = 8;
    const uint64_t blocks = (report.draws + 15) / 16;
    const uint64_t digest_calls = (blocks + k_batch - 1) / k_batch;
    const auto digest_40_counters = cs::sha256::active().digest_40_counters;
    std::vector<uint8_t> digests(32 * k_batch);
    const auto [walk_seconds, digest_seconds] = time_beside(
        state,
        [&] {
            auto committee = cs::compute_sync_committee_indices_electra(
                {seed, s.candidates, s.increments, k_max_effective_balance, k_increment, 0},
                k_ptc_size);
            benchmark::DoNotOptimize(committee);
        },
        [&] {
            for (uint64_t call = 0; call < digest_calls; ++call) {
                digest_40_counters(seed.data(), call * k_batch, k_batch, digests.data());
                benchmark::DoNotOptimize(digests.data());
                benchmark::ClobberMemory();
            }
        });
    state.counters["digest_us"] =
        benchmark::Counter(digest_seconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = digest_seconds > 0 ? walk_seconds / digest_seconds : 0;
    state.counters["draws"] = static_cast<double>(report.draws);
    state.counters["digests"] = static_cast<double>(digest_calls * k_batch);
    state.SetLabel(balances_label(state.range(0)));
}

// The same committee through the per-index batches, as rounds 0 walked before it read the list
// in place; for comparison with selection_gloas_ptc.
void selection_gloas_ptc_batched(benchmark::State& state)
{
    const SlotCommittees& s = slot_committees(state.range(0));
    const auto seed = seed_number(3);
    cs::selection::WalkOptions options;
    options.strategy = PositionStrategy::per_index;
    for (auto _ : state) {
        auto r = cs::selection::select_by_balance(
            {seed, s.candidates, s.increments, k_max_effective_balance, k_increment, 0}, 512,
            ByteCount::Two, options);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(balances_label(state.range(0)));
}

void sizes_and_balances(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {250'000, 1'000'000, 2'000'000}) {
        for (int64_t balances : {all32, mixed}) {
            b->Args({n, balances});
        }
    }
}

// Expected walk lengths bracketing the measured crossover at each size. Short walks on the
// smaller lists use the mixed balances (about two draws per member), so that even a walk of a
// few draws selects several members; the cost of either strategy depends on the distinct
// positions reached, not on the balances.
void strategy_sweep(benchmark::internal::Benchmark* b)
{
    struct Row
    {
        int64_t n;
        int64_t balances;
        std::vector<int64_t> draws;
    };
    const Row rows[] = {
        {1024, mixed, {2, 4, 8, 16, 32}},
        {4096, mixed, {8, 16, 32, 64, 128}},
        {16'384, mixed, {32, 64, 128, 256, 512}},
        {65'536, mixed, {128, 256, 512, 1024, 2048}},
        {250'000, all32, {512, 1024, 2048, 4096, 8192}},
        {1'000'000, all32, {2048, 4096, 8192, 16'384}},
        {2'000'000, all32, {4096, 8192, 16'384, 32'768}},
        {1'000'000, mixed, {2048, 4096, 8192}},
    };
    for (const auto& row : rows) {
        for (int64_t draws : row.draws) {
            for (auto strategy : {PositionStrategy::per_index, PositionStrategy::whole_list}) {
                b->Args({row.n, row.balances, draws, static_cast<int64_t>(strategy)});
            }
        }
    }
}

BENCHMARK(selection_proposer_electra)
    ->Apply(sizes_and_balances)
    ->ArgNames({"n", "balances"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(selection_unshuffle)
    ->Arg(250'000)
    ->Arg(1'000'000)
    ->Arg(2'000'000)
    ->ArgNames({"n"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(selection_sync_committee_electra)
    ->Apply(sizes_and_balances)
    ->ArgNames({"n", "balances"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(selection_gloas_ptc)
    ->Arg(all32)
    ->Arg(mixed)
    ->ArgNames({"balances"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(selection_gloas_ptc_batched)
    ->Arg(all32)
    ->Arg(mixed)
    ->ArgNames({"balances"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(selection_strategy)
    ->Apply(strategy_sweep)
    ->ArgNames({"n", "balances", "draws", "strategy"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
