/*
 * Checks the hash input of the shuffle, a 37-byte buffer holding a 32-byte seed, one round byte
 * and a position window in four little-endian bytes. The tests set the round and window on a
 * buffer, hash it, and compare the digests with portable SHA-256 over the same bytes: 33 of them
 * for the pivot, 37 for the source. Other tests hand made-up digests to the functions that read a
 * pivot or a single bit, which checks those reading rules without hashing anything.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "shuffle/shuffle_hash_input.hpp"
#include "support/test_support.hpp"

namespace {

using cs::ShuffleHashInput;
using cs::sha256::Digest;

Digest portable_digest(const uint8_t* data, size_t length)
{
    Digest d;
    cs::sha256::sha256_portable(data, length, d.data());
    return d;
}

TEST(shuffle_hash_input, window_is_stored_little_endian_after_seed_and_round)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(1);
    struct Case
    {
        uint32_t window;
        std::array<uint8_t, 4> bytes;
    };
    // 0x01020304 has four different bytes, so a swapped pair or a big-endian store would show; 256
    // checks the carry into the second byte alone.
    const Case cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},          {1, {0x01, 0x00, 0x00, 0x00}},
        {256, {0x00, 0x01, 0x00, 0x00}},        {0x01020304, {0x04, 0x03, 0x02, 0x01}},
        {0xffffffff, {0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        ShuffleHashInput input(seed.data());
        input.set_round(0x1ab);  // the round byte keeps the low 8 bits
        input.set_position_window(c.window);
        EXPECT_TRUE(std::equal(seed.begin(), seed.end(), input.bytes.begin()));
        EXPECT_EQ(input.bytes[32], 0xab);
        EXPECT_EQ((std::array<uint8_t, 4>{input.bytes[33], input.bytes[34], input.bytes[35],
                                          input.bytes[36]}),
                  c.bytes)
            << "window " << c.window;
        EXPECT_EQ(input.position_window(), c.window);
    }
}

TEST(shuffle_hash_input, fresh_buffer_holds_seed_round_zero_window_zero)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(2);
    const ShuffleHashInput input(seed.data());
    // The braces zero the array, so bytes 32 to 36 expect round 0 and window 0 once the seed is
    // copied in.
    std::array<uint8_t, 37> expected{};
    std::copy(seed.begin(), seed.end(), expected.begin());
    EXPECT_EQ(input.bytes, expected);
}

TEST(shuffle_hash_input, digests_cover_33_and_37_bytes)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(3);
    ShuffleHashInput input(seed.data());
    input.set_round(7);
    // Taken before the loop writes a window, while the four window bytes are still zero.
    const Digest pivot_at_window_0 = cs::pivot_digest(input);
    for (uint32_t window : {1u, 256u, 0xdeadbeefu}) {
        input.set_position_window(window);
        // The pivot digest ignores whatever window the buffer holds.
        EXPECT_EQ(cs::pivot_digest(input), pivot_at_window_0);
        EXPECT_EQ(cs::pivot_digest(input), portable_digest(input.bytes.data(), 33));
        EXPECT_EQ(cs::source_digest(input), portable_digest(input.bytes.data(), 37));
    }
    EXPECT_NE(cs::source_digest(input), cs::pivot_digest(input));
}

TEST(shuffle_hash_input, hash_prefix_is_sha256_of_the_prefix)
{
    std::array<uint8_t, 64> buffer{};
    for (size_t k = 0; k < buffer.size(); ++k) {
        // The multiplier is odd, so the 64 bytes all differ modulo 256 and a misplaced or repeated
        // byte changes the digest.
        buffer[k] = static_cast<uint8_t>(k * 37 + 11);
    }
    // SHA-256 padding needs nine bytes, so 55 is the longest message that fits one 64-byte block
    // and 56 is the first to need a second.
    for (size_t length : {0u, 20u, 32u, 33u, 37u, 40u, 55u, 56u, 64u}) {
        EXPECT_EQ(cs::hash_prefix(buffer.data(), length), portable_digest(buffer.data(), length))
            << "length " << length;
    }
}

TEST(shuffle_hash_input, pivot_reads_first_eight_bytes_little_endian)
{
    Digest digest{};
    digest[0] = 0x01;
    // The value 1 is below the modulus and comes back whole; read big-endian it would be 2^56,
    // which leaves 0 modulo 2^40.
    EXPECT_EQ(cs::pivot_from_digest(digest, uint64_t{1} << 40), 1u);
    digest[0] = 0;
    digest[7] = 0x80;
    digest[8] = 0xff;  // past the eighth byte: ignored
    EXPECT_EQ(cs::pivot_from_digest(digest, UINT64_MAX), uint64_t{1} << 63);
    EXPECT_EQ(cs::pivot_from_digest(digest, 1000), (uint64_t{1} << 63) % 1000);
    EXPECT_EQ(cs::pivot_from_digest(digest, 1), 0u);
}

TEST(shuffle_hash_input, pivot_of_two_elements_is_parity_of_first_digest_byte)
{
    const std::vector<uint8_t> seed = cs::test::seed_bytes(4);
    ShuffleHashInput input(seed.data());
    int odd = 0;
    for (uint32_t round = 0; round < 64; ++round) {
        input.set_round(round);
        const Digest digest = portable_digest(input.bytes.data(), 33);
        // The higher digest bytes add multiples of 256, so modulo 2 only the lowest bit of byte 0
        // counts.
        EXPECT_EQ(cs::pivot(input, 2), digest[0] & 1u) << "round " << round;
        odd += digest[0] & 1;
    }
    // Both parities occur, so the comparison saw pivots 0 and 1.
    EXPECT_GT(odd, 0);
    EXPECT_LT(odd, 64);
}

// A digest with the single bit (byte, bit) set must decide exactly positions 8 byte + bit of every
// window: 255 is byte 31 bit 7 and 256 is byte 0 bit 0 (of the next window's digest).
TEST(shuffle_hash_input, source_bit_position_layout)
{
    for (size_t byte = 0; byte < 32; ++byte) {
        for (uint32_t bit = 0; bit < 8; ++bit) {
            Digest digest{};
            digest[byte] = static_cast<uint8_t>(1u << bit);
            // 768 positions span three windows, so byte 2 bit 3 must answer 1 at 19, 275 and 531
            // and 0 elsewhere.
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

}  // namespace
