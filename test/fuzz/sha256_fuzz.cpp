// Every entry point of every SHA-256 implementation of the build that this CPU runs (the table
// of sha256.hpp: portable, SHA-NI, the ARMv8 SHA-256 instructions, WebAssembly SIMD128; the
// active one among them) against sha256_portable on the same messages, and sha256_portable
// itself against the FIPS 180-4 transcription for messages of any length.
//
// Input layout (bytes past the end read as 0):
//   u8 seed offset (low 3 bits: the seed's misalignment), 32 seed bytes, u8 round, u32 window,
//   u64 counter, u8 batch length (modulo 40), then the message for the general digest. The batch
//   entry points hash `batch length` consecutive windows, counters and round bytes from window,
//   counter and round; the window list holds window + the k-th little-endian u32 of the message.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz_support.hpp"
#include "reference/sha256.hpp"
#include "sha256/sha256.hpp"

namespace {

using cs::sha256::Digest;

// One input's messages, all starting with the seed.
struct Case
{
    const uint8_t* seed = nullptr;
    uint8_t round = 0;
    uint32_t window = 0;
    uint64_t counter = 0;
    size_t batch = 0;
    std::vector<uint32_t> window_list;
};

// sha256_portable of seed || fields, each field written little-endian in its width in bytes.
Digest portable_of(const uint8_t* seed,
                   std::initializer_list<uint64_t> fields,
                   std::initializer_list<unsigned> widths)
{
    std::array<uint8_t, 40> m{};
    std::memcpy(m.data(), seed, 32);
    size_t length = 32;
    auto width = widths.begin();
    for (const uint64_t field : fields) {
        for (unsigned k = 0; k < *width; ++k) {
            m[length++] = static_cast<uint8_t>(field >> (8 * k));
        }
        ++width;
    }
    Digest d{};
    cs::sha256::sha256_portable(m.data(), length, d.data());
    return d;
}

// Every digest of a case, from sha256_portable: the three single ones, then the four batches.
struct Expected
{
    Digest d33, d37, d40;
    std::vector<Digest> windows, counters, rounds, listed;

