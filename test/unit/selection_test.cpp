// Balance-weighted selection: the recorded vectors, a plain transcription of the consensus
// specification on random inputs, and the relations between the four selectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "probes/selectors.hpp"
#include "reference/selection.hpp"
#include "selection/balance_weighted.hpp"
#include "selection/selectors.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "support/selection_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using cs::ByteCount;
using cs::selection::PositionStrategy;
using cs::selection::WalkOptions;
using cs::selection::WalkReport;
using cs::test::Seed;

// Balances and the increment are in the same unit, and what the acceptance test works with is
// their quotient: k_electra_max / k_gwei is 2048 increments and k_phase0_max / k_gwei is 32.
constexpr int64_t k_gwei = 1'000'000'000;
constexpr int64_t k_electra_max = 2048 * k_gwei;
constexpr int64_t k_phase0_max = 32 * k_gwei;

// Anything other than 1 becomes Two, so a table that holds the byte count as an int has to spell
// it 1 or 2. The int itself goes to the reference functions, the enum to the selectors.
ByteCount to_byte_count(int b)
{
    return b == 1 ? ByteCount::One : ByteCount::Two;
}

// The strategy tests compare two results of this function with EXPECT_EQ, which compares const
// char* values by address. Keep name_of on both sides of such a check; a literal written in a test
// is not sure to have the same address.
const char* name_of(PositionStrategy s)
{
    switch (s) {
        case PositionStrategy::automatic:
            return "automatic";
        case PositionStrategy::per_index:
            return "per_index";
        case PositionStrategy::whole_list:
            return "whole_list";
        case PositionStrategy::direct:
            return "direct";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new strategy is added but not named here.
    return "?";
}

// `direct` is taken at rounds 0 only; elsewhere a request for it walks per index.
constexpr PositionStrategy k_strategies[] = {
    PositionStrategy::automatic, PositionStrategy::per_index, PositionStrategy::whole_list,
    PositionStrategy::direct};

// One selection through select_by_balance with a forced strategy.
struct Walked
{
    // Stays empty when the selection is refused, so a later comparison with a non-empty
    // expectation fails too.
    std::vector<uint32_t> indices;
    // Filled by select_by_balance through the pointer that walk passes. The tests read the number
    // of draws, the strategy the walk started with, and whether it changed to the whole list on
    // the way.
    WalkReport report;
};

// Returns a value, so it cannot use the ASSERT macros, which need a void function. A refusal is
// recorded as a non-fatal failure and the caller goes on with empty indices.
Walked walk(const cs::SelectionParams& params,
            uint32_t count,
            ByteCount byte_count,
            PositionStrategy strategy)
{
    Walked out;
    WalkOptions options;
    options.strategy = strategy;
    auto r = cs::selection::select_by_balance(params, count, byte_count, options, &out.report);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().reason);
    if (r.ok()) {
        out.indices = std::move(r).value();
    }
    return out;
}

// Takes one generator step per byte and keeps the low 8 bits. The generator is passed by
// reference, so every call moves the caller's sequence on, and adding or reordering calls changes
// all inputs drawn after it.
Seed random_shuffling_seed(std::mt19937_64& rng)
{
    Seed s{};
    for (auto& b : s) {
        b = static_cast<uint8_t>(rng());
    }
    return s;
}

// How random_inputs fills the increments. The mix decides how often a draw is refused: against a
// maximum of 2048, all_32 accepts about one draw in 64, while all_max at the maximum accepts each
// one.
enum class Balances
{
    all_32,
    // The value comes from the max_increments argument of random_inputs, which the other kinds
    // ignore.
    all_max,
    phase0_mixed,   // 0 .. 32
    electra_mixed,  // 16 .. 2048
    any_u16,
};

// The two lists are indexed differently: active by position in the shuffled list, increments by
// the validator index found at that position.
struct Inputs
{
    Seed seed{};
    std::vector<uint32_t> active;
    std::vector<uint16_t> increments;
};

// n active validators drawn in random order from a set a quarter larger, so active positions and
// validator indices differ, with increments for the whole set.
Inputs random_inputs(std::mt19937_64& rng, uint32_t n, Balances balances, uint16_t max_increments)
{
    Inputs in;
    in.seed = random_shuffling_seed(rng);
    // The extra 1 keeps at least one validator inactive even when n / 4 is 0: n = 1 gives 2
    // validators, n = 1000 gives 1251.
    const uint32_t validators = n + n / 4 + 1;
    std::vector<uint32_t> all(validators);
    std::iota(all.begin(), all.end(), 0u);
    // Shuffling the numbers 0 to validators - 1 and taking the first n gives distinct active
    // validators. The standard leaves open how std::shuffle uses the generator, so the same random
    // seed can give other inputs with another standard library.
    std::shuffle(all.begin(), all.end(), rng);
    in.active.assign(all.begin(), all.begin() + n);
    in.increments.resize(validators);
    // Inactive validators get increments as well, so each index in active has an entry and no walk
    // over these inputs is refused for a missing one.
    for (auto& inc : in.increments) {
        switch (balances) {
            case Balances::all_32:
                inc = 32;
                break;
            case Balances::all_max:
                inc = max_increments;
                break;
            case Balances::phase0_mixed:
                inc = static_cast<uint16_t>(rng() % 33);
                break;
            case Balances::electra_mixed:
                // 2033 remainders, 0 to 2032, shifted by 16 give 16 to 2048 with both ends
                // included.
                inc = static_cast<uint16_t>(16 + rng() % 2033);
                break;
            case Balances::any_u16:
                inc = static_cast<uint16_t>(rng());
                break;
        }
    }
    return in;
}

