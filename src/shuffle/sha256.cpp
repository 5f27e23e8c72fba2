// Portable SHA-256 and the choice of implementation.
#include "shuffle/sha256.hpp"

#include <atomic>
#include <cstring>

namespace cs::sha256 {
namespace {

// Step t of compress adds entry t, so the order of the table matters as much as its values.
constexpr uint32_t k_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The chaining state before the first block. compress updates its state in place, so each digest
// starts from its own copy.
constexpr uint32_t k_initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must lie in 1 to 31, because a shift by 32 is undefined for a 32-bit value. For example,
// rotr(1, 2) is 0x40000000.
constexpr uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. Each
// byte is widened before its shift, since a promoted int could overflow at << 24.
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

// One compression of the 16 message words `w` into `state`.
void compress(uint32_t* state, const uint32_t* block)
{
    // The first 16 entries are the message itself, and the block is left unmodified.
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
        w[t] = block[t];
    }
    // Each word needs those 2, 7, 15 and 16 places back, so the loop must ascend: w[16] comes from
    // w[14], w[9], w[1] and w[0]. Sums wrap modulo 2^32, as the algorithm requires.
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + ch + k_round[t] + w[t];
        const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + maj;
        // t1 and t2 already hold everything needed from the old values, so the variables can move
        // down one place. The order counts: e takes the old d before d is overwritten, and a is
        // replaced last.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the incoming state, not replacing it, chains the blocks of a longer message.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Digest of one block whose message words are already built.
void digest_block(const uint32_t* block, uint8_t* out)
{
    uint32_t state[8];
    std::memcpy(state, k_initial, sizeof state);
    compress(state, block);
    for (int i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, state[i]);
    }
}

// Message words of seed || tail bytes, padded for a message of 32 + tail_length bytes (< 56).
void seed_block(const uint8_t* seed, const uint8_t* tail, size_t tail_length, uint32_t* block)
{
    // The zeros also serve as the padding between the 0x80 marker and the length field.
    uint8_t bytes[64] = {};
    std::memcpy(bytes, seed, 32);
    std::memcpy(bytes + 32, tail, tail_length);
    bytes[32 + tail_length] = 0x80;
    // The length in bits goes big-endian into bytes 56 to 63, which is why the message must stay
    // below 56 bytes. A 37-byte message has 296 bits (0x128), so byte 62 becomes 0x01 and byte 63
    // becomes 0x28.
    const uint64_t bits = (32 + tail_length) * 8;
    for (int i = 0; i < 8; ++i) {
        bytes[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    for (int t = 0; t < 16; ++t) {
        block[t] = load_be32(bytes + 4 * t);
    }
}

void portable_33(const uint8_t* seed, uint8_t round, uint8_t* out)
{
    uint32_t block[16];
    seed_block(seed, &round, 1, block);
    digest_block(block, out);
}

void portable_37(const uint8_t* seed, uint8_t round, uint32_t window, uint8_t* out)
{
    // The window is hashed little-endian, unlike SHA-256's own words: 0x01020304 contributes the
    // bytes 04 03 02 01.
    const uint8_t tail[5] = {round, static_cast<uint8_t>(window), static_cast<uint8_t>(window >> 8),
                             static_cast<uint8_t>(window >> 16), static_cast<uint8_t>(window >> 24)};
    uint32_t block[16];
    seed_block(seed, tail, sizeof tail, block);
    digest_block(block, out);
}

void portable_40(const uint8_t* seed, uint64_t counter, uint8_t* out)
{
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) {
        tail[i] = static_cast<uint8_t>(counter >> (8 * i));
    }
    uint32_t block[16];
    seed_block(seed, tail, sizeof tail, block);
    digest_block(block, out);
}

void portable_37_windows(const uint8_t* seed, uint8_t round, uint32_t first_window, size_t count,
                         uint8_t* out)
{
    // Digest k lands at out + 32 * k, so out needs 32 * count bytes.
    for (size_t k = 0; k < count; ++k) {
        portable_37(seed, round, static_cast<uint32_t>(first_window + k), out + 32 * k);
    }
}

// Initialised by position, so the functions must stay in the order of the members of
// Implementation.
constexpr Implementation k_portable{"portable", portable_33, portable_37, portable_40,
                                    portable_37_windows};

const Implementation* choose()
{
    // A null result selects the portable code.
    if (const Implementation* shani = x86_shani()) {
        return shani;
    }
    return &k_portable;
}

// The only process-wide mutable state of the library: written once at load (and by tests).
std::atomic<const Implementation*> g_active{choose()};

}  // namespace

// Handles a message of any length, in contrast to the fixed single-block functions above. Whole
// blocks are read straight from data, and only the remainder is copied for padding.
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
    // With an empty remainder data may be null, which memcpy does not allow even for zero bytes.
    if (rest > 0) {
        std::memcpy(last, data + offset, rest);
    }
    last[rest] = 0x80;
    // The marker and the 8-byte length need 9 bytes after the remainder. With 55 bytes left they
    // just fill one block; with 56 a second block is needed.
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
    for (int i = 0; i < 8; ++i) {
        store_be32(out + 4 * i, state[i]);
    }
}

const Implementation& portable()
{
    return k_portable;
}

const Implementation& active()
{
    return *g_active.load(std::memory_order_relaxed);
}

// Only the address is stored, so impl must outlive its use through active(). References obtained
// earlier keep pointing to the previous implementation.
void set_active(const Implementation& impl)
{
    g_active.store(&impl, std::memory_order_relaxed);
}

}  // namespace cs::sha256
