/*
 * Tests the swap pass, which for each k below count exchanges list[lo + k] with list[hi - k] when
 * the bit of position hi - k is set. The scalar pass is checked against a plain loop and a
 * hand-worked list, and then serves as the yardstick for the vector passes on the same random
 * inputs. Whole lists are compared, so a write outside the pairs fails as well. The dispatch tests
 * cover the table order, lookup by name and load-time choice, and hand checked_or_scalar faulty
 * passes that it must replace with the scalar one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shuffle/swap_pass.hpp"
#include "support/test_support.hpp"

namespace {

namespace swap_pass = cs::swap_pass;

// The pass written as plainly as possible: exchange when the bit is set.
void naive_pass(std::vector<uint32_t>& list,
                const std::vector<uint8_t>& bits,
                size_t lo,
                size_t hi,
                size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const size_t j = hi - k;
        // The upper position of the pair selects the bit: with hi 9 and k 3, j is 6, read from
        // byte 0, bit 6.
        if (((bits[j >> 3] >> (j & 7)) & 1) != 0) {
            std::swap(list[lo + k], list[j]);
        }
    }
}

// bits holds one bit per list position, lowest bit of a byte first: position j is bit j & 7 of
// byte j >> 3.
struct PassInput
{
    std::vector<uint32_t> list;
    std::vector<uint8_t> bits;
};

// A list with 16 guard elements past hi and a bitmap exactly as long as a pass may read, both
// random.
PassInput random_input(std::mt19937_64& rng, size_t hi)
{
    PassInput in;
    // hi is an inclusive position, hence the + 1. The guards make a store that runs past hi show
    // up in the list comparison.
    in.list.resize(hi + 1 + 16);
    for (uint32_t& v : in.list) {
        v = static_cast<uint32_t>(rng());
    }
    // No spare bytes are added, so a read beyond the permitted padding leaves the vector, where a
    // memory checker can notice it.
    in.bits.resize((hi >> 3) + swap_pass::k_bitmap_padding);
    for (uint8_t& b : in.bits) {
        b = static_cast<uint8_t>(rng());
    }
    return in;
}

TEST(swap_pass, scalar_matches_naive_exchange)
{
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed());
    for (size_t lo = 0; lo < 20; ++lo) {
        for (size_t count = 0; count < 40; ++count) {
            for (size_t gap = 0; gap < 10; ++gap) {
                // The lower range ends at lo + count - 1 and the upper starts at lo + count + gap
                // + 1, so gap + 1 elements between them must stay untouched.
                const size_t hi = lo + 2 * count + gap;
                PassInput in = random_input(rng, hi);
                std::vector<uint32_t> expected = in.list;
                naive_pass(expected, in.bits, lo, hi, count);
                swap_pass::scalar().run(in.list.data(), in.bits.data(), lo, hi, count);
                ASSERT_EQ(in.list, expected) << "lo " << lo << " hi " << hi << " count " << count;
            }
        }
    }
}

TEST(swap_pass, scalar_exchanges_exactly_the_set_bits)
{
    // Positions 0 .. 9, pairs (0, 9), (1, 8), (2, 7), (3, 6), (4, 5); bits of 9 and 6 set.
    std::vector<uint32_t> list = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    std::vector<uint8_t> bits(2 + swap_pass::k_bitmap_padding, 0);
    bits[1] = 0x02;  // position 9
    bits[0] = 0x40;  // position 6
    // Only pairs (0, 9) and (3, 6) trade places: 10 with 19 and 13 with 16. The values 20 and 21
    // lie past hi and must stay.
    swap_pass::scalar().run(list.data(), bits.data(), 0, 9, 5);
    EXPECT_EQ(list, (std::vector<uint32_t>{19, 11, 12, 16, 14, 15, 13, 17, 18, 10, 20, 21}));
}

class vector_swap_pass : public testing::TestWithParam<const swap_pass::Implementation*>
{
  protected:
    const swap_pass::Implementation* implementation() const
    {
        // Null tells the test to skip. Running a pass whose instructions the CPU lacks would end
        // the whole test program instead of failing one test.
        return GetParam()->runs_here() ? GetParam() : nullptr;
    }
};

TEST_P(vector_swap_pass, matches_scalar_at_every_small_alignment)
{
    const swap_pass::Implementation* impl = implementation();
    if (impl == nullptr) {
        GTEST_SKIP() << cs::test::unavailable(GetParam()->name);
    }
    SCOPED_TRACE(cs::test::random_seed_trace());
    std::mt19937_64 rng(cs::test::random_seed());
    for (size_t lo = 0; lo < 40; ++lo) {
        for (size_t count = 0; count <= 40; ++count) {
            for (size_t gap = 0; gap < 20; ++gap) {
                // At gap 0 the two ranges touch: lo 0 and count 5 give hi 9, with innermost pair
                // (4, 5). Count 0 has its own form because 2 * count - 1 would wrap, giving a huge
                // hi at lo 0.
                const size_t hi = count == 0 ? lo + gap : lo + 2 * count - 1 + gap;
                PassInput in = random_input(rng, hi);
                // Copied before either pass runs, so both start from the same list and read the
                // same bitmap.
                std::vector<uint32_t> expected = in.list;
                swap_pass::scalar().run(expected.data(), in.bits.data(), lo, hi, count);
                impl->run(in.list.data(), in.bits.data(), lo, hi, count);
                ASSERT_EQ(in.list, expected)
                    << impl->name << " lo " << lo << " hi " << hi << " count " << count;
            }
        }
    }
}

TEST_P(vector_swap_pass, matches_scalar_on_large_passes)
{
    const swap_pass::Implementation* impl = implementation();
    if (impl == nullptr) {
        GTEST_SKIP() << cs::test::unavailable(GetParam()->name);
    }
    SCOPED_TRACE(cs::test::random_seed_trace());
    // The + 1 gives this test another random stream than the small-alignment test, still
    // replayable from the printed seed.
    std::mt19937_64 rng(cs::test::random_seed() + 1);
    for (int trial = 0; trial < 24; ++trial) {
        // Between 50000 and 99999 pairs, so long runs of a vector loop are covered; lo and the gap
        // each vary from 0 to 4999.
        const size_t count = 50000 + rng() % 50000;
        const size_t lo = rng() % 5000;
        const size_t hi = lo + 2 * count - 1 + rng() % 5000;
        PassInput in = random_input(rng, hi);
        std::vector<uint32_t> expected = in.list;
        swap_pass::scalar().run(expected.data(), in.bits.data(), lo, hi, count);
        impl->run(in.list.data(), in.bits.data(), lo, hi, count);
        ASSERT_EQ(in.list, expected)
            << impl->name << " lo " << lo << " hi " << hi << " count " << count;
    }
}

// The scalar pass is left out, as comparing it with itself would prove nothing. Passes this CPU
// cannot run are still listed, so they appear as skipped.
INSTANTIATE_TEST_SUITE_P(all,
                         vector_swap_pass,
                         testing::ValuesIn(cs::test::fast_paths_of(swap_pass::implementations())),
                         cs::test::NameOfParam{});

TEST(swap_pass_dispatch, load_time_choice_prefers_the_widest_available_pass)
{
    // The table lists the vector passes widest first and the scalar pass last.
    const std::span<const swap_pass::Implementation* const> table = swap_pass::implementations();
    // A fatal check, since back() and size() - 1 below need at least one entry.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), &swap_pass::scalar());
    const swap_pass::Implementation* expected = &swap_pass::scalar();
    for (const swap_pass::Implementation* impl : table.first(table.size() - 1)) {
        // Lookup by name must hide a pass that cannot run here, even though the table lists it.
        EXPECT_EQ(swap_pass::find(impl->name), impl->runs_here() ? impl : nullptr) << impl->name;
        // Once expected has left the scalar pass it is not replaced, so the first runnable entry
        // wins.
        if (expected == &swap_pass::scalar() && impl->runs_here()) {
            expected = impl;
        }
    }
    EXPECT_EQ(swap_pass::find("scalar"), &swap_pass::scalar());
    EXPECT_EQ(swap_pass::find("no such pass"), nullptr);
    // active() is read without setting a pass first, so this compares the choice already in force.
    EXPECT_EQ(&swap_pass::active(), expected) << "active: " << swap_pass::active().name;
    std::printf("load-time choice: %s\n", std::string(swap_pass::active().name).c_str());
}

// The scalar pass with one fault that shows only in some passes.
void skips_the_last_pair(uint32_t* list, const uint8_t* bits, size_t lo, size_t hi, size_t count)
{
    // An empty pass has no last pair; without the check, count - 1 would wrap to a huge count.
    swap_pass::scalar().run(list, bits, lo, hi, count == 0 ? 0 : count - 1);
}

void ignores_the_bits_past_the_first_word(uint32_t* list,
                                          const uint8_t* bits,
                                          size_t lo,
                                          size_t hi,
                                          size_t count)
{
    // The bitmap is const and belongs to the caller, so the bits are cleared in a copy of the full
    // readable length. Positions from 32 up then read as 0, while a pass with hi below 32 still
    // comes out right.
    std::vector<uint8_t> cut(bits, bits + (hi >> 3) + swap_pass::k_bitmap_padding);
    for (size_t i = 4; i < cut.size(); ++i) {
        cut[i] = 0;
    }
    swap_pass::scalar().run(list, cut.data(), lo, hi, count);
}

void wrong_only_on_long_passes(uint32_t* list,
                               const uint8_t* bits,
                               size_t lo,
                               size_t hi,
                               size_t count)
{
    swap_pass::scalar().run(list, bits, lo, hi, count);
    // Exchanges the outermost pair once more, whatever its bit says. The fault needs at least 101
    // pairs to show, so short self-test passes alone would miss it.
    if (count > 100) {
        std::swap(list[lo], list[hi]);
    }
}

void exchanges_every_pair(uint32_t* list,
                          const uint8_t* /*bits*/,
                          size_t lo,
                          size_t hi,
                          size_t count)
{
    // The result is right when all the bits read are set, so catching this takes a clear bit over
    // a pair of differing values.
    for (size_t k = 0; k < count; ++k) {
        std::swap(list[lo + k], list[hi - k]);
    }
}

