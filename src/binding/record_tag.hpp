// The type tag that marks the objects wrapped by this build of the module.
//
// napi_unwrap hands back whatever pointer was wrapped into an object, by this module or by any
// other addon, so a class whose native record is reached through an unwrap first checks the
// object's type tag. The tag is derived from the package version and an identifier of the record
// layout: another copy of the package at another version (two entries in node_modules) or a build
// with another record layout tags its objects differently, and their records are refused instead
// of being read with the wrong layout.
//
// Free of Node-API, so that the derivation can be tested natively; the binding copies the two
// halves into a napi_type_tag.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

// The build passes the package version (package.json's "version") as a string literal; a build
// that does not still tags its objects, only with a version that marks them as unversioned.
#if defined(CS_PACKAGE_VERSION)
#define CS_PACKAGE_VERSION_STRING CS_PACKAGE_VERSION
#else
#define CS_PACKAGE_VERSION_STRING "0.0.0-unversioned"
#endif

namespace cs::binding {

inline constexpr std::string_view k_package_version = CS_PACKAGE_VERSION_STRING;

// The halves in the order of napi_type_tag's fields.
struct RecordTag
{
    uint64_t lower = 0;
    uint64_t upper = 0;

    friend constexpr bool operator==(const RecordTag&, const RecordTag&) = default;
};

inline constexpr uint64_t k_fnv1a_offset_basis = 0xcbf2'9ce4'8422'2325ULL;
inline constexpr uint64_t k_fnv1a_prime = 0x0000'0100'0000'01b3ULL;

// 64-bit FNV-1a of `bytes`, continuing from `state` (the offset basis for a fresh hash).
constexpr uint64_t fnv1a_64_bytes(std::string_view bytes, uint64_t state = k_fnv1a_offset_basis)
{
    for (const char c : bytes) {
        state ^= static_cast<uint8_t>(c);
        state *= k_fnv1a_prime;
    }
    return state;
}

// FNV-1a over `parts`, each part followed by a zero byte, so that moving bytes from the end of
// one part to the start of the next changes the hash.
constexpr uint64_t fnv1a_64_parts(std::initializer_list<std::string_view> parts, uint64_t state)
{
    for (const std::string_view part : parts) {
        state = fnv1a_64_bytes(part, state);
        state = fnv1a_64_bytes(std::string_view("\0", 1), state);
    }
    return state;
}

// The tag of records of `record_layout` built at `package_version`: the upper half hashes the
// module name, the version and the layout; the lower half hashes them again starting from the
// upper half, so that the 128 bits are not two copies of one 64-bit value.
constexpr RecordTag derive_record_tag(std::string_view package_version,
                                      std::string_view record_layout)
{
    const auto parts = {std::string_view("consensus-shuffle"), package_version, record_layout};
    const uint64_t upper = fnv1a_64_parts(parts, k_fnv1a_offset_basis);
    const uint64_t lower = fnv1a_64_parts(parts, upper);
    return RecordTag{lower, upper};
}

}  // namespace cs::binding