// ---------------------------------------------------------------------------------------------
// Recorded vectors.

TEST(selection_vectors, proposer)
{
    std::string error;
    const auto cases = cs::test::load_proposer_cases(error);
    ASSERT_TRUE(error.empty()) << error;
    // A minimum number of cases, so that a truncated or empty set of vectors cannot let the loop
    // below pass without checking anything.
    ASSERT_GE(cases.size(), 10u);
    size_t electra_checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t k = 0; k < c.seeds.size(); ++k) {
            SCOPED_TRACE("seed " + std::to_string(k));
            const auto bc = to_byte_count(c.byte_count);
            auto general = cs::compute_proposer_index(c.params(c.seeds[k]), bc);
            ASSERT_TRUE(general.ok()) << general.error().reason;
            EXPECT_EQ(general.value(), c.results[k]);
            // The Electra selector takes no byte count and works with two-byte random values, so
            // it can be held against the recorded result only for those cases.
            if (c.byte_count == 2) {
                auto electra = cs::compute_proposer_index_electra(c.params(c.seeds[k]));
                ASSERT_TRUE(electra.ok()) << electra.error().reason;
                EXPECT_EQ(electra.value(), c.results[k]);
                ++electra_checked;
            }
            for (auto strategy : k_strategies) {
                SCOPED_TRACE(name_of(strategy));
                const auto w = walk(c.params(c.seeds[k]), 1, bc, strategy);
                EXPECT_EQ(w.indices, std::vector<uint32_t>{c.results[k]});
                // Draw indices count from 0, so a walk that ends on draw 5 made 6 draws. This
                // catches a walk that finds the right validator but skips or repeats a draw on the
                // way.
                EXPECT_EQ(w.report.draws, c.draw_indices[k] + 1);
            }
        }
    }
    // Fails if no vector used two-byte values, in which case the Electra comparison above would
    // never have run.
    EXPECT_GT(electra_checked, 0u);
}

TEST(selection_vectors, sync_committee)
{
    std::string error;
    const auto cases = cs::test::load_sync_committee_cases(error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bc = to_byte_count(c.byte_count);
        auto general = cs::compute_sync_committee_indices(c.params(), bc, c.size);
        ASSERT_TRUE(general.ok()) << general.error().reason;
        EXPECT_EQ(general.value(), c.result);
        if (c.byte_count == 2) {
            auto electra = cs::compute_sync_committee_indices_electra(c.params(), c.size);
            ASSERT_TRUE(electra.ok()) << electra.error().reason;
            EXPECT_EQ(electra.value(), c.result);
        }
        // Into storage of the committee's size, every entry written (the storage starts out
        // holding a value no vector's member has).
        const cs::SelectionParams params{c.seed,
                                         c.active_indices,
                                         c.increments,
                                         c.max_effective_balance,
                                         c.effective_balance_increment,
                                         c.rounds};
        // An empty optional means no refusal. The check is given the same parameters and size as
        // the calls that fill the storage below.
        EXPECT_FALSE(cs::check_sync_committee(params, c.size).has_value());
        std::vector<uint32_t> storage(c.size, 0xdeadbeefu);
        const auto into = cs::compute_sync_committee_indices_into(params, bc, storage);
        ASSERT_FALSE(into.has_value()) << into->reason;
        EXPECT_EQ(storage, c.result);
        if (c.byte_count == 2) {
            // Puts the filler back before the second call. Otherwise the correct members left by
            // the first call would hide entries that the Electra form fails to write.
            std::fill(storage.begin(), storage.end(), 0xdeadbeefu);
            const auto electra_into =
                cs::compute_sync_committee_indices_electra_into(params, storage);
            ASSERT_FALSE(electra_into.has_value()) << electra_into->reason;
            EXPECT_EQ(storage, c.result);
        }
        for (auto strategy : k_strategies) {
            SCOPED_TRACE(name_of(strategy));
            const auto w = walk(c.params(), c.size, bc, strategy);
            EXPECT_EQ(w.indices, c.result);
            // A vector without a last draw index expects a walk of 0 draws; otherwise the count is
            // the zero-based index plus 1.
            EXPECT_EQ(w.report.draws, c.last_draw_index ? *c.last_draw_index + 1 : 0);
        }
    }
}

// Gloas compute_balance_weighted_selection: the payload-timeliness committee (shuffle_indices
// false) is the Electra committee at rounds 0; with shuffle_indices true, size 1 is the Electra
// proposer and larger sizes the Electra sync committee.
TEST(selection_vectors, gloas)
{
    std::string error;
    const auto cases = cs::test::load_gloas_selection_cases(error);
    ASSERT_TRUE(error.empty()) << error;
    size_t unshuffled = 0;
    size_t proposers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto committee = cs::compute_sync_committee_indices_electra(c.params(), c.size);
        ASSERT_TRUE(committee.ok()) << committee.error().reason;
        EXPECT_EQ(committee.value(), c.result);
        // A selection of size 1 stops at the first accepted draw, which is what a proposer
        // selection does, so both selectors must give the same validator.
        if (c.size == 1) {
            auto proposer = cs::compute_proposer_index_electra(c.params());
            ASSERT_TRUE(proposer.ok()) << proposer.error().reason;
            EXPECT_EQ(proposer.value(), c.result[0]);
            ++proposers;
        }
        for (auto strategy : k_strategies) {
            SCOPED_TRACE(name_of(strategy));
            const auto w = walk(c.params(), c.size, ByteCount::Two, strategy);
            EXPECT_EQ(w.indices, c.result);
        }
        unshuffled += c.shuffle_indices ? 0 : 1;
    }
    // These three checks keep the vectors varied: at least one case without shuffling, at least
    // one of size 1, and, since cases outnumber the unshuffled ones, at least one with shuffling.
    EXPECT_GT(unshuffled, 0u);
    EXPECT_GT(proposers, 0u);
    EXPECT_GT(cases.size(), unshuffled);
}

