// The four selectors and compute_balance_weighted_indices against the plain transcription of the
// consensus specification's loops in reference/selection.hpp: same refusals, same indices in the
// same order, every index taken from the active list. Lists are short (up to 32, or up to 599 so
// that walks which visit only a few positions of a long list occur too) and at most 8 indices
// are selected; inputs whose walk would take more than k_draw_limit draws are skipped.
//
// Input layout (bytes past the end read as 0):
//   u8 selector   modulo 5: proposer, proposer Electra, sync committee, sync committee Electra,
//                 compute_balance_weighted_indices
//   u8 flags      bit 0: two random bytes per draw (the Electra forms always use two)
//                 bits 1-2 == 3: seed length from the next byte (0..64), else 32
//                 bits 3-5: how the balance parameters are chosen (see balance_parameters)
//                 bit 6: rounds up to 299, else up to 15; rounds above k_step_limit / N are
//                 taken modulo that quotient + 1, so that no walk costs more than a few ms
//                 bit 7: list length N from a u16 v: 33 + v mod 64 when its top bit is set,
//                 else v mod 600; without bit 7, N is a u8 modulo 33
//   N, u8 increments length (modulo 40), u8 count (modulo 9), rounds,
//   [u8 seed length], seed, balance parameters, N active indices (u8 each, up to 3 past the
//   increments), the increments (u8 each: high bit set means a u16 follows, else 0..63)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "probes/selectors.hpp"
#include "reference/selection.hpp"
#include "selection/selectors.hpp"

