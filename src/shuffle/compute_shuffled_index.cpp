#include "shuffle/compute_shuffled_index.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "shuffle/shuffle_hash_input.hpp"

namespace cs {
namespace {

// Rounds reserved at the first get; beyond it the per-round arrays grow geometrically, so that an
// object with a huge round count does not reserve memory for rounds it may never reach.
constexpr size_t k_reserved_rounds = 256;

template <typename Map>
size_t bucket_bytes(const Map& map)
{
    // An empty map uses one bucket stored inside the map object itself.
    return map.bucket_count() > 1 ? map.bucket_count() * sizeof(void*) : 0;
}

}  // namespace

Result<ComputeShuffledIndex> ComputeShuffledIndex::create(std::span<const uint8_t> seed,
                                                          uint32_t index_count,
                                                          uint32_t rounds)
{
    if (seed.size() != k_seed_length) {
        return AddonError::generic("Shuffling seed must be 32 bytes long");
    }
    if (index_count == 0 && rounds != 0) {
        return AddonError::generic("Index count must be at least 1 when rounds is not 0");
    }
    return ComputeShuffledIndex(seed.data(), index_count, rounds);
}

ComputeShuffledIndex::ComputeShuffledIndex(const uint8_t* seed,
                                           uint32_t index_count,
                                           uint32_t rounds)
    : index_count_(index_count),
      rounds_(rounds),
      window_count_(static_cast<uint32_t>((uint64_t{index_count} + 255) >> 8))
{
    std::memcpy(seed_.data(), seed, seed_.size());
}

ComputeShuffledIndex::ComputeShuffledIndex(const ComputeShuffledIndex& other)
    : index_count_(other.index_count_),
      rounds_(other.rounds_),
      window_count_(other.window_count_),
      seed_(other.seed_),
      pivots_(other.pivots_),
      source_digest_count_(other.source_digest_count_)
{
    sources_.reserve(other.sources_.size());
    for (const RoundSources& round : other.sources_) {
        RoundSources& copy = sources_.emplace_back();
        copy.pages.reserve(round.pages.size());
        for (const std::unique_ptr<Page>& page : round.pages) {
            copy.pages.push_back(page ? std::make_unique<Page>(*page) : nullptr);
        }
        if (round.beyond) {
            copy.beyond = std::make_unique<BeyondMap>(*round.beyond);
        }
    }
    memory_bytes_ = count_memory_bytes();
}

ComputeShuffledIndex& ComputeShuffledIndex::operator=(const ComputeShuffledIndex& other)
{
    if (this != &other) {
        ComputeShuffledIndex copy(other);
        *this = std::move(copy);
    }
    return *this;
}

uint32_t ComputeShuffledIndex::get(uint32_t index)
{
    const uint32_t n = index_count_;
    for (uint32_t r = 0; r < rounds_; ++r) {
        const uint32_t pivot = r < pivots_.size() ? pivots_[r] : add_pivot(r);
        // Formed modulo 2^32. For index < n the true sum lies in [1, 2n), and whenever it wraps
        // (n > 2^31) the wrapped value is already below n, so one conditional subtraction is
        // the remainder. An index >= n (possible only before its first flip) takes the division.
        const uint32_t sum = n - index + pivot;
        const uint32_t flip = index < n ? (sum >= n ? sum - n : sum) : sum % n;
        const uint32_t position = std::max(index, flip);
        const uint32_t bit = source_bit(source_of(r, position >> 8), position);
        index ^= (index ^ flip) & (0u - bit);
    }
    return index;
}

uint32_t ComputeShuffledIndex::add_pivot(uint32_t round)
{
    // Rounds are reached in ascending order, so the next missing pivot is always this one.
    sha256::Digest digest;
    sha256::active().digest_33(seed_.data(), static_cast<uint8_t>(round), digest.data());
    const auto pivot = static_cast<uint32_t>(pivot_from_digest(digest, index_count_));
    const size_t capacity = pivots_.capacity();
    if (capacity == 0) {
        pivots_.reserve(std::min<size_t>(rounds_, k_reserved_rounds));
    }
    pivots_.push_back(pivot);
    memory_bytes_ += (pivots_.capacity() - capacity) * sizeof(uint32_t);
    return pivot;
}

const uint8_t* ComputeShuffledIndex::source_of(uint32_t round, uint32_t window)
{
    if (round == sources_.size()) {
        // The round's first lookup; rounds are reached in ascending order.
        const size_t capacity = sources_.capacity();
        if (capacity == 0) {
            sources_.reserve(std::min<size_t>(rounds_, k_reserved_rounds));
        }
        sources_.emplace_back();
        memory_bytes_ += (sources_.capacity() - capacity) * sizeof(RoundSources);
    }
    RoundSources& sources = sources_[round];
    if (window >= window_count_) {
        return add_beyond_digest(sources, round, window);
    }
    if (sources.pages.empty()) {
        sources.pages.resize((size_t{window_count_} + k_page_windows - 1) / k_page_windows);
        memory_bytes_ += sources.pages.capacity() * sizeof(std::unique_ptr<Page>);
    }
    std::unique_ptr<Page>& page = sources.pages[window / k_page_windows];
    if (!page) {
        page = std::make_unique_for_overwrite<Page>();
        memory_bytes_ += sizeof(Page);
    }
    const uint32_t slot = window % k_page_windows;
    uint8_t* digest = page->digests[slot].data();
    const uint64_t slot_bit = uint64_t{1} << slot;
    if ((page->present & slot_bit) == 0) {
        sha256::active().digest_37(seed_.data(), static_cast<uint8_t>(round), window, digest);
        page->present |= slot_bit;
        ++source_digest_count_;
    }
    return digest;
}

const uint8_t* ComputeShuffledIndex::add_beyond_digest(RoundSources& sources,
                                                       uint32_t round,
                                                       uint32_t window)
{
    if (!sources.beyond) {
        sources.beyond = std::make_unique<BeyondMap>();
        memory_bytes_ += sizeof(BeyondMap);
    }
    BeyondMap& beyond = *sources.beyond;
    if (auto it = beyond.find(window); it != beyond.end()) {
        return it->second.data();
    }
    const size_t buckets = bucket_bytes(beyond);
    sha256::Digest digest;
    sha256::active().digest_37(seed_.data(), static_cast<uint8_t>(round), window, digest.data());
    const uint8_t* stored = beyond.emplace(window, digest).first->second.data();
    ++source_digest_count_;
    memory_bytes_ += beyond_node_bytes() + bucket_bytes(beyond) - buckets;
    return stored;
}

size_t ComputeShuffledIndex::beyond_node_bytes()
{
    constexpr size_t align = alignof(std::max_align_t);
    return (sizeof(void*) + sizeof(BeyondMap::value_type) + align - 1) / align * align;
}

size_t ComputeShuffledIndex::count_memory_bytes() const
{
    size_t total =
        pivots_.capacity() * sizeof(uint32_t) + sources_.capacity() * sizeof(RoundSources);
    for (const RoundSources& round : sources_) {
        total += round.pages.capacity() * sizeof(std::unique_ptr<Page>);
        for (const std::unique_ptr<Page>& page : round.pages) {
            total += page ? sizeof(Page) : 0;
        }
        if (round.beyond) {
            total += sizeof(BeyondMap) + round.beyond->size() * beyond_node_bytes() +
                     bucket_bytes(*round.beyond);
        }
    }
    return total;
}

}  // namespace cs
