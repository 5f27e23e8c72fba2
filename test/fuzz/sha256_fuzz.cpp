// Every specialised SHA-256 entry point of every implementation of the build that this CPU runs
// (the active one among them) against sha256_portable on the same message, and
// sha256_portable itself against the FIPS 180-4 transcription for messages of any length.
//
// Input layout (bytes past the end read as 0):
//   u8 seed offset (low 3 bits: the seed's misalignment), 32 seed bytes, u8 round, u32 window,
//   u64 counter, u8 window count (modulo 40), then the message for the general digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.hpp"
#include "reference/sha256.hpp"
#include "sha256/sha256.hpp"

namespace {

using cs::sha256::Digest;

Digest portable_of(const std::vector<uint8_t>& message)
{
    Digest d{};
    cs::sha256::sha256_portable(message.data(), message.size(), d.data());
    return d;
}

std::vector<uint8_t> message_of(const uint8_t* seed,
                                std::initializer_list<uint64_t> fields,
                                std::initializer_list<unsigned> widths)
{
    std::vector<uint8_t> m(seed, seed + 32);
    auto width = widths.begin();
    for (const uint64_t field : fields) {
        for (unsigned k = 0; k < *width; ++k) {
            m.push_back(static_cast<uint8_t>(field >> (8 * k)));
        }
        ++width;
    }
    return m;
}

// Results go to allocations of exactly their size, so that a write past them is reported.
void check_implementation(const cs::sha256::Implementation& impl,
                          const uint8_t* seed,
                          uint8_t round,
                          uint32_t window,
                          uint64_t counter,
                          size_t window_count)
{
    std::vector<uint8_t> out(32);
    impl.digest_33(seed, round, out.data());
    const Digest d33 = portable_of(message_of(seed, {round}, {1}));
    FUZZ_CHECK(std::memcmp(out.data(), d33.data(), 32) == 0);

    impl.digest_37(seed, round, window, out.data());
    const Digest d37 = portable_of(message_of(seed, {round, window}, {1, 4}));
    FUZZ_CHECK(std::memcmp(out.data(), d37.data(), 32) == 0);

    impl.digest_40(seed, counter, out.data());
    const Digest d40 = portable_of(message_of(seed, {counter}, {8}));
    FUZZ_CHECK(std::memcmp(out.data(), d40.data(), 32) == 0);

    std::vector<uint8_t> windows(32 * window_count);
    impl.digest_37_windows(seed, round, window, window_count, windows.data());
    for (size_t k = 0; k < window_count; ++k) {
        const auto w = static_cast<uint32_t>(window + k);  // consecutive windows wrap at 2^32
        const Digest expected = portable_of(message_of(seed, {round, w}, {1, 4}));
        FUZZ_CHECK(std::memcmp(windows.data() + 32 * k, expected.data(), 32) == 0);
    }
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
    const uint8_t* seed = seed_storage.data() + offset;
    const uint8_t round = in.u8();
    const uint32_t window = in.u32();
    const uint64_t counter = in.u64();
    const size_t window_count = in.u8() % 40u;

    for (const cs::sha256::Implementation* impl : cs::sha256::implementations()) {
        if (impl->runs_here()) {
            check_implementation(*impl, seed, round, window, counter, window_count);
        }
    }

    const std::vector<uint8_t> message = in.bytes(in.remaining());
    const Digest expected = reference::sha256(message.data(), message.size());
    FUZZ_CHECK(portable_of(message) == expected);
    return 0;
}
