#include "support/selection_fixtures.hpp"

#include <limits>
#include <stdexcept>

#include "support/json.hpp"

namespace cs::test {
namespace {

using json::Value;

// An integer within [lo, hi]; throws otherwise.
int64_t as_int(const Value& v, int64_t lo, int64_t hi)
{
    const int64_t out = json::as_i64(v);
    // Both bounds are inclusive.
    if (out < lo || out > hi) {
        throw std::runtime_error("integer out of range: " + v.dump());
    }
    return out;
}

template <typename T>
std::vector<T> as_vector(const Value& v)
{
    std::vector<T> out;
    for (const Value& e : json::as_array(v)) {
        // The limit follows the element type: for uint16_t, 65535 passes and 65536 throws. The
        // braces refuse a narrowing conversion, so this does not compile for uint64_t, whose
        // maximum exceeds int64_t.
        out.push_back(static_cast<T>(as_int(e, 0, int64_t{std::numeric_limits<T>::max()})));
    }
    return out;
}

Seed as_seed(const Value& v)
{
    const std::string& hex = json::as_string(v);
    // Two digits for each of the 32 bytes; the loop below relies on this length.
    if (hex.size() != 64) {
        throw std::runtime_error("seed of " + std::to_string(hex.size()) + " hex digits");
    }
    Seed seed{};
    for (size_t k = 0; k < 32; ++k) {
        // Digits are taken in text order: k = 1 reads characters 2 and 3 into seed[1]. stoul
        // throws when it finds no digit, which the loaders report like other bad fields.
        seed[k] = static_cast<uint8_t>(std::stoul(hex.substr(2 * k, 2), nullptr, 16));
    }
    return seed;
}

Value load(const std::string& file)
{
    return json::parse_file(std::string(CS_FIXTURES_DIR) + "/" + file);
}

// The largest value that the casts to uint32_t below can take without loss.
constexpr int64_t k_u32_max = 0xffffffff;
constexpr int64_t k_i64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t k_i64_max = std::numeric_limits<int64_t>::max();

// The fields of a selection that every case records, apart from the seed.
void read_inputs(const Value& o, SelectionInputs& in)
{
    in.active_indices = as_vector<uint32_t>(o.at("active_indices"));
    in.increments = as_vector<uint16_t>(o.at("increments"));
    // The whole int64_t range is allowed, so a case can carry zero or negative balance parameters
    // to test the selection's limits.
    in.max_effective_balance = as_int(o.at("max_effective_balance"), k_i64_min, k_i64_max);
    in.effective_balance_increment =
        as_int(o.at("effective_balance_increment"), k_i64_min, k_i64_max);
    in.rounds = static_cast<uint32_t>(as_int(o.at("rounds"), 0, k_u32_max));
}

// The fields that committee cases share.
template <typename Case>
void read_committee(const Value& o, Case& c)
{
    // name, size and result are declared in each case type and not in SelectionInputs, hence the
    // template; read_inputs fills the base part.
    c.name = json::as_string(o.at("name"));
    c.seed = as_seed(o.at("seed"));
    read_inputs(o, c);
    c.size = static_cast<uint32_t>(as_int(o.at("size"), 0, k_u32_max));
    c.result = as_vector<uint32_t>(o.at("result"));
}

}  // namespace

std::vector<ProposerCase> load_proposer_cases(std::string& error)
{
    std::vector<ProposerCase> cases;
    try {
        const Value root = load("proposer.json");
        for (const Value& o : json::as_array(root.at("cases"))) {
            ProposerCase pc;
            pc.name = json::as_string(o.at("name"));
            read_inputs(o, pc);
            pc.byte_count = static_cast<int>(as_int(o.at("byte_count"), 1, 2));
            for (const Value& s : json::as_array(o.at("seeds"))) {
                pc.seeds.push_back(as_seed(s));
            }
            pc.results = as_vector<uint32_t>(o.at("results"));
            for (const Value& d : json::as_array(o.at("draw_indices"))) {
                // Read one by one because as_vector cannot serve uint64_t; values above the
                // int64_t maximum are not representable here.
                pc.draw_indices.push_back(static_cast<uint64_t>(as_int(d, 0, k_i64_max)));
            }
            // Entry k of the three lists describes one selection, so tests can walk them in step
            // only if the lengths agree.
            if (pc.results.size() != pc.seeds.size() || pc.draw_indices.size() != pc.seeds.size()) {
                throw std::runtime_error(pc.name + ": seeds, results and draws differ in length");
            }
            cases.push_back(std::move(pc));
        }
    } catch (const std::exception& e) {
        error = std::string("proposer.json: ") + e.what();
        // Entries before the bad one are already in the list; clearing it keeps a partial set from
        // passing as the full one.
        cases.clear();
    }
    return cases;
}

std::vector<SyncCommitteeCase> load_sync_committee_cases(std::string& error)
{
    std::vector<SyncCommitteeCase> cases;
    try {
        const Value root = load("sync_committee.json");
        for (const Value& o : json::as_array(root.at("cases"))) {
            SyncCommitteeCase sc;
            read_committee(o, sc);
            sc.byte_count = static_cast<int>(as_int(o.at("byte_count"), 1, 2));
            // The key must be present even when there was no accepted draw: null leaves
            // last_draw_index empty, while a missing key throws.
            const Value& last = o.at("last_draw_index");
            if (!last.is_null()) {
                sc.last_draw_index = static_cast<uint64_t>(as_int(last, 0, k_i64_max));
            }
            cases.push_back(std::move(sc));
        }
    } catch (const std::exception& e) {
        error = std::string("sync_committee.json: ") + e.what();
        cases.clear();
    }
    return cases;
}

std::vector<GloasSelectionCase> load_gloas_selection_cases(std::string& error)
{
    std::vector<GloasSelectionCase> cases;
    try {
        const Value root = load("gloas_selection.json");
        for (const Value& o : json::as_array(root.at("cases"))) {
            GloasSelectionCase gc;
            read_committee(o, gc);
            gc.shuffle_indices = o.at("shuffle_indices").as_bool();
            if (gc.result.size() != gc.size) {
                throw std::runtime_error(gc.name + ": result and size differ");
            }
            if (!gc.shuffle_indices && gc.rounds != 0) {
                throw std::runtime_error(gc.name + ": an unshuffled walk needs rounds 0");
            }
            cases.push_back(std::move(gc));
        }
    } catch (const std::exception& e) {
        error = std::string("gloas_selection.json: ") + e.what();
        cases.clear();
    }
    return cases;
}

}  // namespace cs::test
