#include "shuffle/compute_shuffled_index.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "common/allocation.hpp"
#include "common/messages.hpp"
#include "shuffle/memory_headroom.hpp"
#include "shuffle/shuffle_list.hpp"
#include "shuffle/swap_or_not.hpp"

namespace cs {
namespace {

// Rounds reserved at the first get; beyond it the per-round arrays grow geometrically, so that an
// object with a huge round count does not reserve memory for rounds it may never reach.
constexpr size_t k_reserved_rounds = 256;

static_assert(ComputeShuffledIndex::k_max_cached_rounds % 256 == 0);

// The largest index_count for which inner_shuffle_list's arithmetic is get's: beyond 2^31 the
// 32-bit flip of get wraps, the whole-list shuffle's does not.
constexpr uint32_t k_max_permutation_count = uint32_t{1} << 31;

// default_permutation_after(n) = clamp(n / k_permutation_divisor, k_permutation_min, n).
//
// Why there. A get of a new index through the caches costs `rounds` dependent steps, each a
// digest (some 100 ns when one depends on the last) or a cache miss into the digests already
// held, plus the growth of the caches: 10 to 25 us at 90 rounds from 256K indices up, 1 to 6 us
// below. The permutation costs one unshuffle of the whole list, which grows with n. Measured with
// bench/core/shuffle_bench.cpp (compute_shuffled_index_distinct against
// compute_shuffled_index_switch; 90 rounds, SHA-NI, AVX2 exchanges, on a machine shared with
// other builds), the gets of fresh distinct indices in random order cost as much as the unshuffle
// after about 40 of them at 16K indices, 500 at 256K, 700 to 1000 at 1M and 1200 at 2M: n / 400
// at the small end, n / 1600 at the large one, so n / 1024. Switching there costs at most about
// twice the better choice whatever the queries that follow. The floor keeps objects of a few
// thousand indices, whose unshuffle costs tens of microseconds, from building it for a handful
// of queries.
//
// Re-run those benchmarks whenever the caches or the whole-list shuffle change speed, and move
// the constants to where the two meet.
constexpr uint32_t k_permutation_divisor = 1024;

// The memory the caches leave to the rest of the process, and how often they ask for it (see
// Exhausted memory in the header): one reservation and release per MiB of growth, some
// microseconds against the milliseconds of digests that fill a MiB. The growth is counted over
// all objects of the process, so that many objects that each grow by less than a MiB still ask.
// Larger than the engine's reserve (memory_headroom.hpp), which results and working storage
// leave: the caches are optional and stop first.
constexpr size_t k_headroom_bytes = size_t{64} << 20;
constexpr size_t k_headroom_check_bytes = size_t{1} << 20;
static_assert(k_headroom_bytes > k_engine_reserve_bytes);
constexpr uint32_t k_permutation_min = 16;

// Cache growth of every object since the process started, in bytes (wrapping); check_headroom
// asks each time it passes a multiple of k_headroom_check_bytes.
std::atomic<size_t> g_cache_growth{0};
// Set when the last answer was no: then every object asks at its next growth, and so stops at
// once, instead of each of them growing by up to a MiB more before the next multiple comes.
// Cleared by the first yes (memory was given back).
std::atomic<bool> g_headroom_short{false};

// Counts `bytes` of cache growth of any object, and says whether it is time to ask for the
// headroom: the count passed a multiple of k_headroom_check_bytes, or the last answer was no.
bool headroom_check_due(size_t bytes) noexcept
{
    const size_t before = g_cache_growth.fetch_add(bytes, std::memory_order_relaxed);
    return (before + bytes) / k_headroom_check_bytes != before / k_headroom_check_bytes ||
           g_headroom_short.load(std::memory_order_relaxed);
}

// Asks whether `bytes` more leave k_headroom_bytes, and keeps the answer for the next check.
bool ask_headroom(size_t bytes) noexcept
{
    const bool available =
        bytes <= SIZE_MAX - k_headroom_bytes && memory_headroom_available(bytes + k_headroom_bytes);
    g_headroom_short.store(!available, std::memory_order_relaxed);
    return available;
}

// True when `bytes` more for the caches, the bitmap of distinct indices or the permutation leave
// k_headroom_bytes to the rest of the process. Asked before each of those allocations, which
// could otherwise take the last of the memory in one piece. A piece below a MiB asks only when
// the growth count says so, like the caches' own growth: a probe for each small piece would cost
// more than the piece (a program making many small objects spent its time mapping and unmapping
// 64 MiB).
bool caches_may_take(size_t bytes) noexcept
{
    if (bytes < k_headroom_check_bytes && !headroom_check_due(bytes)) {
        return true;
    }
    return ask_headroom(bytes);
}

size_t bitmap_words(uint32_t bits)
{
    return (size_t{bits} + 63) / 64;
}

// Zeroed words for a bitmap, owned by the caller; null when they cannot be had (and then the
// held reserve goes back to the engine, as for every allocation that fails).
uint64_t* try_allocate_words(size_t words) noexcept
{
    auto* words_memory = static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t)));
    if (words_memory == nullptr) {
        release_engine_reserve();
    }
    return words_memory;
}

