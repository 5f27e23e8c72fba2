#include "selection/candidate_source.hpp"

#include <algorithm>
#include <string>

#include "common/allocation.hpp"
#include "common/messages.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::selection {
namespace {

// Lanes of the first per-index batch, and the share of the positions known so far by which later
// batches grow (up to ShuffledIndexBatch::k_max_lanes). Four lanes fill the fast paths' streams;
// a batch of an eighth of what is known caps the positions shuffled beyond the walk's end at an
// eighth, while long walks reach full batches.
constexpr size_t k_first_lanes = 4;
constexpr size_t k_growth_divisor = 8;

}  // namespace

std::optional<AddonError> CandidateSource::load_whole_list()
{
    if (!storage_available(active_.size() * sizeof(uint32_t))) {
        return AddonError::generic(messages::shuffled_candidates_storage(active_.size()));
    }
    IndexBuffer& list = whole_list_.emplace(active_.size());
    std::copy(active_.begin(), active_.end(), list.span().begin());
    if (auto error = shuffle_in_place(list.span(), seed_, static_cast<int32_t>(rounds_), false)) {
        whole_list_.reset();
        return error;
    }
    known_ = list.span();
    prefix_ = {};
    return std::nullopt;
}

void CandidateSource::shuffle_next_batch()
{
    if (!batch_) {
        // N >= 1 here.
        batch_.emplace(seed_.data(), static_cast<uint32_t>(active_.size()), rounds_);
    }
    const size_t first = prefix_.size();
    const size_t wanted = std::clamp(first / k_growth_divisor / k_first_lanes * k_first_lanes,
                                     k_first_lanes, ShuffledIndexBatch::k_max_lanes);
    const size_t lanes = std::min(wanted, active_.size() - first);
    uint32_t positions[ShuffledIndexBatch::k_max_lanes];
    for (size_t k = 0; k < lanes; ++k) {
        positions[k] = static_cast<uint32_t>(first + k);
    }
    batch_->get(positions, lanes, positions);
    for (size_t k = 0; k < lanes; ++k) {
        prefix_.push_back(active_[positions[k]]);
    }
    known_ = prefix_;
}

}  // namespace cs::selection
