// A small JSON reader for the test fixtures: the whole grammar, numbers kept as their literal text
// and converted on request, failures reported as std::runtime_error with the byte offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cs::test::json {

class Value
{
  public:
    enum class Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object,
    };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;                       // a string's contents, or a number's literal
    std::vector<Value> items;               // an array's elements, or an object's member values
    std::vector<std::string> member_names;  // an object's member names, parallel to items

    // The member `key` of an object; throws when absent or when this is not an object.
    [[nodiscard]] const Value& at(std::string_view key) const;
    [[nodiscard]] bool is_null() const { return kind == Kind::Null; }

    // Throw unless the value has the asked-for kind and range.
    [[nodiscard]] uint64_t as_u64() const;
    [[nodiscard]] int64_t as_i64() const;
    [[nodiscard]] const std::string& as_string() const;
    [[nodiscard]] const std::vector<Value>& as_array() const;
};

Value parse(std::string_view text);
Value parse_file(const std::string& path);

}  // namespace cs::test::json