// ---------------------------------------------------------------------------------------------
// Against the plain transcription, on random inputs.

struct ReferenceCase
{
    const char* name;
    uint32_t n;
    // 1 or 2. It goes to the reference loops as it is and to the selectors through to_byte_count.
    int byte_count;
    uint32_t rounds;
    // Size of the committee walk. Each case is also run with a count of 1 against the reference
    // proposer, whatever stands here.
    uint32_t count;
    Balances balances;
    int64_t max_effective_balance;
    int64_t increment;
    // What `automatic` must start with, when the case sits on a known side of the switch point.
    std::optional<PositionStrategy> automatic_starts_with;
};

// The acceptance test sees only max_effective_balance / increment, truncated toward zero: in
// divisor_not_exact, (33 * k_gwei - 1) / k_gwei is 32. Where that quotient is zero or negative
// every draw is accepted, so the negative rows check order and wrapping instead of refusals.
// Counts above n force a second pass over the list.
const ReferenceCase k_reference_cases[] = {
    {"n1", 1, 1, 90, 5, Balances::phase0_mixed, k_phase0_max, k_gwei, {}},
    {"n2_electra", 2, 2, 10, 9, Balances::electra_mixed, k_electra_max, k_gwei, {}},
    {"count_above_n", 7, 1, 90, 40, Balances::phase0_mixed, k_phase0_max, k_gwei, {}},
    {"rounds0", 100, 2, 0, 10, Balances::electra_mixed, k_electra_max, k_gwei,
     PositionStrategy::direct},
    {"rounds0_wraps", 30, 2, 0, 80, Balances::electra_mixed, k_electra_max, k_gwei,
     PositionStrategy::direct},
    {"rounds0_one_byte", 7, 1, 0, 40, Balances::phase0_mixed, k_phase0_max, k_gwei,
     PositionStrategy::direct},
    {"rounds0_negative_max", 20, 2, 0, 30, Balances::electra_mixed, -k_phase0_max, k_gwei,
     PositionStrategy::direct},
    // Random value 1 passes only for increments of 45 777 and more.
    {"rounds0_max_increments_3e9", 64, 2, 0, 3, Balances::any_u16, 3'000'000'000, 1,
     PositionStrategy::direct},
    // Only random values of 0 pass.
    {"rounds0_max_increments_int64_max", 5, 2, 0, 2, Balances::any_u16, INT64_MAX, 1,
     PositionStrategy::direct},
    {"rounds256", 300, 1, 256, 8, Balances::phase0_mixed, k_phase0_max, k_gwei, {}},
    {"rounds300", 50, 2, 300, 6, Balances::electra_mixed, k_electra_max, k_gwei, {}},
    {"phase0_all_max", 1000, 1, 90, 16, Balances::all_32, k_phase0_max, k_gwei, {}},
    {"phase0_mixed", 1000, 1, 90, 32, Balances::phase0_mixed, k_phase0_max, k_gwei, {}},
    {"one_byte_electra", 300, 1, 90, 10, Balances::electra_mixed, k_electra_max, k_gwei, {}},
    {"two_bytes_phase0", 400, 2, 90, 24, Balances::phase0_mixed, k_phase0_max, k_gwei, {}},
    {"any_u16", 64, 2, 10, 12, Balances::any_u16, 65535 * k_gwei, k_gwei, {}},
    {"divisor_not_exact", 40, 1, 10, 12, Balances::phase0_mixed, 33 * k_gwei - 1, k_gwei, {}},
    {"negative_max", 20, 2, 90, 30, Balances::electra_mixed, -k_phase0_max, k_gwei, {}},
    {"negative_divisor", 20, 1, 90, 30, Balances::phase0_mixed, k_phase0_max, -k_gwei, {}},
    {"max_increments_int64_max", 5, 1, 10, 3, Balances::any_u16, INT64_MAX, 1, {}},
    {"max_increments_near_int64_max", 5, 1, 10, 3, Balances::any_u16, INT64_MAX - 1, 3, {}},
    {"electra_all32_whole_list_side", 600, 2, 90, 20, Balances::all_32, k_electra_max, k_gwei,
     PositionStrategy::whole_list},
    // Past 2^19 validators the unshuffled copy of the active list lives in huge pages; this list
    // ends inside its second one.
    {"electra_all32_huge_page_whole_list", (1u << 19) + 1000, 2, 90, 4, Balances::all_32,
     k_electra_max, k_gwei, PositionStrategy::per_index},
    // An Electra proposer expects 64 draws, below the threshold at 16 000 validators.
    {"electra_all32_per_index_side", 16000, 2, 90, 1, Balances::all_32, k_electra_max, k_gwei,
     PositionStrategy::per_index},
};

