/*
 * Parses a fixture file and reads its values through accessors that test the stored kind before
 * converting, since the library's own get() converts between number kinds without complaint.
 * Errors quote the offending value, except for arrays, which may be long.
 */
#include "support/json.hpp"

#include <fstream>
#include <limits>
#include <stdexcept>

namespace cs::test::json {

Value parse_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    try {
        return Value::parse(in);
    } catch (const Value::parse_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

uint64_t as_u64(const Value& value)
{
    if (!value.is_number_unsigned()) {
        throw std::runtime_error("JSON: expected an unsigned integer, got " + value.dump());
    }
    return value.get<uint64_t>();
}

int64_t as_i64(const Value& value)
{
    // The parser stores non-negative integers as unsigned, so these need a range check:
    // 9223372036854775808 is rejected here. Negative ones take the signed path below.
    if (value.is_number_unsigned()) {
        const auto magnitude = value.get<uint64_t>();
        if (magnitude > uint64_t{std::numeric_limits<int64_t>::max()}) {
            throw std::runtime_error("JSON: integer out of range: " + value.dump());
        }
        return static_cast<int64_t>(magnitude);
    }
    if (!value.is_number_integer()) {
        throw std::runtime_error("JSON: expected an integer, got " + value.dump());
    }
    return value.get<int64_t>();
}

const std::string& as_string(const Value& value)
{
    if (!value.is_string()) {
        throw std::runtime_error("JSON: expected a string, got " + value.dump());
    }
    // Refers to the string inside value, so the caller must keep value alive.
    return value.get_ref<const std::string&>();
}

const Value& as_array(const Value& value)
{
    if (!value.is_array()) {
        throw std::runtime_error("JSON: expected an array");
    }
    return value;
}

}  // namespace cs::test::json
