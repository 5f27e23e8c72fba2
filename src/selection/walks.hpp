// The two walks of the balance-weighted selection. Both draw the same random values and apply the
// same acceptance test (selection/acceptance.hpp); they differ in where the candidates come from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/addon_error.hpp"
#include "selection/candidate_source.hpp"
#include "selection/selectors.hpp"
#include "selection/walk_plan.hpp"

namespace cs::selection {

// One selection's inputs, checked: a non-empty active list below 2^32 entries, a count of at
// least 1, and max_increments already divided out.
struct Walk
{
    std::span<const uint8_t> seed;
    std::span<const uint32_t> active;
    std::span<const uint16_t> increments;
    uint32_t count;
    ByteCount byte_count;
    int64_t max_increments;
    uint32_t rounds;
};

// The indices accepted so far, in acceptance order, written into the caller's storage, which has
// room for exactly the walk's count. A walk ends as soon as it has accepted that many, so no write
// goes past the end.
class Accepted
{
  public:
    explicit Accepted(std::span<uint32_t> storage) noexcept : storage_(storage) {}

    [[nodiscard]] size_t size() const noexcept { return size_; }
    void push_back(uint32_t index) noexcept { storage_[size_++] = index; }
    template <typename It>
    void append(It first, It last) noexcept
    {
        const auto end = std::copy(first, last, storage_.begin() + static_cast<ptrdiff_t>(size_));
        size_ = static_cast<size_t>(end - storage_.begin());
    }

  private:
    std::span<uint32_t> storage_;
    size_t size_ = 0;
};

// The walk over the shuffled candidates that `source` gives. It goes on with the whole list once
// it has shuffled switch_at positions (never when empty).
Result<Accepted> shuffled_walk(const Walk& w,
                               CandidateSource& source,
                               std::optional<uint64_t> switch_at,
                               Accepted result,
                               WalkReport& report);

// The walk at rounds 0, where the shuffle is the identity: the candidate of draw i is
// active_indices[i mod N], read in place. The draws and the acceptance test are shuffled_walk's,
// arranged for a loop over whole digest blocks: the increments of a batch of blocks are gathered
// first (gather_batch), an accepted candidate is kept by a store and a count rather than a branch
// (mixed balances accept about half the draws, at random), and a block that cannot end the walk
// nor meet a candidate without an increment runs without testing for either draw by draw.
Result<Accepted> walk_in_list_order(const Walk& w, Accepted result, WalkReport& report);

}  // namespace cs::selection
