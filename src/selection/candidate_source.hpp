// Where a walk over the shuffled candidates finds them: the positions shuffled a batch at a time,
// or the whole list unshuffled once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/addon_error.hpp"
#include "shuffle/index_buffer.hpp"
#include "shuffle/shuffled_index_batch.hpp"

namespace cs::selection {

// The candidates in walk order: entry p is active_indices[s(p)]. Under whole_list they are all
// known from the start, in the unshuffled copy of the active list; under per_index the known ones
// are the prefix of the positions shuffled so far, in batches. Positions are visited as 0, 1, ...,
// N - 1, 0, 1, ..., so the prefix is all the memo the walk needs: once it is complete, every later
// draw reads it.
class CandidateSource
{
  public:
    CandidateSource(std::span<const uint8_t> seed,
                    std::span<const uint32_t> active_indices,
                    uint32_t rounds)
        : seed_(seed), active_(active_indices), rounds_(rounds)
    {}

    // Unshuffles a copy of the active list (rounds 1 to 255 only), in scratch storage that a
    // fresh list of mainnet size can fault in cheaply (IndexBuffer). Throws std::bad_alloc.
    std::optional<AddonError> load_whole_list();

    [[nodiscard]] size_t known() const { return known_.size(); }
    // The candidate at position p < known().
    [[nodiscard]] uint32_t known_at(uint32_t p) const { return known_[p]; }

    // The candidate at position p; p is at most known(). Throws std::bad_alloc.
    uint32_t at(uint32_t p)
    {
        if (p == known_.size()) {
            shuffle_next_batch();
        }
        return known_[p];
    }

  private:
    // Shuffles the next batch of positions after the known prefix. Throws std::bad_alloc.
    void shuffle_next_batch();

    std::span<const uint8_t> seed_;
    std::span<const uint32_t> active_;
    uint32_t rounds_;
    // The known candidates: a view of whole_list_ once it is loaded, of prefix_ before.
    std::span<const uint32_t> known_;
    std::vector<uint32_t> prefix_;
    std::optional<IndexBuffer> whole_list_;
    std::optional<ShuffledIndexBatch> batch_;
};

}  // namespace cs::selection
