#include "support/selection_fixtures.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <variant>

namespace cs::test {
namespace {

struct Json;
using JsonArray = std::vector<Json>;
using JsonObject = std::map<std::string, Json>;

struct Json
{
    // null, integer (kept as text, converted on use), string, array, object
    std::variant<std::monostate,
                 std::string,
                 std::string,
                 std::unique_ptr<JsonArray>,
                 std::unique_ptr<JsonObject>>
        value;
};

class Parser
{
  public:
    explicit Parser(std::string text) : text_(std::move(text)) {}

    Json document()
    {
        Json root = parse_value();
        skip_space();
        if (pos_ != text_.size()) {
            fail("trailing characters");
        }
        return root;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error(what + " at offset " + std::to_string(pos_));
    }

    void skip_space()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    char peek()
    {
        skip_space();
        if (pos_ >= text_.size()) {
            fail("unexpected end");
        }
        return text_[pos_];
    }

    void expect(char c)
    {
        if (peek() != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }

    std::string parse_string()
    {
        expect('"');
        const size_t end = text_.find('"', pos_);
        if (end == std::string::npos) {
            fail("unterminated string");
        }
        std::string s = text_.substr(pos_, end - pos_);
        if (s.find('\\') != std::string::npos) {
            fail("escapes are not supported");
        }
        pos_ = end + 1;
        return s;
    }

    Json parse_value()
    {
        const char c = peek();
        Json out;
        if (c == '"') {
            out.value.emplace<2>(parse_string());
        } else if (c == '[') {
            ++pos_;
            auto array = std::make_unique<JsonArray>();
            if (peek() != ']') {
                for (;;) {
                    array->push_back(parse_value());
                    if (peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            expect(']');
            out.value.emplace<3>(std::move(array));
        } else if (c == '{') {
            ++pos_;
            auto object = std::make_unique<JsonObject>();
            if (peek() != '}') {
                for (;;) {
                    std::string key = parse_string();
                    expect(':');
                    (*object)[key] = parse_value();
                    if (peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            expect('}');
            out.value.emplace<4>(std::move(object));
        } else if (text_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = pos_++;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            out.value.emplace<1>(text_.substr(start, pos_ - start));
        } else {
            fail("unsupported value");
        }
        return out;
    }

    std::string text_;
    size_t pos_ = 0;
};

const JsonObject& as_object(const Json& j)
{
    if (j.value.index() != 4) {
        throw std::runtime_error("object expected");
    }
    return *std::get<4>(j.value);
}

const JsonArray& as_array(const Json& j)
{
    if (j.value.index() != 3) {
        throw std::runtime_error("array expected");
    }
    return *std::get<3>(j.value);
}

const Json& field(const JsonObject& o, const std::string& key)
{
    auto it = o.find(key);
    if (it == o.end()) {
        throw std::runtime_error("missing field " + key);
    }
    return it->second;
}

bool is_null(const Json& j)
{
    return j.value.index() == 0;
}

// An integer in [lo, hi].
int64_t as_int(const Json& j, int64_t lo, int64_t hi)
{
    if (j.value.index() != 1) {
        throw std::runtime_error("integer expected");
    }
    const int64_t v = std::stoll(std::get<1>(j.value));
    if (v < lo || v > hi) {
        throw std::runtime_error("integer out of range: " + std::get<1>(j.value));
    }
    return v;
}

const std::string& as_string(const Json& j)
{
    if (j.value.index() != 2) {
        throw std::runtime_error("string expected");
    }
    return std::get<2>(j.value);
}

template <typename T>
std::vector<T> as_vector(const Json& j, int64_t hi)
{
    std::vector<T> out;
    for (const Json& e : as_array(j)) {
        out.push_back(static_cast<T>(as_int(e, 0, hi)));
    }
    return out;
}

Seed as_seed(const Json& j)
{
    const std::string& hex = as_string(j);
    if (hex.size() != 64) {
        throw std::runtime_error("seed of " + std::to_string(hex.size()) + " hex digits");
    }
    Seed seed{};
    for (size_t k = 0; k < 32; ++k) {
        seed[k] = static_cast<uint8_t>(std::stoul(hex.substr(2 * k, 2), nullptr, 16));
    }
    return seed;
}

Json load(const std::string& file)
{
    std::ifstream in(std::string(CS_FIXTURES_DIR) + "/" + file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file);
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return Parser(buffer.str()).document();
}

constexpr int64_t k_u16_max = 0xffff;
constexpr int64_t k_u32_max = 0xffffffff;
constexpr int64_t k_i64_min = INT64_MIN;
constexpr int64_t k_i64_max = INT64_MAX;

}  // namespace

std::vector<ProposerCase> load_proposer_cases(std::string& error)
{
    std::vector<ProposerCase> cases;
    try {
        const Json root = load("proposer.json");
        for (const Json& c : as_array(field(as_object(root), "cases"))) {
            const JsonObject& o = as_object(c);
            ProposerCase pc;
            pc.name = as_string(field(o, "name"));
            pc.active_indices = as_vector<uint32_t>(field(o, "active_indices"), k_u32_max);
            pc.increments = as_vector<uint16_t>(field(o, "increments"), k_u16_max);
            pc.byte_count = static_cast<int>(as_int(field(o, "byte_count"), 1, 2));
            pc.max_effective_balance =
                as_int(field(o, "max_effective_balance"), k_i64_min, k_i64_max);
            pc.effective_balance_increment =
                as_int(field(o, "effective_balance_increment"), k_i64_min, k_i64_max);
            pc.rounds = static_cast<uint32_t>(as_int(field(o, "rounds"), 0, k_u32_max));
            for (const Json& s : as_array(field(o, "seeds"))) {
                pc.seeds.push_back(as_seed(s));
            }
            pc.results = as_vector<uint32_t>(field(o, "results"), k_u32_max);
            pc.draw_indices = as_vector<uint64_t>(field(o, "draw_indices"), k_i64_max);
            if (pc.results.size() != pc.seeds.size() || pc.draw_indices.size() != pc.seeds.size()) {
                throw std::runtime_error(pc.name + ": seeds, results and draws differ in length");
            }
            cases.push_back(std::move(pc));
        }
    } catch (const std::exception& e) {
        error = std::string("proposer.json: ") + e.what();
        cases.clear();
    }
    return cases;
}

std::vector<SyncCommitteeCase> load_sync_committee_cases(std::string& error)
{
    std::vector<SyncCommitteeCase> cases;
    try {
        const Json root = load("sync_committee.json");
        for (const Json& c : as_array(field(as_object(root), "cases"))) {
            const JsonObject& o = as_object(c);
            SyncCommitteeCase sc;
            sc.name = as_string(field(o, "name"));
            sc.seed = as_seed(field(o, "seed"));
            sc.active_indices = as_vector<uint32_t>(field(o, "active_indices"), k_u32_max);
            sc.increments = as_vector<uint16_t>(field(o, "increments"), k_u16_max);
            sc.byte_count = static_cast<int>(as_int(field(o, "byte_count"), 1, 2));
            sc.size = static_cast<uint32_t>(as_int(field(o, "size"), 0, k_u32_max));
            sc.max_effective_balance =
                as_int(field(o, "max_effective_balance"), k_i64_min, k_i64_max);
            sc.effective_balance_increment =
                as_int(field(o, "effective_balance_increment"), k_i64_min, k_i64_max);
            sc.rounds = static_cast<uint32_t>(as_int(field(o, "rounds"), 0, k_u32_max));
            sc.result = as_vector<uint32_t>(field(o, "result"), k_u32_max);
            const Json& last = field(o, "last_draw_index");
            if (!is_null(last)) {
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

}  // namespace cs::test