TEST(selection_reference, random_inputs_agree_with_the_specification_loops)
{
    std::mt19937_64 rng(cs::test::random_seed());
    SCOPED_TRACE(cs::test::random_seed_trace());
    // The two sides of the switch point are placed for the constants in use.
    const WalkOptions defaults;
    // The whole-list row expects 20 members at 64 draws each, 1280 in all, which must reach the
    // threshold for 600 validators. The next line needs the 64 draws of one proposer to stay below
    // the threshold for 16 000. If the default constants move, these fail first and show that the
    // rows need new sizes.
    ASSERT_GE(20 * 64, cs::selection::whole_list_threshold(600, defaults));
    ASSERT_LT(64, cs::selection::whole_list_threshold(16000, defaults));
    for (const auto& c : k_reference_cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            // No row uses all_max, so the 32 passed here is not read. Each trial draws a new seed,
            // a new active order and new increments.
            const Inputs in = random_inputs(rng, c.n, c.balances, 32);
            const auto bc = to_byte_count(c.byte_count);
            const auto sync = reference::get_next_sync_committee_indices(
                in.seed, in.active, in.increments, c.byte_count, c.count, c.max_effective_balance,
                c.increment, c.rounds);
            const auto proposer =
                reference::compute_proposer_index(in.seed, in.active, in.increments, c.byte_count,
                                                  c.max_effective_balance, c.increment, c.rounds);
            // Both results are dereferenced in the strategy loop, so the test has to stop here if
            // the reference gives none.
            ASSERT_TRUE(sync && proposer);
            for (auto strategy : k_strategies) {
                SCOPED_TRACE(name_of(strategy));
                const auto w = walk({in.seed, in.active, in.increments, c.max_effective_balance,
                                     c.increment, c.rounds},
                                    c.count, bc, strategy);
                EXPECT_EQ(w.indices, sync->indices);
                // Every row asks for at least one member, so the reference walk has a last draw.
                // Equal indices alone could hide a difference in the refused draws after the first
                // member; equal draw counts make that much harder.
                EXPECT_EQ(w.report.draws, *sync->last_draw + 1);
                const auto p = walk({in.seed, in.active, in.increments, c.max_effective_balance,
                                     c.increment, c.rounds},
                                    1, bc, strategy);
                EXPECT_EQ(p.indices, proposer->indices);
                EXPECT_EQ(p.report.draws, *proposer->last_draw + 1);
                // The start is checked on the committee walk, not on the one with a count of 1,
                // whose expected number of draws is smaller and may fall on the other side of the
                // threshold.
                if (strategy == PositionStrategy::automatic && c.automatic_starts_with) {
                    EXPECT_EQ(name_of(w.report.started_with), name_of(*c.automatic_starts_with));
                }
            }
        }
    }
}

// A walk whose estimate is wrong: the evenly spread sample that estimate_draws reads sees only
// validators at the maximum, everyone else has increment 0, so the walk starts per index, meets
// far more positions than expected, and goes on with the whole list.
TEST(selection_reference, misjudged_walk_switches_to_the_whole_list)
{
    // Each random test adds its own offset to the common seed, so the tests use different
    // sequences and yet all repeat with one seed value.
    std::mt19937_64 rng(cs::test::random_seed() + 1);
    // 40 * 256, so the 256 sampled positions k * n / 256 fall exactly on the multiples of 40: 0,
    // 40, up to 10 200. A length that 256 does not divide would make the spacing uneven.
    const uint32_t n = 10240;
    const uint32_t count = 20;
    // The sample promises `count` draws, below the threshold; the walk needs about n / 256 draws
    // per member, beyond twice the threshold.
    const uint64_t threshold = cs::selection::whole_list_threshold(n, WalkOptions{});
    // The first condition makes the walk start per index, the second makes it run long enough to
    // switch: 20 * 10240 / 256 is 800 draws, and four times the threshold leaves room for a lucky
    // seed below the switch at twice the threshold.
    ASSERT_LT(count, threshold);
    ASSERT_GE(uint64_t{count} * n / 256, 4 * threshold);
    Inputs in = random_inputs(rng, n, Balances::all_32, 32);
    // Only the seed and the active order of random_inputs are kept. A validator with increment 0
    // passes only on a random value of 0, one in 65536 with two bytes.
    std::fill(in.increments.begin(), in.increments.end(), uint16_t{0});
    for (uint32_t k = 0; k < 256; ++k) {
        // Goes through active because increments are looked up by validator index. Writing to
        // increments[k * n / 256] would scatter the maximum over other positions, and the sample
        // would no longer see it everywhere.
        in.increments[in.active[k * n / 256]] = 2048;
    }
    const auto expected = reference::get_next_sync_committee_indices(
        in.seed, in.active, in.increments, 2, count, k_electra_max, k_gwei, 10);
    ASSERT_TRUE(expected);
    const auto w = walk({in.seed, in.active, in.increments, k_electra_max, k_gwei, 10}, count,
                        ByteCount::Two, PositionStrategy::automatic);
    // Without this, a walk that took the whole list from the beginning would give the same indices
    // and leave the switch untested.
    EXPECT_EQ(name_of(w.report.started_with), name_of(PositionStrategy::per_index));
    EXPECT_TRUE(w.report.switched_to_whole_list);
    EXPECT_EQ(w.indices, expected->indices);
    // The draw count must run on across the switch: restarting at draw 0 or repeating the draw at
    // which the strategy changes would show here.
    EXPECT_EQ(w.report.draws, *expected->last_draw + 1);
}