// Uninitialised digests, owned by the caller; null when they cannot be had.
sha256::Digest* try_allocate_digests(size_t count) noexcept
{
    auto* digests = static_cast<sha256::Digest*>(std::malloc(count * sizeof(sha256::Digest)));
    if (digests == nullptr) {
        release_engine_reserve();
    }
    return digests;
}

// For the copy constructor, which fails as copies of standard containers do: std::bad_alloc, or
// the end of the program in a build without exceptions.
template <typename T>
T* or_bad_alloc(T* memory)
{
    if (memory == nullptr) {
#if defined(__cpp_exceptions)
        throw std::bad_alloc();
#else
        std::abort();
#endif
    }
    return memory;
}

}  // namespace

uint32_t ComputeShuffledIndex::default_permutation_after(uint32_t index_count)
{
    return std::min(std::max(index_count / k_permutation_divisor, k_permutation_min), index_count);
}

Result<ComputeShuffledIndex> ComputeShuffledIndex::create(std::span<const uint8_t> seed,
                                                          uint32_t index_count,
                                                          uint32_t rounds)
{
    return create(seed, index_count, rounds, default_permutation_after(index_count));
}

Result<ComputeShuffledIndex> ComputeShuffledIndex::create(std::span<const uint8_t> seed,
                                                          uint32_t index_count,
                                                          uint32_t rounds,
                                                          uint32_t permutation_after)
{
    if (seed.size() != k_seed_length) {
        return AddonError::generic(messages::seed_length);
    }
    if (index_count == 0 && rounds != 0) {
        return AddonError::generic(messages::index_count_zero);
    }
    return ComputeShuffledIndex(seed.data(), index_count, rounds, permutation_after);
}

