// Whole-list shuffle in both directions against ComputeShuffledIndex and against the plain
// transcription of compute_shuffled_index; ComputeShuffledIndex alone for indices at or above its
// count and for round counts above 255. The work of one input stays within a few milliseconds:
// the list's rounds are cut down so that rounds * n <= k_list_step_limit, the permutation is read
// in full from an object that switches to its table, and the transcription, whose digests a
// memo per seed keeps from one input to the next, is asked for a handful of indices.
//
// Input layout (bytes past the end read as 0):
//   flags       bits 0-1 == 3: seed length from the next byte (0..64), else 32
//               bits 2-3 == 3: rounds is a raw 32-bit value (mostly out of range), else 0..255
//               bit 4: list contents from the input (duplicates likely), else 0, 1, ..., n - 1
//               bit 5: single-index round count 256..319, else 0..95
//               bit 6: single-index count is any 32-bit value, else the list length
//               bit 7: list length up to 2048, else below 300
//   u16         list length n, modulo 2049 or 300
//   [u8]        seed length, when flags say so
//   seed bytes
//   u8 or u32   rounds (an in-range count above k_list_step_limit / n is taken modulo its quotient
//   + 1) u8          single-index rounds, [u32 count], u8 probe count, u32 probes u32 ...     list
//   contents (when flagged)
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "common/messages.hpp"
#include "fuzz_support.hpp"
#include "probes/compute_shuffled_index_probe.hpp"
#include "reference/swap_or_not.hpp"
#include "shuffle/compute_shuffled_index.hpp"
#include "shuffle/shuffle_list.hpp"