// ---------------------------------------------------------------------------------------------
// Relations between the selectors, and properties that pin down single steps of the walk.

TEST(selection_relations, electra_forms_and_first_member)
{
    std::mt19937_64 rng(cs::test::random_seed() + 2);
    struct Shape
    {
        uint32_t n;
        uint32_t rounds;
        Balances balances;
        int64_t max_effective_balance;
    };
    // The shapes cover a single validator, lists on which draws are often refused, and 300 rounds,
    // a round count the whole-list unshuffle does not take.
    const Shape shapes[] = {{1, 90, Balances::electra_mixed, k_electra_max},
                            {300, 90, Balances::electra_mixed, k_electra_max},
                            {3000, 90, Balances::all_32, k_electra_max},
                            {1000, 10, Balances::phase0_mixed, k_phase0_max},
                            {200, 300, Balances::electra_mixed, k_electra_max}};
    for (const auto& s : shapes) {
        SCOPED_TRACE("n=" + std::to_string(s.n) + " rounds=" + std::to_string(s.rounds));
        const Inputs in = random_inputs(rng, s.n, s.balances, 32);
        for (auto bc : {ByteCount::One, ByteCount::Two}) {
            auto proposer = cs::compute_proposer_index(
                {in.seed, in.active, in.increments, s.max_effective_balance, k_gwei, s.rounds}, bc);
            auto sync = cs::compute_sync_committee_indices(
                {in.seed, in.active, in.increments, s.max_effective_balance, k_gwei, s.rounds}, bc,
                64);
            ASSERT_TRUE(proposer.ok() && sync.ok());
            ASSERT_EQ(sync.value().size(), 64u);
            // Proposer and committee make the same draws from the same seed, and the proposer
            // stops at the first accepted one, which is the committee's first member.
            EXPECT_EQ(sync.value().front(), proposer.value());
            if (bc == ByteCount::Two) {
                auto proposer_electra = cs::compute_proposer_index_electra(
                    {in.seed, in.active, in.increments, s.max_effective_balance, k_gwei, s.rounds});
                auto sync_electra = cs::compute_sync_committee_indices_electra(
                    {in.seed, in.active, in.increments, s.max_effective_balance, k_gwei, s.rounds},
                    64);
                ASSERT_TRUE(proposer_electra.ok() && sync_electra.ok());
                EXPECT_EQ(proposer_electra.value(), proposer.value());
                EXPECT_EQ(sync_electra.value(), sync.value());
            }
        }
    }
}

TEST(selection_relations, one_validator_is_repeated)
{
    const Seed seed{7};
    // The only position is 0 and the only validator index is 3, so returning the position, or
    // reading the increment by position, would show.
    const std::vector<uint32_t> active{3};
    // Against a maximum of 32, one byte passes when 255 >= 32 * r, so r is 0 to 7, 8 of 256
    // values. Two bytes pass for r up to 2047, 2048 of 65536. Both are one in 32.
    const std::vector<uint16_t> increments{0, 0, 0, 1};  // one draw in 32 or so
    for (auto bc : {ByteCount::One, ByteCount::Two}) {
        for (auto strategy : k_strategies) {
            const auto w =
                walk({seed, active, increments, k_phase0_max, k_gwei, 90}, 7, bc, strategy);
            EXPECT_EQ(w.indices, std::vector<uint32_t>(7, 3u));
            // More draws than members shows that some were refused, so the walk went round the
            // one-entry list again instead of giving up.
            EXPECT_GT(w.report.draws, 7u);
        }
    }
}

// The expected walk when every draw is accepted: active[s(0)], active[s(1)], ..., wrapping
// after N, with s from ComputeShuffledIndex.
std::vector<uint32_t> shuffled_order(const Inputs& in, uint32_t count, uint32_t rounds)
{
    // The active list must not be empty: its length is also the divisor in the loop below.
    auto csi =
        cs::ComputeShuffledIndex::create(in.seed, static_cast<uint32_t>(in.active.size()), rounds);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        // The index is reduced modulo the length, so with 5 validators member 7 is the one at
        // shuffled position s(2), the same as member 2.
        out.push_back(in.active[csi.value().get(i % static_cast<uint32_t>(in.active.size()))]);
    }
    return out;
}

