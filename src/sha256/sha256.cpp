// Portable SHA-256 and the choice of implementation.
#include "sha256/sha256.hpp"
#include "cpu/dispatch.hpp"
#include "sha256/sha256_detail.hpp"

#include <algorithm>
#include <cstring>

namespace cs::sha256 {
namespace {

using detail::k_initial;
using detail::k_round;

constexpr uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

uint32_t load_be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Extends message words 0 to 15 of `w` to the full schedule of 64.
void expand_schedule(uint32_t (&w)[64])
{
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
}

// Rounds first ... last - 1 on the working variables v = (a, b, c, d, e, f, g, h).
void run_rounds(uint32_t (&v)[8], const uint32_t* w, int first, int last)
{
    uint32_t a = v[0], b = v[1], c = v[2], d = v[3];
    uint32_t e = v[4], f = v[5], g = v[6], h = v[7];
    for (int t = first; t < last; ++t) {
        const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + ch + k_round[t] + w[t];
        const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
    v[4] = e;
    v[5] = f;
    v[6] = g;
    v[7] = h;
}

// One compression of the 16 message words `block` into `state`.
void compress(uint32_t (&state)[8], const uint32_t* block)
{
    uint32_t w[64];
    std::memcpy(w, block, 16 * sizeof(uint32_t));
    expand_schedule(w);
    uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    run_rounds(v, w, 0, 64);
    for (int i = 0; i < 8; ++i) {
        state[i] += v[i];
    }
}

// A block whose words 0 to 7 are the seed: those words, and the working variables after the
// eight rounds that read only them. Batches compute it once and share it.
struct SeedPrefix
{
    uint32_t words[8];
    uint32_t vars[8];
};

SeedPrefix seed_prefix(const uint8_t* seed)
{
    SeedPrefix p;
    for (size_t t = 0; t < 8; ++t) {
        p.words[t] = load_be32(seed + 4 * t);
    }
    std::memcpy(p.vars, k_initial, sizeof p.vars);
    run_rounds(p.vars, p.words, 0, 8);
    return p;
}

// Runs rounds 8 to 63 of the block with words 0 to 7 from `p` and words 8 to 15 `tail`, and
// writes its digest.
void finish_block(const SeedPrefix& p, const uint32_t (&tail)[8], uint8_t* out)
{
    uint32_t w[64];
    std::memcpy(w, p.words, sizeof p.words);
    std::memcpy(w + 8, tail, sizeof tail);
    expand_schedule(w);
    uint32_t v[8];
    std::memcpy(v, p.vars, sizeof v);
    run_rounds(v, w, 8, 64);
    for (size_t i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, k_initial[i] + v[i]);
    }
}

using detail::k_bits_33;
using detail::k_bits_37;
using detail::k_bits_40;
using detail::k_end_marker_byte_0;
using detail::k_end_marker_byte_1;

// Words 8 to 15 of seed || round: byte 32 the round, byte 33 the end marker, word 15 the length
// in bits.
void tail_33(uint8_t round, uint32_t (&tail)[8])
{
    tail[0] = (uint32_t{round} << 24) | k_end_marker_byte_1;
    std::fill(tail + 1, tail + 7, 0u);
    tail[7] = k_bits_33;
}

// Words 8 to 15 of seed || round || window: bytes 32 to 36 round and window (little-endian),
// byte 37 the end marker.
void tail_37(uint8_t round, uint32_t window, uint32_t (&tail)[8])
{
    tail[0] = (uint32_t{round} << 24) | ((window & 0xff) << 16) | (window & 0xff00) |
              ((window >> 16) & 0xff);
    tail[1] = (window & 0xff000000) | k_end_marker_byte_1;
    std::fill(tail + 2, tail + 7, 0u);
    tail[7] = k_bits_37;
}

// Words 8 to 15 of seed || counter: bytes 32 to 39 the counter (little-endian), byte 40 the end
// marker.
void tail_40(uint64_t counter, uint32_t (&tail)[8])
{
    tail[0] = detail::byte_swap(static_cast<uint32_t>(counter));
    tail[1] = detail::byte_swap(static_cast<uint32_t>(counter >> 32));
    tail[2] = k_end_marker_byte_0;
    std::fill(tail + 3, tail + 7, 0u);
    tail[7] = k_bits_40;
}

void portable_33(const uint8_t* seed, uint8_t round, uint8_t* out)
{
    uint32_t tail[8];
    tail_33(round, tail);
    finish_block(seed_prefix(seed), tail, out);
}

void portable_37(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out)
{
    uint32_t tail[8];
    tail_37(round, window, tail);
    finish_block(seed_prefix(seed), tail, out);
}

void portable_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
{
    uint32_t tail[8];
    tail_40(counter, tail);
    finish_block(seed_prefix(seed), tail, out);
}

// Digests of the `count` blocks whose words 8 to 15 `tail(k, words)` writes for k = 0 ... count
// - 1, all with words 0 to 7 the seed, written one after another to out.
template <typename Tail>
void portable_batch(const uint8_t* seed, size_t count, uint8_t* out, Tail tail)
{
    if (count == 0) {
        return;
    }
    const SeedPrefix p = seed_prefix(seed);
    uint32_t words[8];
    for (size_t k = 0; k < count; ++k) {
        tail(k, words);
        finish_block(p, words, out + 32 * k);
    }
}

void portable_37_windows(const uint8_t* seed,
                         uint8_t round,
                         uint32_t first_window,
                         size_t count,
                         uint8_t* out)
{
    portable_batch(seed, count, out, [=](size_t k, uint32_t(&words)[8]) {
        tail_37(round, static_cast<uint32_t>(first_window + k), words);
    });
}

void portable_40_counters(const uint8_t* seed, uint64_t first_counter, size_t count, uint8_t* out)
{
    portable_batch(seed, count, out,
                   [=](size_t k, uint32_t(&words)[8]) { tail_40(first_counter + k, words); });
}

void portable_33_rounds(const uint8_t* seed, uint8_t first_round, size_t count, uint8_t* out)
{
    portable_batch(seed, count, out, [=](size_t k, uint32_t(&words)[8]) {
        tail_33(static_cast<uint8_t>(first_round + k), words);
    });
}

void portable_37_window_list(const uint8_t* seed,
                             uint8_t round,
                             const uint32_t* windows,
                             size_t count,
                             uint8_t* out)
{
    portable_batch(seed, count, out,
                   [=](size_t k, uint32_t(&words)[8]) { tail_37(round, windows[k], words); });
}

constexpr Implementation k_portable{
    "portable",           [] { return true; }, portable_33,
    portable_37,          portable_40,         portable_37_windows,
    portable_40_counters, portable_33_rounds,  portable_37_window_list};

}  // namespace

// The rows of the instruction-set files, in order of preference: CS_ROW(target, row) for the
// row that the file of that target defines (cpu/dispatch.hpp). A new implementation is its file
// (in its target's group of cmake/sources.json) and one line here.
#define CS_SHA256_ROWS(CS_ROW)  \
    CS_ROW(X86_64, k_x86_shani) \
    CS_ROW(ARM64, k_arm64_sha2) \
    CS_ROW(WASM_SIMD128, k_wasm_simd128)

CS_SHA256_ROWS(CS_DECLARE_ROW)

namespace {

// Every implementation of the build, in order of preference; what each needs from the CPU is
// its own runs_here().
// (clang-format would read the & after the rows as an operator.)
// clang-format off
constexpr const Implementation* k_implementations[] = {
    CS_SHA256_ROWS(CS_LIST_ROW)
    &k_portable,
};
// clang-format on

bool equal_digests(const uint8_t* a, const uint8_t* b, size_t count)
{
    return std::memcmp(a, b, 32 * count) == 0;
}

// Runs every entry point of `impl` on fixed inputs and compares with the general portable
// function on the same byte messages. The inputs reach the batch paths' full groups, their
// remainders and the wrap of the round byte, the window and the counter.
bool agrees_with_portable(const Implementation& impl)
{
    constexpr size_t k_batch = 11;
    constexpr uint8_t k_round_byte = 0xa5;
    constexpr uint8_t k_first_round_byte = 0xfa;  // round bytes wrap from 0xff to 0
    constexpr uint32_t k_first_window = 0xfffffffa;
    constexpr uint64_t k_first_counter = 0xfffffffffffffffb;

    uint8_t message[40];
    for (size_t i = 0; i < 32; ++i) {
        message[i] = static_cast<uint8_t>(0x3c + 29 * i);
    }
    const uint8_t* seed = message;
    message[32] = k_round_byte;

    uint8_t got[32 * k_batch];
    uint8_t want[32 * k_batch];

    impl.digest_33(seed, k_round_byte, got);
    sha256_portable(message, 33, want);
    if (!equal_digests(got, want, 1)) {
        return false;
    }
    for (size_t k = 0; k < k_batch; ++k) {
        message[32] = static_cast<uint8_t>(k_first_round_byte + k);
        sha256_portable(message, 33, want + 32 * k);
    }
    message[32] = k_round_byte;
    impl.digest_33_rounds(seed, k_first_round_byte, k_batch, got);
    if (!equal_digests(got, want, k_batch)) {
        return false;
    }

    for (size_t k = 0; k < k_batch; ++k) {
        const auto window = static_cast<uint32_t>(k_first_window + k);
        for (size_t b = 0; b < 4; ++b) {
            message[33 + b] = static_cast<uint8_t>(window >> (8 * b));
        }
        sha256_portable(message, 37, want + 32 * k);
    }
    impl.digest_37(seed, k_round_byte, k_first_window, got);
    if (!equal_digests(got, want, 1)) {
        return false;
    }
    impl.digest_37_windows(seed, k_round_byte, k_first_window, k_batch, got);
    if (!equal_digests(got, want, k_batch)) {
        return false;
    }
    // The same windows listed backwards, so that each one lands in another stream.
    uint32_t listed[k_batch];
    for (size_t k = 0; k < k_batch; ++k) {
        listed[k] = static_cast<uint32_t>(k_first_window + (k_batch - 1 - k));
    }
    impl.digest_37_window_list(seed, k_round_byte, listed, k_batch, got);
    for (size_t k = 0; k < k_batch; ++k) {
        if (!equal_digests(got + 32 * k, want + 32 * (k_batch - 1 - k), 1)) {
            return false;
        }
    }

    for (size_t k = 0; k < k_batch; ++k) {
        const uint64_t counter = k_first_counter + k;
        for (size_t b = 0; b < 8; ++b) {
            message[32 + b] = static_cast<uint8_t>(counter >> (8 * b));
        }
        sha256_portable(message, 40, want + 32 * k);
    }
    impl.digest_40(seed, k_first_counter, got);
    if (!equal_digests(got, want, 1)) {
        return false;
    }
    impl.digest_40_counters(seed, k_first_counter, k_batch, got);
    return equal_digests(got, want, k_batch);
}

// The only process-wide mutable state of the library. Its active implementation starts as the
// portable one (constant-initialised, so it is valid even for code that hashes during static
// initialisation) and is replaced at load by the checked choice for this CPU; tests may switch it.
constinit cpu::Dispatcher<Implementation> g_dispatch{k_implementations, k_portable,
                                                     agrees_with_portable};

[[maybe_unused]] const bool g_chosen_at_load = [] {
    g_dispatch.choose();
    return true;
}();

}  // namespace

void sha256_portable(const uint8_t* data, size_t length, uint8_t* out)
{
    uint32_t state[8];
    std::memcpy(state, k_initial, sizeof state);
    uint32_t block[16];
    size_t offset = 0;
    for (; offset + 64 <= length; offset += 64) {
        for (int t = 0; t < 16; ++t) {
            block[t] = load_be32(data + offset + 4 * static_cast<size_t>(t));
        }
        compress(state, block);
    }
    uint8_t last[128] = {};
    const size_t rest = length - offset;
    if (rest > 0) {
        std::memcpy(last, data + offset, rest);
    }
    last[rest] = 0x80;
    const size_t last_length = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i) {
        last[last_length - 1 - static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
    }
    for (size_t b = 0; b < last_length; b += 64) {
        for (int t = 0; t < 16; ++t) {
            block[t] = load_be32(last + b + 4 * static_cast<size_t>(t));
        }
        compress(state, block);
    }
    for (size_t i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, state[i]);
    }
}

const Implementation& portable()
{
    return k_portable;
}

std::span<const Implementation* const> implementations()
{
    return g_dispatch.implementations();
}

const Implementation* find(std::string_view name)
{
    return g_dispatch.find(name);
}

const Implementation& checked_or_portable(const Implementation* candidate)
{
    return g_dispatch.checked_or_fallback(candidate);
}

const Implementation& active()
{
    return g_dispatch.active();
}

void set_active(const Implementation& impl)
{
    g_dispatch.set_active(impl);
}

}  // namespace cs::sha256
