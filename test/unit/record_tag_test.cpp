// The derivation of the type tag that marks the module's wrapped objects.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

#include "binding/record_tag.hpp"

namespace {

using cs::binding::derive_record_tag;
using cs::binding::fnv1a_64_bytes;
using cs::binding::RecordTag;

// The published FNV-1a 64-bit test vectors.
TEST(record_tag, fnv1a_matches_the_reference_vectors)
{
    static_assert(fnv1a_64_bytes("") == 0xcbf29ce484222325ULL);
    static_assert(fnv1a_64_bytes("a") == 0xaf63dc4c8601ec8cULL);
    static_assert(fnv1a_64_bytes("foobar") == 0x85944171f73967e8ULL);
    // Continuing from a state equals hashing the concatenation.
    static_assert(fnv1a_64_bytes("bar", fnv1a_64_bytes("foo")) == fnv1a_64_bytes("foobar"));
}

// Builds that differ in version or in layout get different tags; so do inputs that only move a
// byte from one part to the other.
TEST(record_tag, every_change_of_version_or_layout_changes_the_tag)
{
    constexpr RecordTag base = derive_record_tag("0.1.0", "ShuffledIndexRecord/1");
    static_assert(base == derive_record_tag("0.1.0", "ShuffledIndexRecord/1"));
    static_assert(base.lower != base.upper);

    const std::pair<std::string_view, std::string_view> inputs[] = {
        {"0.1.0", "ShuffledIndexRecord/1"},
        {"0.1.1", "ShuffledIndexRecord/1"},
        {"0.2.0", "ShuffledIndexRecord/1"},
        {"1.1.0", "ShuffledIndexRecord/1"},
        {"0.1.0-rc.1", "ShuffledIndexRecord/1"},
        {"0.1.0", "ShuffledIndexRecord/2"},
        {"0.1.0", "ShuffledIndexRecord/1+testhooks"},
        {"0.1.0S", "huffledIndexRecord/1"},
        {"", "0.1.0ShuffledIndexRecord/1"},
        {"0.0.0-unversioned", "ShuffledIndexRecord/1"},
    };
    std::set<uint64_t> lowers;
    std::set<uint64_t> uppers;
    for (const auto& [version, layout] : inputs) {
        const RecordTag tag = derive_record_tag(version, layout);
        EXPECT_TRUE(lowers.insert(tag.lower).second) << version << " / " << layout;
        EXPECT_TRUE(uppers.insert(tag.upper).second) << version << " / " << layout;
    }
}

}  // namespace