TEST(swap_pass_dispatch, self_test_rejects_a_wrong_pass)
{
    struct Case
    {
        const char* fault;
        swap_pass::PassFunction run;
    };
    const Case cases[] = {
        {"skips the last pair", skips_the_last_pair},
        {"ignores the bits past the first word", ignores_the_bits_past_the_first_word},
        {"wrong only on long passes", wrong_only_on_long_passes},
        {"exchanges every pair", exchanges_every_pair},
    };
    // With no candidate at all, the scalar pass is the answer.
    EXPECT_EQ(&swap_pass::checked_or_scalar(nullptr), &swap_pass::scalar());
    for (const Case& c : cases) {
        // runs_here answers true, so availability gives no reason to turn the candidate down and
        // the results of run have to.
        const swap_pass::Implementation wrong{c.fault, [] { return true; }, c.run};
        EXPECT_EQ(&swap_pass::checked_or_scalar(&wrong), &swap_pass::scalar()) << c.fault;
    }

    // A correct candidate is kept, and the real vector passes pass the self-test.
    const swap_pass::Implementation copy = swap_pass::scalar();
    // The copy runs the scalar code from another address, so comparing addresses tells a kept
    // candidate from the fallback. Passing scalar() itself could not show the difference.
    EXPECT_EQ(&swap_pass::checked_or_scalar(&copy), &copy);
    for (const swap_pass::Implementation* impl : swap_pass::implementations()) {
        if (impl->runs_here()) {
            EXPECT_EQ(&swap_pass::checked_or_scalar(impl), impl) << impl->name;
        }
    }
}

}  // namespace
