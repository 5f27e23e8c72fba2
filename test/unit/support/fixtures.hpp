// The test vectors under test/fixtures, read into plain structs.
//
//   shuffle.json                whole-list cases: input, shuffled (forwards), unshuffled
//   compute_shuffled_index.json single-index cases
//   official/<preset>/<case>/mapping.yaml
//                               the consensus test suite's shuffling vectors: seed, count and
//                               mapping[i] = compute_shuffled_index(i); 90 rounds for mainnet,
//                               10 for minimal
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cs::test {

// CS_FIXTURES_DIR / relative.
std::string fixture_path(std::string_view relative);

// Bytes of a hex string, with or without a 0x prefix.
std::vector<uint8_t> hex_bytes(std::string_view hex);

struct ShuffleCase
{
    std::string name;
    std::vector<uint8_t> seed;
    int32_t rounds = 0;
    std::vector<uint32_t> input;
    std::vector<uint32_t> shuffled;    // forwards true
    std::vector<uint32_t> unshuffled;  // forwards false
};

struct IndexCase
{
    std::string name;
    std::vector<uint8_t> seed;
    uint32_t index_count = 0;
    uint32_t rounds = 0;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> results;
};

struct MappingCase
{
    std::string name;  // path below official/
    std::vector<uint8_t> seed;
    uint32_t count = 0;
    uint32_t rounds = 0;
    std::vector<uint32_t> mapping;
};

std::vector<ShuffleCase> load_shuffle_cases();
std::vector<IndexCase> load_index_cases();
std::vector<MappingCase> load_official_cases();

// Parses one mapping.yaml (the three keys seed, count and mapping; mapping is a flow sequence
// that may span lines).
MappingCase parse_mapping_yaml(std::string_view text);

}  // namespace cs::test