ComputeShuffledIndex::ComputeShuffledIndex(const uint8_t* seed,
                                           uint32_t index_count,
                                           uint32_t rounds,
                                           uint32_t permutation_after)
    : index_count_(index_count),
      rounds_(rounds),
      window_count_(static_cast<uint32_t>((uint64_t{index_count} + 255) >> 8)),
      table_after_(std::max<uint32_t>(1, window_count_ / 4)),
      permutation_after_(index_count >= 2 && index_count <= k_max_permutation_count &&
                                 rounds >= 1 && rounds <= 255
                             ? std::max<uint32_t>(permutation_after, 1)
                             : k_no_permutation)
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
      source_digest_count_(other.source_digest_count_),
      caches_frozen_(other.caches_frozen_),
      permutation_(other.permutation_),
      permutation_after_(other.permutation_after_),
      distinct_queries_(other.distinct_queries_),
      first_query_(other.first_query_)
{
    if (other.seen_) {
        const size_t words = bitmap_words(index_count_);
        seen_.reset(or_bad_alloc(try_allocate_words(words)));
        std::copy_n(other.seen_.get(), words, seen_.get());
    }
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
            copy.table_present.reset(or_bad_alloc(try_allocate_words(words)));
            copy.table_digests.reset(or_bad_alloc(try_allocate_digests(window_count_)));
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
    if (index < permutation_.size()) {
        return permutation_[index];
    }
    const uint32_t n = index_count_;
    if (index < n && permutation_after_ != k_no_permutation && count_distinct(index) &&
        build_permutation()) {
        return permutation_[index];
    }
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

bool ComputeShuffledIndex::count_distinct(uint32_t index)
{
    if (distinct_queries_ == 0) {
        first_query_ = index;
    } else if (distinct_queries_ == 1 && !seen_) {
        if (index == first_query_) {
            return false;
        }
        // The second distinct index: from here on the bitmap tells. Without memory for it, the
        // caches go on answering and nothing more is counted.
        const size_t bitmap_bytes = bitmap_words(index_count_) * sizeof(uint64_t);
        if (caches_may_take(bitmap_bytes)) {
            seen_.reset(try_allocate_words(bitmap_words(index_count_)));
        }
        if (!seen_) {
            abandon_permutation();
            return false;
        }
        seen_[first_query_ / 64] |= uint64_t{1} << (first_query_ % 64);
        memory_bytes_ += bitmap_words(index_count_) * sizeof(uint64_t);
    }
    if (seen_) {
        uint64_t& word = seen_[index / 64];
        const uint64_t bit = uint64_t{1} << (index % 64);
        if ((word & bit) != 0) {
            return false;
        }
        word |= bit;
    }
    ++distinct_queries_;
    return distinct_queries_ >= permutation_after_;
}

void ComputeShuffledIndex::check_headroom() noexcept
{
    if (memory_bytes_ <= counted_bytes_) {
        counted_bytes_ = memory_bytes_;
        return;
    }
    const size_t grown = memory_bytes_ - counted_bytes_;
    counted_bytes_ = memory_bytes_;
    if (!headroom_check_due(grown)) {
        return;
    }
    if (!ask_headroom(0)) {
        caches_frozen_ = true;
        release_engine_reserve();
    }
}

void ComputeShuffledIndex::abandon_permutation() noexcept
{
    permutation_after_ = k_no_permutation;
    distinct_queries_ = 0;
    if (seen_) {
        seen_.reset();
        memory_bytes_ -= bitmap_words(index_count_) * sizeof(uint64_t);
    }
}

bool ComputeShuffledIndex::build_permutation()
{
    // Unshuffling the identity gives out[i] = in[s(i)] = s(i): the answer for every i at once.
    // Its argument checks all pass here, so it fails only for want of memory (for the list or for
    // the shuffle's bitmap); the caches then go on answering, as they did before.
    // The list and the shuffle's bitmap of decision bits, n / 8 bytes, must leave the caches'
    // headroom: the permutation is optional too.
    const size_t list_bytes = size_t{index_count_} * sizeof(uint32_t);
    std::vector<uint32_t> permutation;
    if (!caches_may_take(list_bytes + size_t{index_count_} / 8) ||
        !try_allocate(list_bytes, [&] { permutation.resize(index_count_); })) {
        abandon_permutation();
        return false;
    }
    std::iota(permutation.begin(), permutation.end(), 0u);
    if (shuffle_in_place(permutation, seed_, static_cast<int32_t>(rounds_), false)) {
        abandon_permutation();
        return false;
    }
    permutation_ = std::move(permutation);
    abandon_permutation();
    pivots_ = std::vector<uint32_t>();
    sources_ = std::vector<RoundSources>();
    source_digest_count_ = 0;
    caches_frozen_ = false;
    memory_bytes_ = count_memory_bytes();
    counted_bytes_ = memory_bytes_;
    return true;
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
    if (caches_frozen_ || round != pivots_.size()) {
        return pivot;
    }
    const size_t capacity = pivots_.capacity();
    on_exhausted_memory(
        [&] {
            if (capacity == 0) {
                pivots_.reserve(std::min<size_t>(rounds_, k_reserved_rounds));
            }
            pivots_.push_back(pivot);
        },
        [&] { caches_frozen_ = true; });
    memory_bytes_ += (pivots_.capacity() - capacity) * sizeof(uint32_t);
    check_headroom();
    return pivot;
}

void ComputeShuffledIndex::compute_source(uint32_t round, uint32_t window, uint8_t* out) const
{
    sha256::active().digest_37(seed_.data(), static_cast<uint8_t>(round), window, out);
}

const uint8_t* ComputeShuffledIndex::uncached_source(uint32_t round, uint32_t window)
{
    compute_source(round, window, scratch_.data());
    return scratch_.data();
}

const uint8_t* ComputeShuffledIndex::source_of(uint32_t round, uint32_t window)
{
    if (round >= sources_.size()) {
        // The round's first lookup; rounds are reached in ascending order, so it is the next
        // round missing unless the caches froze before an earlier one.
        if (caches_frozen_ || round != sources_.size()) {
            return uncached_source(round, window);
        }
        const size_t capacity = sources_.capacity();
        on_exhausted_memory(
            [&] {
                if (capacity == 0) {
                    sources_.reserve(std::min<size_t>(rounds_, k_reserved_rounds));
                }
                sources_.emplace_back();
            },
            [&] { caches_frozen_ = true; });
        memory_bytes_ += (sources_.capacity() - capacity) * sizeof(RoundSources);
        check_headroom();
        if (caches_frozen_) {
            return uncached_source(round, window);
        }
    }
    return cached_source(round, window);
}

const uint8_t* ComputeShuffledIndex::cached_source(uint32_t round, uint32_t window)
{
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

    // A new window: the inline slot, else the table once the round has enough, else the map;
    // nowhere once the caches are frozen.
    if (caches_frozen_) {
        return uncached_source(round, window);
    }
    if (!sources.has_first) {
        compute_source(round, window, sources.first_digest.data());
        sources.first_window = window;
        sources.has_first = true;
        sources.sparse_in_range += in_range ? 1 : 0;
        ++source_digest_count_;
        return sources.first_digest.data();
    }
    if (in_range && sources.sparse_in_range >= table_after_) {
        if (move_to_table(sources)) {
            check_headroom();
            return table_digest(sources, round, window);
        }
        caches_frozen_ = true;
        return uncached_source(round, window);
    }
    const uint8_t* digest = uncached_source(round, window);
    const bool stored = on_exhausted_memory(
        [&] {
            if (!sources.map) {
                sources.map = std::make_unique<WindowMap>();
                memory_bytes_ += sizeof(WindowMap);
            }
            const size_t buckets = map_bucket_bytes(*sources.map);
            // A failed insertion leaves the map as it was.
            digest = sources.map->emplace(window, scratch_).first->second.data();
            memory_bytes_ += map_node_bytes() + map_bucket_bytes(*sources.map) - buckets;
            return true;
        },
        [&] { return false; });
    if (!stored) {
        caches_frozen_ = true;
        return digest;  // scratch_
    }
    check_headroom();
    sources.sparse_in_range += in_range ? 1 : 0;
    ++source_digest_count_;
    return digest;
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

bool ComputeShuffledIndex::move_to_table(RoundSources& sources)
{
    if (!caches_may_take(table_bytes())) {
        return false;
    }
    std::unique_ptr<uint64_t[], FreeMemory> present(
        try_allocate_words((size_t{window_count_} + 63) / 64));
    std::unique_ptr<sha256::Digest[], FreeMemory> digests(try_allocate_digests(window_count_));
    if (!present || !digests) {
        return false;
    }
    sources.table_present = std::move(present);
    sources.table_digests = std::move(digests);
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
    return true;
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
    total += seen_ ? bitmap_words(index_count_) * sizeof(uint64_t) : 0;
    return total + permutation_.capacity() * sizeof(uint32_t);
}

}  // namespace cs
