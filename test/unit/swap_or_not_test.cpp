// The pieces of one swap-or-not round: the bytes that are hashed, the pivot and decision-bit reads
// of a digest, and the 32-bit flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reference/sha256.hpp"
#include "reference/swap_or_not.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/swap_or_not.hpp"
#include "support/test_support.hpp"

namespace {

using cs::sha256::Digest;

TEST(swap_or_not, hash_inputs_are_seed_round_byte_and_little_endian_window)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(1);
    struct Case
    {
        uint32_t window;
        std::array<uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},          {1, {0x01, 0x00, 0x00, 0x00}},
        {256, {0x00, 0x01, 0x00, 0x00}},        {0x01020304, {0x04, 0x03, 0x02, 0x01}},
        {0xffffffff, {0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        // The round byte keeps the low 8 bits.
        const std::array<uint8_t, 37> input = reference::source_input(seed, 0x1ab, c.window);
        EXPECT_TRUE(std::equal(seed.begin(), seed.end(), input.begin()));
        EXPECT_EQ(input[32], 0xab);
        EXPECT_EQ((std::array<uint8_t, 4>{input[33], input[34], input[35], input[36]}), c.bytes)
            << "window " << c.window;
        const std::array<uint8_t, 33> pivot = reference::pivot_input(seed, 0x1ab);
        EXPECT_TRUE(std::equal(pivot.begin(), pivot.end(), input.begin()));
    }

    std::array<uint8_t, 37> expected{};
    std::copy(seed.begin(), seed.end(), expected.begin());
    EXPECT_EQ(reference::source_input(seed, 0, 0), expected);
}

TEST(swap_or_not, digest_entry_points_hash_the_inputs)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(3);
    const Digest pivot = cs::sha256::digest_33(seed.data(), 7);
    EXPECT_EQ(pivot, reference::hash(reference::pivot_input(seed, 7)));
    for (uint32_t window : {0u, 1u, 256u, 0xdeadbeefu}) {
        const Digest source = cs::sha256::digest_37(seed.data(), 7, window);
        EXPECT_EQ(source, reference::hash(reference::source_input(seed, 7, window)))
            << "window " << window;
        EXPECT_NE(source, pivot);
    }

    // The entry points read their inputs from a buffer laid out as hashed, and the general
    // portable SHA-256 takes any prefix.
    std::array<uint8_t, 64> buffer{};
    for (size_t k = 0; k < buffer.size(); ++k) {
        buffer[k] = static_cast<uint8_t>(k * 37 + 11);
    }
    for (size_t length : {0u, 20u, 32u, 33u, 37u, 40u, 55u, 56u, 64u}) {
        Digest portable;
        cs::sha256::sha256_portable(buffer.data(), length, portable.data());
        EXPECT_EQ(portable, reference::sha256(buffer.data(), length)) << "length " << length;
    }
    uint64_t counter = 0;
    for (size_t k = 0; k < 8; ++k) {
        counter |= uint64_t{buffer[32 + k]} << (8 * k);
    }
    const auto window = static_cast<uint32_t>(counter >> 8);  // bytes 33 .. 36
    EXPECT_EQ(cs::sha256::digest_33(buffer.data(), buffer[32]),
              reference::sha256(buffer.data(), 33));
    EXPECT_EQ(cs::sha256::digest_37(buffer.data(), buffer[32], window),
              reference::sha256(buffer.data(), 37));
    EXPECT_EQ(cs::sha256::digest_40(buffer.data(), counter), reference::sha256(buffer.data(), 40));
}

TEST(swap_or_not, pivot_reads_first_eight_bytes_little_endian)
{
    Digest digest{};
    digest[0] = 0x01;
    EXPECT_EQ(cs::pivot_from_digest(digest.data(), uint64_t{1} << 40), 1u);
    digest[0] = 0;
    digest[7] = 0x80;
    digest[8] = 0xff;  // past the eighth byte: ignored
    EXPECT_EQ(cs::pivot_from_digest(digest.data(), UINT64_MAX), uint64_t{1} << 63);
    EXPECT_EQ(cs::pivot_from_digest(digest.data(), 1000), (uint64_t{1} << 63) % 1000);
    EXPECT_EQ(cs::pivot_from_digest(digest.data(), 1), 0u);
}