    explicit Expected(const Case& c)
        : d33(portable_of(c.seed, {c.round}, {1})),
          d37(portable_of(c.seed, {c.round, c.window}, {1, 4})),
          d40(portable_of(c.seed, {c.counter}, {8}))
    {
        for (size_t k = 0; k < c.batch; ++k) {
            const auto w = static_cast<uint32_t>(c.window + k);  // consecutive windows wrap at 2^32
            windows.push_back(portable_of(c.seed, {c.round, w}, {1, 4}));
            const uint64_t counter = c.counter + k;  // consecutive counters wrap at 2^64
            counters.push_back(portable_of(c.seed, {counter}, {8}));
            const auto r = static_cast<uint8_t>(c.round + k);  // round bytes wrap at 256
            rounds.push_back(portable_of(c.seed, {r}, {1}));
        }
        for (const uint32_t w : c.window_list) {
            listed.push_back(portable_of(c.seed, {c.round, w}, {1, 4}));
        }
    }
};

void check_batch(const std::vector<uint8_t>& got, const std::vector<Digest>& expected)
{
    FUZZ_CHECK(got.size() == 32 * expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        FUZZ_CHECK(std::memcmp(got.data() + 32 * k, expected[k].data(), 32) == 0);
    }
}

// Results go to allocations of exactly their size, so that a write past them is reported.
void check_implementation(const cs::sha256::Implementation& impl,
                          const Case& c,
                          const Expected& expected)
{
    std::vector<uint8_t> out(32);
    impl.digest_33(c.seed, c.round, out.data());
    FUZZ_CHECK(std::memcmp(out.data(), expected.d33.data(), 32) == 0);
    impl.digest_37(c.seed, c.round, c.window, out.data());
    FUZZ_CHECK(std::memcmp(out.data(), expected.d37.data(), 32) == 0);
    impl.digest_40(c.seed, c.counter, out.data());
    FUZZ_CHECK(std::memcmp(out.data(), expected.d40.data(), 32) == 0);

    std::vector<uint8_t> batch(32 * c.batch);
    impl.digest_37_windows(c.seed, c.round, c.window, c.batch, batch.data());
    check_batch(batch, expected.windows);
    batch.assign(32 * c.batch, 0);
    impl.digest_40_counters(c.seed, c.counter, c.batch, batch.data());
    check_batch(batch, expected.counters);
    batch.assign(32 * c.batch, 0);
    impl.digest_33_rounds(c.seed, c.round, c.batch, batch.data());
    check_batch(batch, expected.rounds);
    batch.assign(32 * c.window_list.size(), 0);
    impl.digest_37_window_list(c.seed, c.round, c.window_list.data(), c.window_list.size(),
                               batch.data());
    check_batch(batch, expected.listed);
}

// Every implementation of the build that this CPU runs, each once; the active one is among them.
std::vector<const cs::sha256::Implementation*> runnable_implementations()
{
    std::vector<const cs::sha256::Implementation*> all;
    for (const cs::sha256::Implementation* impl : cs::sha256::implementations()) {
        if (impl->runs_here()) {
            all.push_back(impl);
        }
    }
    const cs::sha256::Implementation* active = &cs::sha256::active();
    FUZZ_CHECK(std::find(all.begin(), all.end(), active) != all.end());
    return all;
}

// sha256_portable against the transcription, for a message of any length.
bool expected_message_digest(const std::vector<uint8_t>& message)
{
    Digest portable{};
    cs::sha256::sha256_portable(message.data(), message.size(), portable.data());
    return portable == reference::sha256(message.data(), message.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // The transcription itself, on the two FIPS 180-4 examples everyone knows.
    const Digest empty = reference::sha256(nullptr, 0);
    const Digest abc = reference::sha256(reinterpret_cast<const uint8_t*>("abc"), 3);
    static constexpr Digest k_empty = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14,
                                       0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
                                       0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c,
                                       0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
    static constexpr Digest k_abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                     0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                     0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                     0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    FUZZ_CHECK(empty == k_empty);
    FUZZ_CHECK(abc == k_abc);
    // Which implementations are compared, so that a run on another CPU shows what it covered.
    std::fprintf(stderr, "sha256_fuzz: implementations");
    for (const cs::sha256::Implementation* impl : runnable_implementations()) {
        std::fprintf(stderr, " %.*s", static_cast<int>(impl->name.size()), impl->name.data());
    }
    std::fprintf(stderr, " (active: %.*s)\n", static_cast<int>(cs::sha256::active().name.size()),
                 cs::sha256::active().name.data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const size_t offset = in.u8() & 7u;
    // The seed ends its allocation, misaligned by `offset`: any read past it is reported.
    std::vector<uint8_t> seed_storage(offset + 32);
    for (size_t k = 0; k < 32; ++k) {
        seed_storage[offset + k] = in.u8();
    }
    Case c;
    c.seed = seed_storage.data() + offset;
    c.round = in.u8();
    c.window = in.u32();
    c.counter = in.u64();
    c.batch = in.u8() % 40u;
    const std::vector<uint8_t> message = in.bytes(in.remaining());

    // The window list: repeats (a short message gives window itself again and again), any order.
    fuzz::Input list_bytes(message.data(), message.size());
    c.window_list.resize(c.batch);
    for (auto& w : c.window_list) {
        w = c.window + list_bytes.u32();
    }
    const Expected expected(c);
    static const std::vector<const cs::sha256::Implementation*> all = runnable_implementations();
    for (const cs::sha256::Implementation* impl : all) {
        check_implementation(*impl, c, expected);
    }

    FUZZ_CHECK(expected_message_digest(message));
    return 0;
}