TEST(selection_relations, every_draw_accepted_gives_the_shuffled_order)
{
    std::mt19937_64 rng(cs::test::random_seed() + 3);
    struct AcceptAll
    {
        const char* name;
        Balances balances;
        // Passed to random_inputs as the increment of all validators for all_max; the rows with
        // other balances do not read it.
        uint16_t at;
        int64_t max_effective_balance;
        int64_t increment;
    };
    // Two ways to accept everything. At the maximum, even the largest random value passes: 255 *
    // 2048 >= 255 * 2048. With a quotient of zero or below, r * max_increments never exceeds the
    // left side, which is never negative: (k_gwei - 1) / k_gwei truncates to 0, and k_electra_max
    // / -k_gwei is -2048.
    const AcceptAll cases[] = {
        {"all_at_maximum_electra", Balances::all_max, 2048, k_electra_max, k_gwei},
        {"all_at_maximum_phase0", Balances::all_max, 32, k_phase0_max, k_gwei},
        {"all_at_maximum_u16", Balances::all_max, 65535, 65535 * k_gwei, k_gwei},
        {"max_increments_zero", Balances::any_u16, 0, k_gwei - 1, k_gwei},
        {"max_increments_zero_all_zero", Balances::all_max, 0, 0, k_gwei},
        {"max_increments_negative", Balances::phase0_mixed, 0, -k_phase0_max, k_gwei},
        {"negative_divisor", Balances::all_max, 0, k_electra_max, -k_gwei},
        {"int64_min_dividend", Balances::all_max, 0, INT64_MIN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t n : {5u, 700u}) {
            const Inputs in = random_inputs(rng, n, c.balances, c.at);
            // For 5 validators this is 13 members: two full rounds and 3 more.
            const uint32_t count = 2 * n + 3;  // goes round the list twice, with duplicates
            const auto expected = shuffled_order(in, count, 90);
            for (auto bc : {ByteCount::One, ByteCount::Two}) {
                for (auto strategy : k_strategies) {
                    SCOPED_TRACE(name_of(strategy));
                    const auto w = walk({in.seed, in.active, in.increments, c.max_effective_balance,
                                         c.increment, 90},
                                        count, bc, strategy);
                    EXPECT_EQ(w.indices, expected);
                    // As many draws as members means that none was refused, which the indices
                    // alone do not prove.
                    EXPECT_EQ(w.report.draws, count);
                }
            }
        }
    }
}

// Validator 5 sits at position 0 with the maximum increment; validator 0 sits at position 1 with
// increment 0. Read by position, both would have increment 0 and only random values of 0 would
// pass. The fixture is checked to tell the two readings apart.
TEST(selection_relations, increments_are_looked_up_by_validator_index)
{
    const Seed seed{0x42, 1, 2, 3};
    const std::vector<uint32_t> active{5, 0};
    const std::vector<uint16_t> increments{0, 0, 0, 0, 0, 32};
    // Stands in for the wrong reading: entries 0 and 1 of increments are both 0, so a lookup by
    // position would see zeros throughout. The reference run on this list gives the walk such a
    // mistake would produce.
    const std::vector<uint16_t> by_position{0, 0, 0, 0, 0, 0};
    const uint32_t count = 6;
    const auto expected = reference::get_next_sync_committee_indices(
        seed, active, increments, 1, count, k_phase0_max, k_gwei, 10);
    const auto misread = reference::get_next_sync_committee_indices(
        seed, active, by_position, 1, count, k_phase0_max, k_gwei, 10);
    ASSERT_TRUE(expected && misread);
    // If both readings ended on the same draw, the checks below could pass with a lookup by
    // position. Changing the seed or the count means making sure this still holds.
    ASSERT_NE(expected->last_draw, misread->last_draw);
    for (auto strategy : k_strategies) {
        const auto w = walk({seed, active, increments, k_phase0_max, k_gwei, 10}, count,
                            ByteCount::One, strategy);
        EXPECT_EQ(w.indices, expected->indices);
        EXPECT_EQ(w.report.draws, *expected->last_draw + 1);
    }
}

// Random value of draw i, hashed here with the general portable function.
uint32_t random_value_of_draw(const Seed& seed, uint64_t i, ByteCount byte_count)
{
    // A 32-byte digest serves 32 one-byte or 16 two-byte random values. Draw 37 is value 5 of
    // digest 1 with one byte and value 5 of digest 2 with two.
    const uint64_t per_digest = byte_count == ByteCount::One ? 32 : 16;
    uint8_t message[40];
    std::copy(seed.begin(), seed.end(), message);
    for (size_t b = 0; b < 8; ++b) {
        message[32 + b] = static_cast<uint8_t>((i / per_digest) >> (8 * b));
    }
    uint8_t digest[32];
    cs::sha256::sha256_portable(message, sizeof message, digest);
    const size_t k = static_cast<size_t>(i % per_digest);
    // Two-byte values are little-endian: value 5 takes byte 10 as the low half and byte 11 as the
    // high half, so the bytes 0x34, 0x12 read as 0x1234.
    return byte_count == ByteCount::One
               ? uint32_t{digest[k]}
               : uint32_t{digest[2 * k]} | (uint32_t{digest[2 * k + 1]} << 8);
}

