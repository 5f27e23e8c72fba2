// The proposer and sync-committee vectors of test/fixtures, read into plain structs.
//
// A file that does not parse, or a field that is missing or out of range, makes load_* return an
// empty list with `error` set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cs::test {

using Seed = std::array<uint8_t, 32>;

struct ProposerCase
{
    std::string name;
    std::vector<uint32_t> active_indices;
    std::vector<uint16_t> increments;
    int byte_count = 0;
    int64_t max_effective_balance = 0;
    int64_t effective_balance_increment = 0;
    uint32_t rounds = 0;
    std::vector<Seed> seeds;
    std::vector<uint32_t> results;
    std::vector<uint64_t> draw_indices;
};

struct SyncCommitteeCase
{
    std::string name;
    Seed seed{};
    std::vector<uint32_t> active_indices;
    std::vector<uint16_t> increments;
    int byte_count = 0;
    uint32_t size = 0;
    int64_t max_effective_balance = 0;
    int64_t effective_balance_increment = 0;
    uint32_t rounds = 0;
    std::vector<uint32_t> result;
    std::optional<uint64_t> last_draw_index;
};

// Reads CS_FIXTURES_DIR/proposer.json and CS_FIXTURES_DIR/sync_committee.json.
std::vector<ProposerCase> load_proposer_cases(std::string& error);
std::vector<SyncCommitteeCase> load_sync_committee_cases(std::string& error);

}  // namespace cs::test
