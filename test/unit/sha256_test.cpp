/*
 * Checks SHA-256 digests in three layers, each resting on the one before. The portable function is
 * compared with fixed digests, then becomes the reference for the implementations in the table:
 * single and batch entry points must give the digest of the equivalent byte message, a 32-byte
 * seed followed by a round byte, a window or a counter. The last tests cover the process-wide
 * choice of implementation: which one is active at load time, how it is switched, and how the
 * self-test falls back to the portable one. Digests are mostly compared as hex strings, so a
 * failure prints both values in readable form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sha256/sha256.hpp"
#include "support/test_support.hpp"

namespace {

namespace sha = cs::sha256;

// Writes two lowercase digits per byte, high half first, so 0xba becomes "ba". The case matters
// because the result is compared as text with lowercase literals.
std::string to_hex(const uint8_t* bytes, size_t length)
{
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += k_digits[bytes[i] >> 4];
        hex += k_digits[bytes[i] & 15];
    }
    return hex;
}

// Hashes the whole message in one call. Everything below that needs an expected digest for a byte
// message goes through here.
std::string portable_hex(const std::vector<uint8_t>& message)
{
    uint8_t out[32];
    sha::sha256_portable(message.data(), message.size(), out);
    return to_hex(out, 32);
}

std::vector<uint8_t> bytes_of(std::string_view text)
{
    // The iterators do not convert to uint8_t, so the braces pick the range constructor and copy
    // the characters, not a two-element list.
    return {text.begin(), text.end()};
}

// ------------------------------------------------------------------------------------------
// The general portable function against published and independently computed digests.

TEST(sha256_portable, nist_vectors)
{
    struct Case
    {
        // An owning string, because the million-byte message is built at run time.
        std::string message;
        const char* digest;
    };
    // The messages are 0, 3, 56, 112 and 1000000 bytes long. 56 bytes no longer leave room for the
    // padding in one block. 1000000 is 15625 * 64, so there the padding fills a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "m"
         "nopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // One side is a std::string, so the digest literal is compared by content and not by
        // address.
        EXPECT_EQ(portable_hex(bytes_of(c.message)), c.digest)
            << "message length " << c.message.size();
    }
}

// Message of `length` bytes, byte i = 37 i + 11 (mod 256). The digests below were computed once
// with coreutils `sha256sum` over the same bytes.
std::vector<uint8_t> pattern_message(size_t length)
{
    std::vector<uint8_t> message(length);
    for (size_t i = 0; i < length; ++i) {
        // The cast does the reduction modulo 256: i = 7 gives 259 + 11 = 270, stored as 14. As 37
        // is odd, 256 consecutive bytes are all different, so a lost or misplaced byte changes the
        // message.
        message[i] = static_cast<uint8_t>(37 * i + 11);
    }
    return message;
}

// Padding takes at least 9 bytes, one marker byte and an 8-byte length: 55 + 9 = 64 fills one
// block exactly, while 56 + 9 = 65 spills into a second. Lengths 33, 37 and 40 are those of the
// specialised entry points: a seed plus 1, 5 or 8 bytes.
TEST(sha256_portable, padding_boundaries_match_sha256sum)
{
    struct Case
    {
        size_t length;
        const char* digest;
    };
    // 55/56 and 119/120: the last length whose padding fits the same block, and the first that
    // needs one more. 63/64/65 and 127/128: around whole blocks.
    const Case cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "e7cf46a078fed4fafd0b5e3aff144802b853f8ae459a4f0c14add3314b7cc3a6"},
        {31, "0cc420417cb6a768e632bf1be8d1f197c9c0e9dd1dd2021e3bd37c46cee0516f"},
        {32, "83b7a8ed859053c81d818870fab1f8b1ae44d06a98a9665d369a8fd7d2838ded"},
        {33, "e19474c88a4056ba021fa047becc8366c59b3a933931d508ec4543450731132f"},
        {37, "c33aef5769fc88357a5805ef4e4d171ce91fdacf03d93c7826a944d4a725d11b"},
        {40, "76def75856e5d73ece011b058b02d205991a48f0fcf8b7ddcc24005d57759b23"},
        {55, "2900465fcb533e05a158fd2b3be0e5e3b03740d83060aa3580e0d98a96bf2384"},
        {56, "31454ff48ef36af2f08fd511bdc37d9d5855ac23e992e5ff5445cb6b7674a674"},
        {63, "5f6401b96532c36de4e65beec0409b69b1d181864c8009b7a04f43e5d56350d1"},
        {64, "94eb5de4943613fd048dc93393ab06877405faa39c11f53e9386083339833e7e"},
        {65, "fc518669b6eb4b4dd91827ecacef86689c725bd5bab888fd3b26dbb196eec954"},
        {119, "b0dc41b1a384e2f1203f0351b38fbeaafceef577ce1191d5bfc25da39f721eae"},
        {120, "5df24dd802ac26132ce608dcb5f09841eef039ee0f152acf98d26d17fe4e88e6"},
        {127, "0fe729ff19257bd6fec853acc2ea355f6b34b58e6c0f684c3e188fcdfcd9baae"},
        {128, "0aedd4856f8eba0963627336ad5144a9a7dbe12498e6066f0165fc97d8ddee4c"},
        {1000, "57799de80e3dd6e2ac4d40c41a150d1662f7f87d0d994776a2fdc37c39b0ea4e"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portable_hex(pattern_message(c.length)), c.digest) << "length " << c.length;
    }
}

// ------------------------------------------------------------------------------------------
// Every specialised entry point of every implementation against the general portable function
// on the equivalent byte message.

// Seeds live in exactly 32 bytes of their own allocation, one byte past an aligned start, so a
// read past the seed or an aligned load of it shows up under a sanitizer or valgrind.
class Seed
{
  public:
    explicit Seed(const std::array<uint8_t, 32>& bytes) : storage_(33)
    {
        // The seed fills indices 1 to 32, so its last byte is the last of the allocation. Index 0
        // only shifts the start and is never part of a message.
        std::copy(bytes.begin(), bytes.end(), storage_.begin() + 1);
    }
    // Computed from the object's own storage at each call, so a copied Seed points into its own
    // copy. The pointer is valid only as long as this Seed lives.
    [[nodiscard]] const uint8_t* data() const { return storage_.data() + 1; }
    [[nodiscard]] std::vector<uint8_t> message() const { return {data(), data() + 32}; }

  private:
    std::vector<uint8_t> storage_;
};

// Appends the low `bytes` bytes of value, least significant first: 0x12345678 with 4 bytes appends
// 78 56 34 12. `bytes` must not exceed 8, since a shift by 64 or more is undefined.
void append_le(std::vector<uint8_t>& message, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        message.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Builds the 33-byte message in full and hashes it with the general function, so the expected
// digest shares no code path with the specialised call under test.
std::string expected_33(const Seed& seed, uint8_t round)
{
    std::vector<uint8_t> message = seed.message();
    message.push_back(round);
    return portable_hex(message);
}

// The round byte comes before the window. Round 0x80 and window 0x100 append 80 00 01 00 00 to the
// seed, 37 bytes in all.
std::string expected_37(const Seed& seed, uint8_t round, uint32_t window)
{
    std::vector<uint8_t> message = seed.message();
    message.push_back(round);
    append_le(message, window, 4);
    return portable_hex(message);
}

// There is no round byte here: the counter follows the seed directly as 8 bytes. Counter 2^32
// appends 00 00 00 00 01 00 00 00.
std::string expected_40(const Seed& seed, uint64_t counter)
{
    std::vector<uint8_t> message = seed.message();
    append_le(message, counter, 8);
    return portable_hex(message);
}

// The parameter is a pointer to an implementation that the fixture does not own. Each TEST_P below
// runs once per parameter.
class Sha256Implementation : public ::testing::TestWithParam<const sha::Implementation*>
{
  protected:
    void SetUp() override
    {
        impl_ = GetParam();
        // Must come before any digest call, because an entry point may use instructions this CPU
        // lacks. A skip in SetUp also keeps the test body from running.
        if (!impl_->runs_here()) {
            GTEST_SKIP() << cs::test::unavailable(impl_->name);
        }
        const uint64_t seed = cs::test::random_seed();
        // SetUp runs for each test, but the initialiser of a function-local static runs once, so
        // the seed is printed a single time per process.
        static const bool printed = [seed] {
            std::printf("random seed = %llu (set CS_TEST_SEED to repeat)\n",
                        static_cast<unsigned long long>(seed));
            return true;
        }();
        (void)printed;
        // googletest builds a new fixture for each test, so each has its own generator, and the
        // draws of one test do not shift those of another.
        rng_.seed(seed);
    }

    // Edge seeds and a few random ones.
    std::vector<Seed> seeds()
    {
        std::array<uint8_t, 32> zeros{};
        std::array<uint8_t, 32> ones{};
        ones.fill(0xff);
        std::array<uint8_t, 32> counting{};
        for (size_t i = 0; i < 32; ++i) {
            counting[i] = static_cast<uint8_t>(i);
        }
        std::vector<Seed> list{Seed(zeros), Seed(ones), Seed(counting)};
        for (int k = 0; k < 8; ++k) {
            std::array<uint8_t, 32> bytes{};
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(rng_());
            }
            list.emplace_back(bytes);
        }
        return list;
    }

    const sha::Implementation* impl_ = nullptr;
    std::mt19937_64 rng_;
};

TEST_P(Sha256Implementation, digest_33)
{
    for (const Seed& seed : seeds()) {
        // 0x7f and 0x80 lie on either side of the sign bit, which matters if the byte is ever
        // widened as signed. The loop variable is unsigned, not uint8_t, so a failure prints a
        // number instead of a character.
        for (unsigned round : {0u, 1u, 0x7fu, 0x80u, 0xffu, unsigned(rng_() & 0xff)}) {
            uint8_t out[32];
            impl_->digest_33(seed.data(), static_cast<uint8_t>(round), out);
            ASSERT_EQ(to_hex(out, 32), expected_33(seed, static_cast<uint8_t>(round)))
                << impl_->name << " round " << round;
        }
    }
}

TEST_P(Sha256Implementation, digest_37)
{
    for (const Seed& seed : seeds()) {
        for (unsigned round : {0u, 0x80u, 0xffu, unsigned(rng_() & 0xff)}) {
            // 1, 0x100, 0x10000 and 0x1000000 each set a different byte of the window, and
            // 0x12345678 has four distinct bytes, so a swapped or dropped byte changes the digest.
            // The random value is drawn anew for each round.
            for (uint32_t window : {0u, 1u, 0xffu, 0x100u, 0x10000u, 0x1000000u, 0x12345678u,
                                    0xfffffffeu, 0xffffffffu, uint32_t(rng_())}) {
                uint8_t out[32];
                impl_->digest_37(seed.data(), static_cast<uint8_t>(round), window, out);
                ASSERT_EQ(to_hex(out, 32), expected_37(seed, static_cast<uint8_t>(round), window))
                    << impl_->name << " round " << round << " window " << window;
            }
        }
    }
}

TEST_P(Sha256Implementation, digest_40)
{
    for (const Seed& seed : seeds()) {
        // 0xffffffff and 2^32 lie on either side of the border between the two 32-bit halves.
        // 0x0102030405060708 has eight distinct bytes, which exposes a wrong byte order or
        // exchanged halves.
        for (uint64_t counter :
             {uint64_t{0}, uint64_t{1}, uint64_t{0xff}, uint64_t{0x100}, uint64_t{0xffffffff},
              uint64_t{1} << 32, uint64_t{0x0102030405060708}, uint64_t{1} << 63, ~uint64_t{0},
              uint64_t{rng_()}}) {
            uint8_t out[32];
            impl_->digest_40(seed.data(), counter, out);
            ASSERT_EQ(to_hex(out, 32), expected_40(seed, counter))
                << impl_->name << " counter " << counter;
        }
    }
}

// Batch outputs go to a buffer with guard bytes on both sides, which must stay untouched.
class GuardedOutput
{
  public:
    // The layout is 64 guard bytes, 32 * count digest bytes, 64 guard bytes, all filled with the
    // same value. With count 0 only guards remain, so a single byte written there is noticed. A
    // digest that was never written keeps the fill and fails its comparison.
    explicit GuardedOutput(size_t count) : bytes_(32 * count + 2 * k_guard, k_fill) {}
    [[nodiscard]] uint8_t* digests() { return bytes_.data() + k_guard; }
    [[nodiscard]] std::string digest_hex(size_t k) { return to_hex(digests() + 32 * k, 32); }
    [[nodiscard]] bool guards_intact() const
    {
        for (size_t i = 0; i < k_guard; ++i) {
            // Walks both guards at once, the front one from the start and the back one from the
            // end.
            if (bytes_[i] != k_fill || bytes_[bytes_.size() - 1 - i] != k_fill) {
                return false;
            }
        }
        return true;
    }

  private:
    // Room for two digests on each side, so an overrun of one or two digests lands in the guard
    // and is reported instead of corrupting other memory.
    static constexpr size_t k_guard = 64;
    static constexpr uint8_t k_fill = 0xcd;
    std::vector<uint8_t> bytes_;
};

// 0 must write nothing. The others lie at and around 4 and 8, and 17 is two eights plus one, so
// full groups of four or eight are met with and without leftover digests.
constexpr size_t k_batch_counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 17};

TEST_P(Sha256Implementation, digest_37_windows)
{
    const std::vector<Seed> all_seeds = seeds();
    for (size_t s = 0; s < all_seeds.size(); ++s) {
        const Seed& seed = all_seeds[s];
        // The all-zero seed goes with round 0 and the all-ones seed with round 0xff, so the
        // extremes meet in one message. Other seeds get the low byte of a random draw.
        const auto round = static_cast<uint8_t>(s == 0 ? 0 : s == 1 ? 0xff : rng_());
        // 0xfffffffa: windows wrap from 2^32 - 1 to 0 inside a group of streams.
        for (uint32_t first : {0u, 0xfffu, 0xfffffffau, uint32_t(rng_())}) {
            for (size_t count : k_batch_counts) {
                GuardedOutput out(count);
                impl_->digest_37_windows(seed.data(), round, first, count, out.digests());
                ASSERT_TRUE(out.guards_intact())
                    << impl_->name << " wrote outside " << count << " digests";
                for (size_t k = 0; k < count; ++k) {
                    // The cast gives the 32-bit wrap that the entry point must follow: first
                    // 0xfffffffa with k = 6 is window 0, reached from count 7 on.
                    const auto window = static_cast<uint32_t>(first + k);
                    ASSERT_EQ(out.digest_hex(k), expected_37(seed, round, window))
                        << impl_->name << " first " << first << " count " << count << " digest "
                        << k;
                }
            }
        }
    }
}

TEST_P(Sha256Implementation, digest_40_counters)
{
    const std::vector<Seed> all_seeds = seeds();
    for (const Seed& seed : all_seeds) {
        // ~0 - 5: counters wrap from 2^64 - 1 to 0; 2^32 - 3: carry into the high word.
        for (uint64_t first : {uint64_t{0}, uint64_t{0xfffffffd}, ~uint64_t{0} - 5, rng_()}) {
            for (size_t count : k_batch_counts) {
                GuardedOutput out(count);
                impl_->digest_40_counters(seed.data(), first, count, out.digests());
                ASSERT_TRUE(out.guards_intact())
                    << impl_->name << " wrote outside " << count << " digests";
                for (size_t k = 0; k < count; ++k) {
                    // The sum is 64 bits wide and wraps by itself: ~0 - 5 plus 6 is counter 0.
                    // From 0xfffffffd, k = 3 gives 2^32, so the carry first appears with count 4.
                    ASSERT_EQ(out.digest_hex(k), expected_40(seed, first + k))
                        << impl_->name << " first " << first << " count " << count << " digest "
                        << k;
                }
            }
        }
    }
}

TEST_P(Sha256Implementation, digest_33_rounds)
{
    const std::vector<Seed> all_seeds = seeds();
    for (const Seed& seed : all_seeds) {
        // 0xfb: round bytes wrap from 0xff to 0 inside a group of streams; 300 rounds wrap once
        // and a half.
        for (unsigned first : {0u, 0xfbu, unsigned(rng_() & 0xff)}) {
            for (size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{9}, size_t{90},
                                 size_t{256}, size_t{300}}) {
                GuardedOutput out(count);
                impl_->digest_33_rounds(seed.data(), static_cast<uint8_t>(first), count,
                                        out.digests());
                ASSERT_TRUE(out.guards_intact())
                    << impl_->name << " wrote outside " << count << " digests";
                for (size_t k = 0; k < count; ++k) {
                    // The round is reduced modulo 256: first 0xfb with k = 5 gives round 0. In
                    // batches of more than 256, digest 256 must therefore equal digest 0.
                    ASSERT_EQ(out.digest_hex(k), expected_33(seed, static_cast<uint8_t>(first + k)))
                        << impl_->name << " first " << first << " count " << count << " digest "
                        << k;
                }
            }
        }
    }
}

TEST_P(Sha256Implementation, digest_37_window_list)
{
    const std::vector<Seed> all_seeds = seeds();
    for (size_t s = 0; s < all_seeds.size(); ++s) {
        const Seed& seed = all_seeds[s];
        const auto round = static_cast<uint8_t>(s == 0 ? 0 : s == 1 ? 0xff : rng_());
        // Edge windows, repeats next to each other and apart, then random ones: every stream
        // of a group meets each kind.
        std::vector<uint32_t> windows{0xffffffffu, 0, 0, 0x100, 0xffffffffu, 1, 0x12345678u};
        // Seven fixed windows and 34 random ones. The length must stay at least 20, the largest
        // offset plus the largest batch count used below. 41 is also one more than a multiple of
        // 8, so the full-list call ends with a leftover.
        while (windows.size() < 41) {
            windows.push_back(static_cast<uint32_t>(rng_()));
        }
        for (size_t count : k_batch_counts) {
            // Offset 3 moves the edge windows to other places in the group: 0x100 goes from digest
            // 3 to digest 0, and the second 0xffffffff from digest 4 to digest 1.
            for (size_t offset : {size_t{0}, size_t{3}}) {
                GuardedOutput out(count);
                impl_->digest_37_window_list(seed.data(), round, windows.data() + offset, count,
                                             out.digests());
                ASSERT_TRUE(out.guards_intact())
                    << impl_->name << " wrote outside " << count << " digests";
                for (size_t k = 0; k < count; ++k) {
                    ASSERT_EQ(out.digest_hex(k), expected_37(seed, round, windows[offset + k]))
                        << impl_->name << " count " << count << " digest " << k;
                }
            }
        }
        GuardedOutput out(windows.size());
        impl_->digest_37_window_list(seed.data(), round, windows.data(), windows.size(),
                                     out.digests());
        ASSERT_TRUE(out.guards_intact());
        for (size_t k = 0; k < windows.size(); ++k) {
            ASSERT_EQ(out.digest_hex(k), expected_37(seed, round, windows[k]))
                << impl_->name << " digest " << k << " of " << windows.size();
        }
    }
}

// A long batch, as a whole-list shuffle of about 2^19 positions asks for in one round.
TEST_P(Sha256Implementation, long_window_batch_matches_single_digests)
{
    // Takes a copy, since the vector returned by seeds() is gone at the end of this statement and
    // a reference into it would dangle.
    const Seed seed = seeds().back();
    // 2051 is 8 * 256 + 3, so the batch runs through many full groups and still ends in a partial
    // one. The windows also carry out of their low byte several times.
    constexpr size_t k_count = 2051;
    GuardedOutput out(k_count);
    impl_->digest_37_windows(seed.data(), 0x5a, 0, k_count, out.digests());
    ASSERT_TRUE(out.guards_intact());
    for (size_t k = 0; k < k_count; ++k) {
        uint8_t single[32];
        sha::portable().digest_37(seed.data(), 0x5a, static_cast<uint32_t>(k), single);
        ASSERT_EQ(out.digest_hex(k), to_hex(single, 32)) << impl_->name << " window " << k;
    }
}

// Creates the tests for the implementations in the table. One that this CPU cannot run shows up as
// skipped, through SetUp, rather than being absent.
INSTANTIATE_TEST_SUITE_P(all,
                         Sha256Implementation,
                         ::testing::ValuesIn(cs::test::all_of(sha::implementations())),
                         cs::test::NameOfParam{});

// ------------------------------------------------------------------------------------------
// Choice of implementation.

TEST(sha256_dispatch, load_time_choice_prefers_the_fast_path_where_available)
{
    // The table lists the fast paths first and the portable implementation last.
    const std::span<const sha::Implementation* const> table = sha::implementations();
    // Fatal on failure, because back() on an empty span is undefined and size() - 1 would wrap
    // around.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back(), &sha::portable());
    const sha::Implementation* fast = nullptr;
    // Leaves out the last entry, the portable one. The first runnable entry in table order becomes
    // the expected choice, and find() must return null for a listed name whose code cannot run
    // here.
    for (const sha::Implementation* impl : table.first(table.size() - 1)) {
        EXPECT_EQ(sha::find(impl->name), impl->runs_here() ? impl : nullptr) << impl->name;
        if (fast == nullptr && impl->runs_here()) {
            fast = impl;
        }
    }
    EXPECT_EQ(sha::find("portable"), &sha::portable());
    EXPECT_EQ(sha::find("no such implementation"), nullptr);
    // The test is reported as skipped here although the lookups above and the portable choice were
    // checked.
    if (fast == nullptr) {
        EXPECT_EQ(sha::active().name, "portable");
        GTEST_SKIP() << "this CPU runs none of the fast paths of this build: only the portable "
                        "choice was checked";
    }
    // Compares addresses, so the table entry itself must be active. This holds only while the
    // load-time choice is in place: a test that calls set_active has to put the old one back.
    EXPECT_EQ(&sha::active(), fast) << "active: " << sha::active().name;
    std::printf("load-time choice: %s\n", std::string(sha::active().name).c_str());
}

// An implementation whose digests are all wrong in one recognisable way.
void marker_33(const uint8_t*, uint8_t, uint8_t* out)
{
    // Each marker ignores its input and fills its output with a byte no other marker uses, so the
    // byte found in a digest tells which entry point was called.
    std::fill(out, out + 32, uint8_t{0x33});
}
void marker_37(const uint8_t*, uint8_t, uint32_t, uint8_t* out)
{
    std::fill(out, out + 32, uint8_t{0x37});
}
void marker_40(const uint8_t*, uint64_t, uint8_t* out)
{
    std::fill(out, out + 32, uint8_t{0x40});
}
void marker_37_windows(const uint8_t*, uint8_t, uint32_t, size_t count, uint8_t* out)
{
    // The batch markers fill exactly 32 * count bytes and so write nothing for count 0.
    std::fill(out, out + 32 * count, uint8_t{0x3b});
}
void marker_40_counters(const uint8_t*, uint64_t, size_t count, uint8_t* out)
{
    std::fill(out, out + 32 * count, uint8_t{0x4b});
}

void marker_33_rounds(const uint8_t*, uint8_t, size_t count, uint8_t* out)
{
    std::fill(out, out + 32 * count, uint8_t{0x3a});
}
void marker_37_window_list(const uint8_t*, uint8_t, const uint32_t*, size_t count, uint8_t* out)
{
    std::fill(out, out + 32 * count, uint8_t{0x3c});
}

// The initialisers follow the member order of sha::Implementation. The entry points all differ in
// signature, so two in the wrong order would not compile. The availability check returns true,
// which leaves the digests as the only ground for rejecting this entry.
constexpr sha::Implementation k_marker{
    "marker",           [] { return true; }, marker_33,
    marker_37,          marker_40,           marker_37_windows,
    marker_40_counters, marker_33_rounds,    marker_37_window_list};

TEST(sha256_dispatch, set_active_switches_the_digest_helpers)
{
    // Must take the current choice before the first set_active below, since afterwards active()
    // returns the marker.
    const cs::test::ScopedSha256 restored(sha::active());
    const uint8_t seed[32] = {7};

    sha::set_active(k_marker);
    EXPECT_EQ(&sha::active(), &k_marker);
    // The marker bytes show that the free helpers go through the active implementation. The
    // indices sample the start, the end and the middle of the digests.
    EXPECT_EQ(sha::digest_33(seed, 1)[0], 0x33);
    EXPECT_EQ(sha::digest_37(seed, 1, 2)[31], 0x37);
    EXPECT_EQ(sha::digest_40(seed, 3)[5], 0x40);

    // A second switch shows that the helpers follow each change, this time with a real digest
    // compared against a direct call.
    sha::set_active(sha::portable());
    uint8_t want[32];
    sha::portable().digest_37(seed, 1, 2, want);
    EXPECT_EQ(to_hex(sha::digest_37(seed, 1, 2).data(), 32), to_hex(want, 32));
}

// The portable implementation with one entry point swapped for a wrong one.
std::vector<sha::Implementation> broken_variants()
{
    const sha::Implementation& good = sha::portable();
    // One copy per entry point, each with a single function replaced below. A new entry point
    // needs its own variant and a higher count here. Name and availability stay those of the
    // portable implementation, so only a wrong digest can give a variant away.
    std::vector<sha::Implementation> variants(7, good);
    variants[0].digest_33 = marker_33;
    variants[1].digest_37 = marker_37;
    variants[2].digest_40 = marker_40;
    variants[3].digest_37_windows = marker_37_windows;
    variants[4].digest_40_counters = marker_40_counters;
    variants[5].digest_33_rounds = marker_33_rounds;
    variants[6].digest_37_window_list = marker_37_window_list;
    return variants;
}

// A batch entry point that is right for the first four digests and wrong in the fifth: the
// self-test must reach past the first group of streams.
void late_wrong_37_windows(const uint8_t* seed,
                           uint8_t round,
                           uint32_t first,
                           size_t count,
                           uint8_t* out)
{
    sha::portable().digest_37_windows(seed, round, first, count, out);
    // The fifth digest starts at byte 128 and exists only when count is at least 5, so the check
    // also keeps the write inside the buffer. Flipping one bit is enough to make that digest
    // wrong.
    if (count > 4) {
        out[32 * 4] ^= 1;
    }
}

// Gives correct digests in the wrong places: for windows {5, 2} it writes the digest of 2 first.
// On a list already in ascending order it is correct, so the self-test can reject it only by using
// an unsorted list.
void sorted_37_window_list(const uint8_t* seed,
                           uint8_t round,
                           const uint32_t* windows,
                           size_t count,
                           uint8_t* out)
{
    std::vector<uint32_t> sorted(windows, windows + count);
    std::sort(sorted.begin(), sorted.end());
    sha::portable().digest_37_window_list(seed, round, sorted.data(), count, out);
}

// checked_or_portable returns the candidate's own address if its digests are right and the
// portable implementation otherwise, including for a null candidate. Comparing addresses tells the
// two outcomes apart.
TEST(sha256_dispatch, self_test_rejects_a_wrong_entry_point)
{
    EXPECT_EQ(&sha::checked_or_portable(nullptr), &sha::portable());
    EXPECT_EQ(&sha::checked_or_portable(&k_marker), &sha::portable());
    const std::vector<sha::Implementation> variants = broken_variants();
    for (size_t v = 0; v < variants.size(); ++v) {
        EXPECT_EQ(&sha::checked_or_portable(&variants[v]), &sha::portable()) << "variant " << v;
    }
    sha::Implementation late = sha::portable();
    late.digest_37_windows = late_wrong_37_windows;
    EXPECT_EQ(&sha::checked_or_portable(&late), &sha::portable());
    // A list entry point that hashes the windows in ascending order instead of as listed.
    sha::Implementation sorted = sha::portable();
    sorted.digest_37_window_list = sorted_37_window_list;
    EXPECT_EQ(&sha::checked_or_portable(&sorted), &sha::portable());

    // A correct candidate is kept, and the real fast paths pass their own self-test.
    sha::Implementation copy = sha::portable();
    // The copy has the same functions as the portable implementation but another address, so this
    // result cannot be mistaken for the fallback.
    EXPECT_EQ(&sha::checked_or_portable(&copy), &copy);
    for (const sha::Implementation* impl : sha::implementations()) {
        // The self-test executes the candidate's code, so an entry this CPU cannot run is left
        // out.
        if (impl->runs_here()) {
            EXPECT_EQ(&sha::checked_or_portable(impl), impl) << impl->name;
        }
    }
}

}  // namespace