namespace {

constexpr uint64_t k_draw_limit = uint64_t{1} << 13;
constexpr uint64_t k_step_limit = uint64_t{1} << 13;

struct Outcome
{
    bool ok = false;
    cs::AddonError error;
    std::vector<uint32_t> indices;
};

template <typename T>
Outcome outcome_of(cs::Result<T> result)
{
    Outcome out;
    out.ok = result.ok();
    if (!out.ok) {
        out.error = std::move(result).error();
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        out.indices.push_back(result.value());
    } else {
        out.indices = std::move(result).value();
    }
    return out;
}

void balance_parameters(fuzz::Input& in,
                        unsigned mode,
                        int64_t& max_effective_balance,
                        int64_t& increment)
{
    switch (mode) {
        case 0:  // phase0 / Altair mainnet: 32 ETH in Gwei, increments of 1 ETH
            max_effective_balance = 32'000'000'000;
            increment = 1'000'000'000;
            break;
        case 1:  // Electra: 2048 ETH
            max_effective_balance = 2'048'000'000'000;
            increment = 1'000'000'000;
            break;
        case 2:  // small, with a truncating quotient
            max_effective_balance = in.u16();
            increment = 1 + in.u8();
            break;
        case 3:  // anything at all, overflowing and negative ones included
            max_effective_balance = static_cast<int64_t>(in.u64());
            increment = static_cast<int64_t>(in.u64());
            break;
        case 4:  // no divisor
            max_effective_balance = static_cast<int64_t>(in.u64());
            increment = 0;
            break;
        case 5:  // the quotient that does not exist in 64 bits
            max_effective_balance = std::numeric_limits<int64_t>::min();
            increment = -1;
            break;
        case 6:  // max_increments 0 or negative: every draw accepted
            max_effective_balance = -int64_t{in.u16()};
            increment = 1 + in.u8();
            break;
        default:  // max_increments near the top of the exactly representable range
            max_effective_balance = std::numeric_limits<int64_t>::max() / 65535 - int64_t{in.u8()};
            increment = (in.u8() & 1) != 0 ? 1 : -1;
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const unsigned selector = in.u8() % 5u;
    const uint8_t flags = in.u8();
    size_t n = 0;
    if ((flags & 0x80) != 0) {
        // Half of the long lists are 33..96 long: there a walk that was expected to need one
        // or two positions often needs a few more.
        const uint16_t v = in.u16();
        n = (v & 0x8000) != 0 ? 33u + v % 64u : v % 600u;
    } else {
        n = in.u8() % 33u;
    }
    const size_t increments_length = in.u8() % 40u;
    const bool proposer = selector <= 1;
    const uint32_t count = proposer ? 1u : in.u8() % 9u;
    uint32_t rounds = (flags & 0x40) != 0 ? in.u16() % 300u : in.u8() % 16u;
    // A walk costs about rounds steps per position it visits, in the reference and in the
    // selection alike: long lists get fewer rounds, so that no input takes more than a few
    // milliseconds. Round counts past 255 (whose round byte wraps) stay on short lists.
    if (n != 0 && uint64_t{rounds} * n > k_step_limit) {
        rounds %= static_cast<uint32_t>(k_step_limit / n) + 1;
    }
    const size_t seed_length = (flags & 0x06) == 0x06 ? size_t{in.u8()} % 65 : 32;
    const std::vector<uint8_t> seed = in.bytes(seed_length);
    int64_t max_effective_balance = 0;
    int64_t increment = 0;
    balance_parameters(in, (flags >> 3) & 7u, max_effective_balance, increment);

    // Exact-size allocations: a read past either list is reported.
    std::vector<uint32_t> active(n);
    for (auto& v : active) {
        v = in.u8() % static_cast<uint32_t>(increments_length + 4);
    }
    std::vector<uint16_t> increments(increments_length);
    for (auto& v : increments) {
        const uint8_t b = in.u8();
        v = (b & 0x80) != 0 ? in.u16() : static_cast<uint16_t>(b & 0x3f);
    }

    const bool electra = selector == 1 || selector == 3;
    const cs::ByteCount byte_count =
        electra || (flags & 1) != 0 ? cs::ByteCount::Two : cs::ByteCount::One;

    reference::SelectionCase c;
    c.seed = seed;
    c.active_indices = active;
    c.effective_balance_increments = increments;
    c.count = count;
    c.byte_count = byte_count == cs::ByteCount::Two ? 2 : 1;
    c.max_effective_balance = max_effective_balance;
    c.effective_balance_increment = increment;
    c.rounds = rounds;
    const reference::Selection expected =
        reference::compute_balance_weighted_selection(c, k_draw_limit);
    if (expected.outcome == reference::Outcome::DrawLimitReached) {
        return -1;  // too slow to compare; keep it out of the corpus
    }

    Outcome got;
    switch (selector) {
        case 0:
            got = outcome_of(cs::compute_proposer_index(
                {seed, active, increments, max_effective_balance, increment, rounds}, byte_count));
            break;
        case 1:
            got = outcome_of(cs::compute_proposer_index_electra(
                {seed, active, increments, max_effective_balance, increment, rounds}));
            break;
        case 2:
            got = outcome_of(cs::compute_sync_committee_indices(
                {seed, active, increments, max_effective_balance, increment, rounds}, byte_count,
                count));
            break;
        case 3:
            got = outcome_of(cs::compute_sync_committee_indices_electra(
                {seed, active, increments, max_effective_balance, increment, rounds}, count));
            break;
        default:
            got = outcome_of(cs::compute_balance_weighted_indices(
                {seed, active, increments, max_effective_balance, increment, rounds}, count,
                byte_count));
            break;
    }

    if (got.ok) {
        FUZZ_CHECK(got.indices.size() == count);
        for (const uint32_t v : got.indices) {
            FUZZ_CHECK(std::find(active.begin(), active.end(), v) != active.end());
            FUZZ_CHECK(v < increments.size());
        }
    } else {
        FUZZ_CHECK(got.error.status == cs::AddonStatus::GenericFailure);
    }

    // Refusals that do not depend on the walk hold in every range.
    const bool refused_before_walk =
        seed.size() != 32 || !reference::quotient_defined(max_effective_balance, increment) ||
        (count != 0 && active.empty());
    if (refused_before_walk) {
        FUZZ_CHECK(!got.ok);
        return 0;
    }
    // Where random_value * max_increments leaves 64 bits the result is the implementation's own
    // choice; everywhere else it is exactly the consensus specification's.
    if (!reference::acceptance_fits_in_64_bits(c)) {
        return 0;
    }
    if (expected.outcome == reference::Outcome::Refused) {
        FUZZ_CHECK(!got.ok);
        return 0;
    }
    FUZZ_CHECK(got.ok);
    FUZZ_CHECK(got.indices == expected.indices);
    return 0;
}