namespace {

using Probe = cs::ComputeShuffledIndexProbe;

constexpr uint32_t k_max_list_length = 2048;
// Largest rounds * list length of the whole-list shuffles.
constexpr uint64_t k_list_step_limit = uint64_t{1} << 15;
// Indices, spread over the list, that are also answered by an object that never switches: at
// least k_samples, and more while their rounds stay within k_sample_steps.
constexpr uint32_t k_samples = 8;
constexpr uint64_t k_sample_steps = 4096;
// Seeds whose reference digests are kept across inputs, and the digests one seed may hold.
constexpr size_t k_memo_seeds = 256;
constexpr size_t k_memo_hashes = size_t{1} << 12;
constexpr std::string_view k_seed_reason = cs::messages::seed_length;
constexpr std::string_view k_rounds_reason = cs::messages::rounds_range;

// The transcription's digests depend only on the seed, the round byte and the window, and
// libFuzzer mutates most inputs outside their seed: the memos of the last k_memo_seeds seeds
// stay from one input to the next, so that a digest is hashed once per seed rather than once per
// input. A memo that has hashed k_memo_hashes digests starts again empty. The answers are the
// ones the transcription would compute afresh; only their cost changes.
reference::DigestMemo& memo_for(const std::array<uint8_t, 32>& seed)
{
    struct Memos
    {
        std::map<std::array<uint8_t, 32>, std::unique_ptr<reference::DigestMemo>> by_seed;
        std::deque<std::array<uint8_t, 32>> oldest_first;
    };
    static Memos memos;
    auto it = memos.by_seed.find(seed);
    if (it == memos.by_seed.end()) {
        if (memos.oldest_first.size() == k_memo_seeds) {
            memos.by_seed.erase(memos.oldest_first.front());
            memos.oldest_first.pop_front();
        }
        it = memos.by_seed.emplace(seed, std::make_unique<reference::DigestMemo>(seed)).first;
        memos.oldest_first.push_back(seed);
    } else if (it->second->hashes() >= k_memo_hashes) {
        it->second = std::make_unique<reference::DigestMemo>(seed);
    }
    return *it->second;
}

void check_refused(const cs::Result<cs::IndexList>& result, std::string_view reason)
{
    FUZZ_CHECK(!result.ok());
    FUZZ_CHECK(result.error().status == cs::AddonStatus::GenericFailure);
    FUZZ_CHECK(result.error().reason == reason);
}

// The expected single-index answer: the consensus specification's uint64 loop where it and
// ComputeShuffledIndex's 32-bit arithmetic agree (index < count <= 2^31), the 32-bit loop
// elsewhere.
uint32_t expected_shuffled_index(uint32_t index,
                                 uint32_t count,
                                 const std::vector<uint8_t>& seed,
                                 uint32_t rounds,
                                 reference::DigestMemo& digests)
{
    using reference::Arithmetic;
    if (index < count && count <= (uint32_t{1} << 31)) {
        return static_cast<uint32_t>(reference::compute_shuffled_index<Arithmetic::Uint64>(
            index, count, seed, rounds, nullptr, &digests));
    }
    return reference::compute_shuffled_index<Arithmetic::Uint32>(index, count, seed, rounds,
                                                                 nullptr, &digests);
}

void fuzz_single_index(fuzz::Input& in,
                       uint8_t flags,
                       const std::vector<uint8_t>& seed,
                       uint32_t list_length,
                       reference::DigestMemo& digests)
{
    // A count near 2^32 makes every round's cache directory megabytes long, so such objects get
    // few rounds: the work per input stays bounded.
    const bool any_count = (flags & 0x40) != 0;
    uint32_t rounds = (flags & 0x20) != 0 ? 256u + in.u8() % 64u : in.u8() % 96u;
    const uint32_t count = any_count ? in.u32() : list_length;
    if (any_count && count > (uint32_t{1} << 20)) {
        rounds %= 8;
    }
    // The object switches to its permutation at the first, second or third distinct index
    // below its count (where it can, and for counts whose permutation stays small), or never; the
    // fresh objects below answer through their caches.
    const uint32_t permutation_after = count <= (uint32_t{1} << 16) && count % 4 != 3
                                           ? 1 + count % 4
                                           : cs::ComputeShuffledIndex::k_no_permutation;
    auto created = cs::ComputeShuffledIndex::create(seed, count, rounds, permutation_after);
    if (seed.size() != 32) {
        FUZZ_CHECK(!created.ok());
        FUZZ_CHECK(created.error().status == cs::AddonStatus::GenericFailure);
        FUZZ_CHECK(created.error().reason == k_seed_reason);
        return;
    }
    if (count == 0 && rounds != 0) {
        FUZZ_CHECK(!created.ok());
        FUZZ_CHECK(created.error().status == cs::AddonStatus::GenericFailure);
        return;
    }
    FUZZ_CHECK(created.ok());
    cs::ComputeShuffledIndex& shared = created.value();
    // Every probe of a round count past 255 takes a few hundred reference digests of its own.
    const unsigned probe_byte = in.u8();
    const unsigned probes = rounds > 255 ? 1u : 1u + probe_byte % 3u;
    for (unsigned k = 0; k < probes; ++k) {
        const uint32_t raw = in.u32();
        // Half of the probes land inside the list, the others anywhere in 32 bits.
        const uint32_t index = (raw & 1u) != 0 && count != 0 ? (raw >> 1) % count : raw;
        const uint32_t got = shared.get(index);
        if (rounds == 0) {
            FUZZ_CHECK(got == index);
            continue;
        }
        if (index < count) {
            FUZZ_CHECK(got < count);
        } else {
            FUZZ_CHECK(got == index || got < count);
        }
        FUZZ_CHECK(got == expected_shuffled_index(index, count, seed, rounds, digests));
        if (k == 0) {
            continue;
        }
        // Later probes meet caches filled by earlier ones; the answer must not depend on them.
        auto fresh = cs::ComputeShuffledIndex::create(seed, count, rounds);
        FUZZ_CHECK(fresh.ok());
        FUZZ_CHECK(fresh.value().get(index) == got);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.u8();
    const uint32_t n = in.u16() % ((flags & 0x80) != 0 ? k_max_list_length + 1 : 300u);
    const size_t seed_length = (flags & 0x03) == 0x03 ? size_t{in.u8()} % 65 : 32;
    const std::vector<uint8_t> seed = in.bytes(seed_length);
    int32_t rounds =
        (flags & 0x0c) == 0x0c ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(in.u8());
    // Every shuffle below costs rounds steps per element: long lists get fewer rounds, so that no
    // input takes more than a few milliseconds. 255 rounds stay on lists up to 128 long.
    if (rounds > 0 && rounds <= 255 && n > 0 &&
        static_cast<uint64_t>(rounds) * n > k_list_step_limit) {
        rounds %= static_cast<int32_t>(k_list_step_limit / n) + 1;
    }

    // The reference digests of this seed. Only a 32-byte seed reaches the transcription; any
    // other gets an empty memo of its own.
    std::optional<reference::DigestMemo> unused;
    std::array<uint8_t, 32> seed32{};
    if (seed.size() == 32) {
        std::copy(seed.begin(), seed.end(), seed32.begin());
    }
    reference::DigestMemo& digests = seed.size() == 32 ? memo_for(seed32) : unused.emplace(seed);
    fuzz_single_index(in, flags, seed, n, digests);

    cs::IndexList list(n);
    if ((flags & 0x10) != 0) {
        for (auto& v : list) {
            v = in.remaining() >= 4 ? in.u32() : in.u8();
        }
    } else {
        std::iota(list.begin(), list.end(), 0u);
    }

    auto unshuffled = cs::inner_shuffle_list(list, seed, rounds, false);
    auto shuffled = cs::inner_shuffle_list(list, seed, rounds, true);

    const bool trivial = rounds == 0 || n < 2;
    if (!trivial && (seed_length != 32 || static_cast<uint32_t>(rounds) > 255)) {
        const std::string_view reason = seed_length != 32 ? k_seed_reason : k_rounds_reason;
        check_refused(unshuffled, reason);
        check_refused(shuffled, reason);
        return 0;
    }
    FUZZ_CHECK(unshuffled.ok());
    FUZZ_CHECK(shuffled.ok());
    const cs::IndexList& backward = unshuffled.value();
    const cs::IndexList& forward = shuffled.value();
    FUZZ_CHECK(backward.size() == n);
    FUZZ_CHECK(forward.size() == n);

    if (trivial) {
        FUZZ_CHECK(backward == list);
        FUZZ_CHECK(forward == list);
        return 0;
    }

    // unshuffle: out[i] = in[s(i)]; shuffle: out[s(i)] = in[i]; s a permutation. The whole of s
    // comes from an object that answers its first few indices (1 to 16, with the round count)
    // through its caches and then switches to its permutation; an object that never switches, and
    // the transcription, give s at sampled indices. Reading all of s through the caches would cost
    // n * rounds cache lookups, most of an input's time, and test the same code again at every
    // index.
    const auto r = static_cast<uint32_t>(rounds);
    auto created =
        cs::ComputeShuffledIndex::create(seed, n, r, cs::ComputeShuffledIndex::k_no_permutation);
    const uint32_t switch_after = 1 + r % std::min(n, 2 * k_samples);
    auto switching = cs::ComputeShuffledIndex::create(seed, n, r, switch_after);
    FUZZ_CHECK(created.ok());
    FUZZ_CHECK(switching.ok());
    cs::ComputeShuffledIndex& csi = created.value();
    std::vector<uint32_t> s(n);
    std::vector<bool> hit(n, false);
    for (uint32_t i = 0; i < n; ++i) {
        s[i] = switching.value().get(i);
        FUZZ_CHECK(s[i] < n);
        FUZZ_CHECK(!hit[s[i]]);
        hit[s[i]] = true;
        FUZZ_CHECK(backward[i] == list[s[i]]);
        FUZZ_CHECK(forward[s[i]] == list[i]);
    }
    FUZZ_CHECK(Probe::answers_from_permutation(switching.value()));
    // Both ends, the index the object switched at, and indices spread evenly over the list, the
    // first of them at an offset that moves with the round count: as many as k_sample_steps
    // rounds allow, at least k_samples.
    const uint32_t sample_count = std::max(k_samples, static_cast<uint32_t>(k_sample_steps / r));
    const uint32_t stride = std::max<uint32_t>(1, n / sample_count);
    std::vector<uint32_t> samples = {0, n - 1, switch_after - 1};
    for (uint32_t i = r % stride; i < n; i += stride) {
        samples.push_back(i);
    }
    for (const uint32_t i : samples) {
        FUZZ_CHECK(csi.get(i) == s[i]);
    }
    // The transcription at one index: the first, the last or an inner one, with the round count
    // (the single-index part above holds the caches to it at its probes).
    const uint32_t anchors[] = {0, n - 1, r % n};
    const uint32_t anchor = anchors[r % 3];
    FUZZ_CHECK(s[anchor] == reference::compute_shuffled_index<reference::Arithmetic::Uint64>(
                                anchor, n, seed, r, nullptr, &digests));

    // Each direction undoes the other.
    auto restored = cs::inner_shuffle_list(forward, seed, rounds, false);
    FUZZ_CHECK(restored.ok());
    FUZZ_CHECK(restored.value() == list);
    restored = cs::inner_shuffle_list(backward, seed, rounds, true);
    FUZZ_CHECK(restored.ok());
    FUZZ_CHECK(restored.value() == list);
    return 0;
}
