#include "shuffle/compute_shuffled_index.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "shuffle/swap_or_not.hpp"

namespace cs {
namespace {

// Rounds reserved at the first get; beyond it the per-round arrays grow geometrically, so that an
// object with a huge round count does not reserve memory for rounds it may never reach.
constexpr size_t k_reserved_rounds = 256;

static_assert(ComputeShuffledIndex::k_max_cached_rounds % 256 == 0);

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
      window_count_(static_cast<uint32_t>((uint64_t{index_count} + 255) >> 8)),
      table_after_(std::max<uint32_t>(1, window_count_ / 4))
{
    std::memcpy(seed_.data(), seed, seed_.size());
}

ComputeShuffledIndex::ComputeShuffledIndex(const ComputeShuffledIndex& other)
    : index_count_(other.index_count_),
      rounds_(other.rounds_),
      window_count_(other.window_count_),
      table_after_(other.table_after_),
      seed_(other.seed_),
      pivots_(other.pivots_),
      source_digest_count_(other.source_digest_count_)
{
    sources_.reserve(other.sources_.size());
    const size_t words = (size_t{window_count_} + 63) / 64;
    for (const RoundSources& round : other.sources_) {
        RoundSources& copy = sources_.emplace_back();
        copy.first_digest = round.first_digest;
        copy.first_window = round.first_window;
        copy.has_first = round.has_first;
        copy.sparse_in_range = round.sparse_in_range;
        if (round.map) {
            copy.map = std::make_unique<WindowMap>(*round.map);
        }
        if (round.table_present) {
            copy.table_present = std::make_unique<uint64_t[]>(words);
            copy.table_digests = std::make_unique_for_overwrite<sha256::Digest[]>(window_count_);
            std::copy_n(round.table_present.get(), words, copy.table_present.get());
            for (uint32_t w = 0; w < window_count_; ++w) {
                if (((round.table_present[w / 64] >> (w % 64)) & 1) != 0) {
                    copy.table_digests[w] = round.table_digests[w];
                }
            }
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
    const uint32_t cached_rounds = std::min(rounds_, k_max_cached_rounds);
    for (uint32_t r = 0; r < cached_rounds; ++r) {
        const uint32_t pivot = r < pivots_.size() ? pivots_[r] : add_pivot(r);
        index = swap_or_not_round(index, n, pivot,
                                  [&](uint32_t window) { return source_of(r, window); });
    }
    for (uint32_t r = cached_rounds; r < rounds_; ++r) {
        index = uncached_round(r, index);
    }
    return index;
}

uint32_t ComputeShuffledIndex::uncached_round(uint32_t round, uint32_t index) const
{
    sha256::Digest digest;
    sha256::active().digest_33(seed_.data(), static_cast<uint8_t>(round), digest.data());
    const auto pivot = static_cast<uint32_t>(pivot_from_digest(digest.data(), index_count_));
    return swap_or_not_round(index, index_count_, pivot, [&](uint32_t window) {
        compute_source(round, window, digest.data());
        return digest.data();
    });
}

uint32_t ComputeShuffledIndex::add_pivot(uint32_t round)
{
    // Rounds are reached in ascending order, so the next missing pivot is always this one.
    sha256::Digest digest;
    sha256::active().digest_33(seed_.data(), static_cast<uint8_t>(round), digest.data());
    const auto pivot = static_cast<uint32_t>(pivot_from_digest(digest.data(), index_count_));
    const size_t capacity = pivots_.capacity();
    if (capacity == 0) {
        pivots_.reserve(std::min<size_t>(rounds_, k_reserved_rounds));
    }
    pivots_.push_back(pivot);
    memory_bytes_ += (pivots_.capacity() - capacity) * sizeof(uint32_t);
    return pivot;
}

void ComputeShuffledIndex::compute_source(uint32_t round, uint32_t window, uint8_t* out) const
{
    sha256::active().digest_37(seed_.data(), static_cast<uint8_t>(round), window, out);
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
    const bool in_range = window < window_count_;
    if (in_range && sources.table_present) {
        return table_digest(sources, round, window);
    }

    // Held already?
    if (sources.has_first && sources.first_window == window) {
        return sources.first_digest.data();
    }
    if (sources.map) {
        if (auto it = sources.map->find(window); it != sources.map->end()) {
            return it->second.data();
        }
    }

    // A new window: the inline slot, else the table once the round has enough, else the map.
    if (!sources.has_first) {
        compute_source(round, window, sources.first_digest.data());
        sources.first_window = window;
        sources.has_first = true;
        sources.sparse_in_range += in_range ? 1 : 0;
        ++source_digest_count_;
        return sources.first_digest.data();
    }
    if (in_range && sources.sparse_in_range >= table_after_) {
        move_to_table(sources);
        return table_digest(sources, round, window);
    }
    if (!sources.map) {
        sources.map = std::make_unique<WindowMap>();
        memory_bytes_ += sizeof(WindowMap);
    }
    const size_t buckets = map_bucket_bytes(*sources.map);
    sha256::Digest digest;
    compute_source(round, window, digest.data());
    const uint8_t* stored = sources.map->emplace(window, digest).first->second.data();
    sources.sparse_in_range += in_range ? 1 : 0;
    ++source_digest_count_;
    memory_bytes_ += map_node_bytes() + map_bucket_bytes(*sources.map) - buckets;
    return stored;
}

const uint8_t* ComputeShuffledIndex::table_digest(RoundSources& sources,
                                                  uint32_t round,
                                                  uint32_t window)
{
    uint8_t* digest = sources.table_digests[window].data();
    uint64_t& word = sources.table_present[window / 64];
    const uint64_t bit = uint64_t{1} << (window % 64);
    if ((word & bit) == 0) {
        compute_source(round, window, digest);
        word |= bit;
        ++source_digest_count_;
    }
    return digest;
}

void ComputeShuffledIndex::move_to_table(RoundSources& sources)
{
    sources.table_present = std::make_unique<uint64_t[]>((size_t{window_count_} + 63) / 64);
    sources.table_digests = std::make_unique_for_overwrite<sha256::Digest[]>(window_count_);
    memory_bytes_ += table_bytes();
    const auto take = [&](uint32_t window, const sha256::Digest& digest) {
        sources.table_digests[window] = digest;
        sources.table_present[window / 64] |= uint64_t{1} << (window % 64);
    };
    if (sources.has_first && sources.first_window < window_count_) {
        take(sources.first_window, sources.first_digest);
        sources.has_first = false;
    }
    if (sources.map) {
        // The map keeps only the windows beyond the table. The nodes freed weigh less than the
        // table just counted (at most a quarter of the windows, against 32 bytes for every
        // window), so memory_bytes_ still grows here.
        for (auto it = sources.map->begin(); it != sources.map->end();) {
            if (it->first < window_count_) {
                take(it->first, it->second);
                it = sources.map->erase(it);
                memory_bytes_ -= map_node_bytes();
            } else {
                ++it;
            }
        }
    }
    sources.sparse_in_range = 0;
}

size_t ComputeShuffledIndex::table_bytes() const
{
    return (size_t{window_count_} + 63) / 64 * sizeof(uint64_t) +
           size_t{window_count_} * sizeof(sha256::Digest);
}

size_t ComputeShuffledIndex::map_node_bytes()
{
    constexpr size_t align = alignof(std::max_align_t);
    return (sizeof(void*) + sizeof(WindowMap::value_type) + align - 1) / align * align;
}

size_t ComputeShuffledIndex::map_bucket_bytes(const WindowMap& map)
{
    // An empty map uses one bucket stored inside the map object itself.
    return map.bucket_count() > 1 ? map.bucket_count() * sizeof(void*) : 0;
}

size_t ComputeShuffledIndex::count_memory_bytes() const
{
    size_t total =
        pivots_.capacity() * sizeof(uint32_t) + sources_.capacity() * sizeof(RoundSources);
    for (const RoundSources& round : sources_) {
        if (round.map) {
            total += sizeof(WindowMap) + round.map->size() * map_node_bytes() +
                     map_bucket_bytes(*round.map);
        }
        total += round.table_present ? table_bytes() : 0;
    }
    return total;
}

}  // namespace cs
