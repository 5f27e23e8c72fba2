/*
 * Reads the test vectors from disk into plain structs and throws when a file or a value is
 * malformed, so a broken fixture cannot pass as a smaller test set. JSON files go through the
 * checked json accessors, while mapping files go through a small scanner that understands just the
 * few YAML forms they need. The scanner works on views into the caller's text, which must stay
 * alive while it runs. Nothing is cached: each load call reads its files again.
 */
#include "support/fixtures.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "support/json.hpp"

namespace cs::test {
namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Only a failed open throws. An empty file yields an empty string, which the YAML scanner then
    // rejects for its missing keys.
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

template <typename T>
T checked(uint64_t value)
{
    // Tested before the cast, which would otherwise drop high bits silently: 4294967296 would
    // become 0 as uint32_t. For int32_t the largest accepted value is 2147483647.
    if (value > std::numeric_limits<T>::max()) {
        throw std::runtime_error("fixture value out of range: " + std::to_string(value));
    }
    return static_cast<T>(value);
}

std::vector<uint32_t> u32_array(const json::Value& value)
{
    std::vector<uint32_t> out;
    out.reserve(json::as_array(value).size());
    for (const json::Value& item : json::as_array(value)) {
        out.push_back(checked<uint32_t>(json::as_u64(item)));
    }
    return out;
}

// Narrows the view without copying, so the result still points into the caller's text;
// parse_mapping_yaml relies on that to compute an offset.
std::string_view trim(std::string_view s)
{
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

uint64_t parse_u64(std::string_view s)
{
    s = trim(s);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first character that is not a digit, so the end must be checked too:
    // "12x" parses as 12 but leaves the x. A minus sign, an empty string and a value above 64 bits
    // also throw.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
        throw std::runtime_error("YAML: not an unsigned integer: '" + std::string(s) + "'");
    }
    return value;
}

// The text after "key:" at the start of a line, up to the end of that line.
std::string_view value_of(std::string_view text, std::string_view key, size_t& line_end)
{
    size_t line_start = 0;
    while (line_start < text.size()) {
        // The last line may lack a newline; find then returns npos, which is clamped to the end of
        // the text.
        line_end = std::min(text.find('\n', line_start), text.size());
        const std::string_view line = text.substr(line_start, line_end - line_start);
        // The key must start the line and be followed directly by the colon, so "count" matches
        // neither "counts: 3" nor an indented "count: 3". The size test comes first because it
        // keeps line[key.size()] in range.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':') {
            return trim(line.substr(key.size() + 1));
        }
        line_start = line_end + 1;
    }
    throw std::runtime_error("YAML: no key " + std::string(key));
}

}  // namespace

std::string fixture_path(std::string_view relative)
{
    return std::string(CS_FIXTURES_DIR) + "/" + std::string(relative);
}

std::vector<uint8_t> hex_bytes(std::string_view hex)
{
    if (hex.substr(0, 2) == "0x") {
        hex.remove_prefix(2);
    }
    if (hex.size() % 2 != 0) {
        throw std::runtime_error("odd-length hex: " + std::string(hex));
    }
    std::vector<uint8_t> out(hex.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) {
        const char* begin = hex.data() + 2 * k;
        const auto [end, ec] = std::from_chars(begin, begin + 2, out[k], 16);
        // Both characters must be consumed: "1g" parses as 1 but stops after one digit, and is
        // rejected here.
        if (ec != std::errc() || end != begin + 2) {
            throw std::runtime_error("bad hex: " + std::string(hex));
        }
    }
    return out;
}

std::vector<ShuffleCase> load_shuffle_cases()
{
    const json::Value document = json::parse_file(fixture_path("shuffle.json"));
    std::vector<ShuffleCase> cases;
    for (const json::Value& item : json::as_array(document.at("cases"))) {
        ShuffleCase c;
        c.name = json::as_string(item.at("name"));
        c.seed = hex_bytes(json::as_string(item.at("seed")));
        c.rounds = checked<int32_t>(json::as_u64(item.at("rounds")));
        c.input = u32_array(item.at("input"));
        c.shuffled = u32_array(item.at("shuffled"));
        c.unshuffled = u32_array(item.at("unshuffled"));
        cases.push_back(std::move(c));
    }
    return cases;
}