// Draws whose random value no increment can beat are refused without reading the candidate's
// increment. With every increment at 65535 the accepted draws are exactly those with r at most
// max_value * 65535 / max_increments; the cases put that bound at a small r, reached with
// equality, and check that the walk took a draw at the bound.
TEST(selection_relations, random_value_at_the_largest_acceptable_one_is_accepted)
{
    const Seed seed{0x17, 0x2f, 3};
    const std::vector<uint32_t> active{2, 0, 1};
    const std::vector<uint16_t> increments(3, 65535);
    struct Case
    {
        ByteCount byte_count;
        // Passed as max_effective_balance with an increment of 1, so the quotient the selectors
        // compute is exactly this number.
        int64_t max_increments;
        uint32_t bound;  // the largest accepted random value
        uint32_t count;
    };
    const Case cases[] = {
        {ByteCount::One, 8355712, 2, 40},         // 2 * m = 255 * 65535 - 1
        {ByteCount::One, 16711425 / 7, 7, 40},    // 7 * m = 255 * 65535
        {ByteCount::Two, 1431612075, 3, 12},      // 3 * m = 65535 * 65535
        {ByteCount::Two, 1431612075 + 1, 2, 12},  // r = 3 now just fails
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("max_increments " + std::to_string(c.max_increments));
        const int bc = c.byte_count == ByteCount::One ? 1 : 2;
        const auto expected = reference::get_next_sync_committee_indices(
            seed, active, increments, bc, c.count, c.max_increments, 1, 1);
        ASSERT_TRUE(expected);
        // The left side of the acceptance test for an increment of 65535, the largest there is.
        // The int64_t operand matters: 65535 * 65535 is 4 294 836 225 and does not fit in a 32-bit
        // int.
        const int64_t top_lhs = (bc == 1 ? int64_t{255} : int64_t{65535}) * 65535;
        // Together with the next line this pins the bound from both sides: r = bound still passes
        // and bound + 1 does not. For 1431612075 the product with 3 equals the left side exactly,
        // and with 4 it exceeds it.
        ASSERT_LE(int64_t{c.bound} * c.max_increments, top_lhs);
        ASSERT_GT(int64_t{c.bound + 1} * c.max_increments, top_lhs);
        bool bound_drawn = false;
        // Runs up to and including the last draw, since later draws are never made and a bound
        // value there would prove nothing.
        for (uint64_t i = 0; i <= *expected->last_draw; ++i) {
            bound_drawn = bound_drawn || random_value_of_draw(seed, i, c.byte_count) == c.bound;
        }
        ASSERT_TRUE(bound_drawn) << "no draw at the bound: the case shows nothing";
        for (auto strategy : k_strategies) {
            SCOPED_TRACE(name_of(strategy));
            const auto w = walk({seed, active, increments, c.max_increments, 1, 1}, c.count,
                                c.byte_count, strategy);
            EXPECT_EQ(w.indices, expected->indices);
            EXPECT_EQ(w.report.draws, *expected->last_draw + 1);
        }
    }
}

