// The fixtures' JSON, read with nlohmann::json. Integers are checked for kind and range (the
// library would convert a negative or fractional number silently), and every failure throws a
// std::exception.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace cs::test::json {

using Value = nlohmann::json;

// The parsed file; throws std::runtime_error naming the file when it cannot be read or parsed.
Value parse_file(const std::string& path);

// Throw unless the value has the asked-for kind and range.
uint64_t as_u64(const Value& value);
int64_t as_i64(const Value& value);
const std::string& as_string(const Value& value);
const Value& as_array(const Value& value);

}  // namespace cs::test::json