std::vector<IndexCase> load_index_cases()
{
    const json::Value document = json::parse_file(fixture_path("compute_shuffled_index.json"));
    std::vector<IndexCase> cases;
    for (const json::Value& item : json::as_array(document.at("cases"))) {
        IndexCase c;
        c.name = json::as_string(item.at("name"));
        c.seed = hex_bytes(json::as_string(item.at("seed")));
        c.index_count = checked<uint32_t>(json::as_u64(item.at("index_count")));
        c.rounds = checked<uint32_t>(json::as_u64(item.at("rounds")));
        c.indices = u32_array(item.at("indices"));
        c.results = u32_array(item.at("results"));
        // Results pair with indices by position, so a difference in length would leave some
        // without a partner.
        if (c.indices.size() != c.results.size()) {
            throw std::runtime_error(c.name + ": indices and results differ in length");
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

MappingCase parse_mapping_yaml(std::string_view text)
{
    MappingCase c;
    size_t line_end = 0;
    std::string_view seed = value_of(text, "seed", line_end);
    // The quotes must match, and the size test keeps a lone quote character from counting as both
    // the opening and the closing one.
    if (seed.size() >= 2 && (seed.front() == '\'' || seed.front() == '"') &&
        seed.back() == seed.front()) {
        seed = seed.substr(1, seed.size() - 2);
    }
    c.seed = hex_bytes(seed);
    c.count = checked<uint32_t>(parse_u64(value_of(text, "count", line_end)));

    const std::string_view first = value_of(text, "mapping", line_end);
    // The value is a view into text, so the pointer difference is its offset. Searching from there
    // skips brackets before the mapping key and still finds a sequence that opens on a later line.
    const size_t open = text.find('[', static_cast<size_t>(first.data() - text.data()));
    const size_t close = text.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
        throw std::runtime_error("YAML: mapping is not a [...] sequence");
    }
    std::string_view items = text.substr(open + 1, close - open - 1);
    // For "2, 0, 1" the first pass takes 2 and leaves " 0, 1". The last item has no comma, so both
    // minimums clamp to the end and the view becomes empty. "[]" gives an empty mapping and a
    // trailing comma is accepted, but an empty item between two commas throws in parse_u64.
    while (!trim(items).empty()) {
        const size_t comma = std::min(items.find(','), items.size());
        c.mapping.push_back(checked<uint32_t>(parse_u64(items.substr(0, comma))));
        items.remove_prefix(std::min(comma + 1, items.size()));
    }
    return c;
}

std::vector<MappingCase> load_official_cases()
{
    const std::filesystem::path root = fixture_path("official");
    std::vector<MappingCase> cases;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() != "mapping.yaml") {
            continue;
        }
        const std::filesystem::path relative = entry.path().lexically_relative(root);
        // The rounds are not read from the YAML text; the first folder below the root decides
        // them, and an unknown folder throws so that no case runs with zero rounds.
        const std::string preset = relative.begin()->string();
        MappingCase c = parse_mapping_yaml(read_file(entry.path()));
        c.name = relative.parent_path().string();
        if (preset == "mainnet") {
            c.rounds = 90;
        } else if (preset == "minimal") {
            c.rounds = 10;
        } else {
            throw std::runtime_error("unknown preset folder " + preset);
        }
        if (c.mapping.size() != c.count) {
            throw std::runtime_error(c.name + ": mapping length differs from count");
        }
        cases.push_back(std::move(c));
    }
    // Directory iteration order is unspecified, so sorting by path keeps the case order stable
    // between machines.
    std::sort(cases.begin(), cases.end(),
              [](const MappingCase& a, const MappingCase& b) { return a.name < b.name; });
    return cases;
}

}  // namespace cs::test