TEST(selection_relations, count_zero_reads_no_list)
{
    const Seed seed{};
    // None of these indices has an entry in short_increments, which covers validator 0 alone, so
    // any draw would refuse the call.
    const std::vector<uint32_t> active{9, 10, 11};
    const std::vector<uint16_t> short_increments{32};
    struct Empty
    {
        const char* name;
        std::span<const uint32_t> active;
        std::span<const uint16_t> increments;
        uint32_t rounds;
    };
    // All three would be refused with a count of 1 or more. With a count of 0 there is no draw, so
    // the result is an empty committee and not an error.
    const Empty cases[] = {{"empty_active", {}, {}, 90},
                           {"increments_not_covering", active, short_increments, 90},
                           {"rounds_300", {}, {}, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto bc : {ByteCount::One, ByteCount::Two}) {
            auto r = cs::compute_sync_committee_indices(
                {seed, c.active, c.increments, k_electra_max, k_gwei, c.rounds}, bc, 0);
            ASSERT_TRUE(r.ok()) << r.error().reason;
            EXPECT_TRUE(r.value().empty());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The estimate behind the automatic choice.

TEST(selection_strategy, estimate_and_rule)
{
    // With four entries the estimate can read the whole list, and uniform increments make the
    // expected value exact.
    const std::vector<uint32_t> active{0, 1, 2, 3};
    const std::vector<uint16_t> all_32(4, 32);
    const std::vector<uint16_t> all_max(4, 2048);
    // Electra at 32: random values 0 .. 1023 of 65536 pass, one draw in 64.
    EXPECT_DOUBLE_EQ(cs::selection::estimate_draws(active, all_32, 512, ByteCount::Two, 2048),
                     512.0 * 64);
    // One byte: values 0 .. 3 of 256 pass.
    EXPECT_DOUBLE_EQ(cs::selection::estimate_draws(active, all_32, 10, ByteCount::One, 2048),
                     10.0 * 64);
    // Every validator is at the maximum, so each draw is accepted and the estimate equals the
    // count.
    EXPECT_DOUBLE_EQ(cs::selection::estimate_draws(active, all_max, 7, ByteCount::Two, 2048), 7.0);
    // A maximum of 0 or below also accepts every draw. The estimate has to treat it as a case of
    // its own, since a share of passing values worked out by dividing by it would be meaningless.
    EXPECT_DOUBLE_EQ(cs::selection::estimate_draws(active, all_32, 7, ByteCount::Two, 0), 7.0);
    EXPECT_DOUBLE_EQ(cs::selection::estimate_draws(active, all_32, 7, ByteCount::Two, -5), 7.0);

    using cs::selection::prefer_whole_list;
    using cs::selection::whole_list_threshold;
    // Own constants instead of the defaults, so tuning the defaults does not change the numbers
    // expected here: 1 000 000 / 32 is 31 250, and 1000 / 32 is 31, raised to the minimum of 100.
    WalkOptions rule;
    rule.whole_list_positions_per_draw = 32;
    rule.whole_list_min_draws = 100;
    EXPECT_EQ(whole_list_threshold(1'000'000, rule), 31250u);
    EXPECT_EQ(whole_list_threshold(1000, rule), 100u);  // the floor
    EXPECT_TRUE(prefer_whole_list(32768, 1'000'000, 90, rule));
    EXPECT_FALSE(prefer_whole_list(64, 1'000'000, 90, rule));
    // The threshold itself already prefers the whole list and one draw less does not. The pair 99
    // and 100 checks the same edge where the minimum applies.
    EXPECT_TRUE(prefer_whole_list(31250, 1'000'000, 90, rule));
    EXPECT_FALSE(prefer_whole_list(31249, 1'000'000, 90, rule));
    EXPECT_FALSE(prefer_whole_list(99, 1000, 90, rule));
    EXPECT_TRUE(prefer_whole_list(100, 1000, 90, rule));
    EXPECT_FALSE(prefer_whole_list(1e9, 1'000'000, 256, rule));  // the unshuffle takes 0..255
    // A huge expected length does not help here: at rounds 0 there is nothing to unshuffle, and
    // the next line says the same for a list of one entry.
    EXPECT_FALSE(prefer_whole_list(1e9, 1'000'000, 0, rule));
    EXPECT_FALSE(prefer_whole_list(1e9, 1, 90, rule));
}

// Every choice of plan_walk, at the list lengths where the unshuffle stops being available: above
// 2^31 entries the 32-bit single-index arithmetic wraps and the unshuffle's does not, so such a
// list is walked per index whatever is asked for and however long the walk, and never switches.
TEST(selection_strategy, plan_walk_table)
{
    using cs::selection::plan_walk;
    using cs::selection::WalkPlan;
    constexpr uint64_t k_half = uint64_t{1} << 31;
    static_assert(cs::selection::k_whole_list_max_indices == k_half);
    // The rows below hold for these default constants: a threshold of n / 200 draws, but at least
    // 8. Changing the defaults means changing switch_at and the rows at 1 000 000 validators with
    // them.
    const WalkOptions defaults;
    // The switch comes at twice the threshold, so a walk slightly longer than estimated stays per
    // index. For 1 000 000 validators that is 2 * 5000 = 10 000 positions.
    const auto switch_at = [&](uint64_t n) { return 2 * std::max<uint64_t>(n / 200, 8); };
    constexpr double k_long = 1e12;  // beyond the threshold of every length below
    constexpr double k_short = 64;   // an Electra proposer
    constexpr auto automatic = PositionStrategy::automatic;
    constexpr auto per_index = PositionStrategy::per_index;
    constexpr auto whole_list = PositionStrategy::whole_list;
    constexpr auto direct = PositionStrategy::direct;
    struct Row
    {
        PositionStrategy requested;
        double expected_draws;
        uint64_t n;
        uint32_t rounds;
        PositionStrategy start;
        // No value means the walk never switches. That holds for starts other than per index, for
        // forced strategies, and for lists or round counts the unshuffle does not take.
        std::optional<uint64_t> switch_positions;
    };
    const Row rows[] = {
        // The initial choice of a long walk, around 2^31.
        {automatic, k_long, k_half - 1, 90, whole_list, std::nullopt},
        {automatic, k_long, k_half, 90, whole_list, std::nullopt},
        {automatic, k_long, k_half + 1, 90, per_index, std::nullopt},
        {automatic, k_long, uint64_t{UINT32_MAX}, 90, per_index, std::nullopt},
        {automatic, k_long, k_half + 1, 10, per_index, std::nullopt},
        // The mid-walk switch of a short walk, around 2^31.
        {automatic, k_short, k_half - 1, 90, per_index, switch_at(k_half - 1)},
        {automatic, k_short, k_half, 90, per_index, switch_at(k_half)},
        {automatic, k_short, k_half + 1, 90, per_index, std::nullopt},
        {automatic, k_short, uint64_t{UINT32_MAX}, 90, per_index, std::nullopt},
        // Forced strategies, around 2^31.
        {whole_list, k_short, k_half, 90, whole_list, std::nullopt},
        {whole_list, k_short, k_half + 1, 90, per_index, std::nullopt},
        {per_index, k_long, k_half - 1, 90, per_index, std::nullopt},
        {per_index, k_long, k_half + 1, 90, per_index, std::nullopt},
        // Round counts and lengths the unshuffle does not take.
        {automatic, k_long, 1'000'000, 256, per_index, std::nullopt},
        {automatic, k_long, 1, 90, per_index, std::nullopt},
        {whole_list, k_long, 1'000'000, 256, per_index, std::nullopt},
        // At the threshold of an ordinary list.
        {automatic, 5000, 1'000'000, 90, whole_list, std::nullopt},
        {automatic, 4999, 1'000'000, 90, per_index, 10'000},
        // Rounds 0 reads the list in place at every length, unless a strategy is forced.
        {automatic, k_long, 31'250, 0, direct, std::nullopt},
        {automatic, k_short, 1, 0, direct, std::nullopt},
        {automatic, k_long, k_half + 1, 0, direct, std::nullopt},
        {direct, k_short, 31'250, 0, direct, std::nullopt},
        {per_index, k_short, 31'250, 0, per_index, std::nullopt},
        {whole_list, k_long, 31'250, 0, per_index, std::nullopt},
        {direct, k_short, 31'250, 90, per_index, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(name_of(row.requested)) + " n=" + std::to_string(row.n) +
                     " rounds=" + std::to_string(row.rounds) +
                     " draws=" + std::to_string(row.expected_draws));
        // The plan depends on the length alone and no list is passed, which is why the rows can go
        // past 2^31 entries without allocating anything.
        const WalkPlan plan =
            plan_walk(row.requested, row.expected_draws, row.n, row.rounds, defaults);
        EXPECT_EQ(name_of(plan.start), name_of(row.start));
        // Compares the optionals themselves: a switch planned where none is expected fails, and so
        // does a missing one.
        EXPECT_EQ(plan.switch_at_positions, row.switch_positions);
    }
}

}  // namespace
