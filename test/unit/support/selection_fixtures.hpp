// The proposer, sync-committee and Gloas selection vectors of test/fixtures, read into plain
// structs.
//
// A file that does not parse, or a field that is missing or out of range, makes load_* return an
// empty list with `error` set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "selection/selectors.hpp"

namespace cs::test {

using cs::SelectionParams;
using Seed = std::array<uint8_t, 32>;

// The fields of a selection that every case records: the SelectionParams apart from the seed's
// storage, which proposer cases keep per result.
struct SelectionInputs
{
    Seed seed{};
    std::vector<uint32_t> active_indices;
    std::vector<uint16_t> increments;
    int64_t max_effective_balance = 0;
    int64_t effective_balance_increment = 0;
    uint32_t rounds = 0;

    // The parameters of a selection over these inputs with the case's seed, or with `other_seed`;
    // they view this record (and the seed), which must outlive them.
    [[nodiscard]] SelectionParams params() const { return params(seed); }
    [[nodiscard]] SelectionParams params(const Seed& other_seed) const
    {
        return {other_seed,
                active_indices,
                increments,
                max_effective_balance,
                effective_balance_increment,
                rounds};
    }
};

// Proposer cases list several seeds over the same inputs; `seed` is unused.
struct ProposerCase : SelectionInputs
{
    std::string name;
    int byte_count = 0;
    std::vector<Seed> seeds;
    std::vector<uint32_t> results;
    std::vector<uint64_t> draw_indices;
};

struct SyncCommitteeCase : SelectionInputs
{
    std::string name;
    int byte_count = 0;
    uint32_t size = 0;
    std::vector<uint32_t> result;
    std::optional<uint64_t> last_draw_index;
};

// A case of the Gloas compute_balance_weighted_selection (two random bytes per draw). With
// shuffle_indices false the candidates are walked in list order, which is selection at rounds 0
// (the cases carry rounds 0); with true, rounds is the shuffle's.
struct GloasSelectionCase : SelectionInputs
{
    std::string name;
    bool shuffle_indices = false;
    uint32_t size = 0;
    std::vector<uint32_t> result;
};

// Reads CS_FIXTURES_DIR/proposer.json, CS_FIXTURES_DIR/sync_committee.json and
// CS_FIXTURES_DIR/gloas_selection.json.
std::vector<ProposerCase> load_proposer_cases(std::string& error);
std::vector<SyncCommitteeCase> load_sync_committee_cases(std::string& error);
std::vector<GloasSelectionCase> load_gloas_selection_cases(std::string& error);

}  // namespace cs::test