TEST(swap_or_not, pivot_of_two_elements_is_parity_of_first_digest_byte)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(4);
    int odd = 0;
    for (uint32_t round = 0; round < 64; ++round) {
        const Digest digest = reference::hash(reference::pivot_input(seed, round));
        const Digest fast = cs::sha256::digest_33(seed.data(), static_cast<uint8_t>(round));
        EXPECT_EQ(cs::pivot_from_digest(fast.data(), 2), digest[0] & 1u) << "round " << round;
        odd += digest[0] & 1;
    }
    // Both parities occur, so the comparison saw pivots 0 and 1.
    EXPECT_GT(odd, 0);
    EXPECT_LT(odd, 64);
}

// A digest with the single bit (byte, bit) set must decide exactly positions 8 byte + bit of every
// window: 255 is byte 31 bit 7 and 256 is byte 0 bit 0 (of the next window's digest).
TEST(swap_or_not, source_bit_position_layout)
{
    for (size_t byte = 0; byte < 32; ++byte) {
        for (uint32_t bit = 0; bit < 8; ++bit) {
            Digest digest{};
            digest[byte] = static_cast<uint8_t>(1u << bit);
            for (uint64_t position = 0; position < 768; ++position) {
                const bool expected = position % 256 == byte * 8 + bit;
                ASSERT_EQ(cs::source_bit(digest.data(), position), expected ? 1u : 0u)
                    << "byte " << byte << " bit " << bit << " position " << position;
            }
        }
    }
    Digest last{};
    last[31] = 0x80;
    EXPECT_EQ(cs::source_bit(last.data(), 255), 1u);
    Digest first{};
    first[0] = 0x01;
    EXPECT_EQ(cs::source_bit(first.data(), 256), 1u);
}

// The flip without a division against its definition, ((n - index + pivot) mod 2^32) mod n, at
// the edges: sums that wrap (n above 2^31), indices at or above n, pivots 0 and n - 1.
TEST(swap_or_not, flip_is_the_32_bit_remainder)
{
    for (uint32_t n : {1u, 2u, 1000u, 0x80000000u, 0x80000001u, 0xfffffffeu, 0xffffffffu}) {
        for (uint32_t pivot : {0u, 1u, n / 2, n - 1}) {
            if (pivot >= n) {
                continue;
            }
            for (uint32_t index : {0u, 1u, n / 3, n - 2, n - 1, n, n + 1, 0xffffffffu}) {
                const auto defined =
                    static_cast<uint32_t>(((uint64_t{n} - index + pivot) & 0xffffffffu) % n);
                EXPECT_EQ(cs::flip_of(index, n, pivot), defined)
                    << "n " << n << " pivot " << pivot << " index " << index;
                if (index < n) {
                    EXPECT_EQ(cs::flip_below_count(index, n, pivot), defined)
                        << "n " << n << " pivot " << pivot << " index " << index;
                }
            }
        }
    }
}

// The reference's digest memo: one seed's hashes shared by many compute_shuffled_index calls give
// the answers of calls that hash afresh, and each distinct hash is taken once: one pivot per round
// byte, one source per (round byte, window). Rounds past 255 reuse the digests of their round
// byte; counts past 256 reach several windows; the last case needs the 32-bit arithmetic.
TEST(swap_or_not, reference_digest_memo_takes_each_hash_once)
{
    using reference::Arithmetic;
    const std::vector<uint8_t> seed = cs::test::seed_bytes(11);
    struct Case
    {
        uint32_t index_count;
        uint32_t rounds;
    };
    const Case cases[] = {{1, 5}, {2, 10}, {200, 90}, {1000, 90}, {700, 300}, {0x80000005u, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.index_count) + " rounds " +
                     std::to_string(c.rounds));
        reference::DigestMemo memo(seed);
        reference::SourceWindows windows;
        for (const uint32_t index : {0u, 1u, c.index_count / 2, c.index_count - 1}) {
            if (index >= c.index_count) {
                continue;
            }
            const uint32_t plain = reference::compute_shuffled_index<Arithmetic::Uint32>(
                index, c.index_count, seed, c.rounds, &windows);
            EXPECT_EQ(reference::compute_shuffled_index<Arithmetic::Uint32>(
                          index, c.index_count, seed, c.rounds, nullptr, &memo),
                      plain)
                << "index " << index;
            if (c.index_count <= (uint32_t{1} << 31)) {
                EXPECT_EQ(reference::compute_shuffled_index<Arithmetic::Uint64>(
                              index, c.index_count, seed, c.rounds, nullptr, &memo),
                          plain)
                    << "index " << index;
            }
        }
        std::set<std::pair<uint32_t, uint32_t>> distinct_sources;
        for (const auto& [round, window] : windows) {
            distinct_sources.emplace(round % 256, window);
        }
        EXPECT_EQ(memo.hashes(), std::min(c.rounds, 256u) + distinct_sources.size());
    }
}

}  // namespace
