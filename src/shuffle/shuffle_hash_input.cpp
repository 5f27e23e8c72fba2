/*
 * Routes the three seed-based message lengths to the active SHA-256 implementation, unpacking the
 * bytes after the seed into integers, and hashes any other length with the portable code.
 */
#include "shuffle/shuffle_hash_input.hpp"

namespace cs {

sha256::Digest hash_prefix(const uint8_t* buffer, size_t length)
{
    const sha256::Implementation& impl = sha256::active();
    sha256::Digest out;
    if (length == 33) {
        impl.digest_33(buffer, buffer[32], out.data());
    } else if (length == 37) {
        // Little-endian, matching how digest_37 serialises the window, so the original bytes are
        // hashed.
        const uint32_t window = uint32_t{buffer[33]} | (uint32_t{buffer[34]} << 8) |
                                (uint32_t{buffer[35]} << 16) | (uint32_t{buffer[36]} << 24);
        impl.digest_37(buffer, buffer[32], window, out.data());
    } else if (length == 40) {
        uint64_t counter = 0;
        for (size_t k = 0; k < 8; ++k) {
            counter |= uint64_t{buffer[32 + k]} << (8 * k);
        }
        impl.digest_40(buffer, counter, out.data());
    } else {
        sha256::sha256_portable(buffer, length, out.data());
    }
    return out;
}

}  // namespace cs
