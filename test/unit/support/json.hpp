// The fixtures' JSON: a strict reader of RFC 8259 documents into a tree of values, and the typed
// accessors the fixture loaders use. Integers keep their kind and exact value (the accessors
// refuse a negative, fractional or out-of-range number rather than converting it), objects keep
// their members in file order and refuse a repeated name, and every failure throws a
// std::runtime_error that says where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cs::test::json {

class Value
{
  public:
    enum class Kind
    {
        null,
        boolean,
        unsigned_integer,  // 0 and above, within uint64_t
        negative_integer,  // below 0 (or -0), within int64_t
        other_number,      // a fraction or an exponent: kept as written
        string,
        array,
        object,
    };

    Value() = default;
    static Value boolean(bool value);
    static Value unsigned_integer(uint64_t value);
    static Value negative_integer(int64_t value);
    static Value other_number(std::string text);
    static Value string(std::string text);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<std::pair<std::string, Value>> members);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool is_null() const { return kind_ == Kind::null; }
    [[nodiscard]] bool is_boolean() const { return kind_ == Kind::boolean; }

    // The boolean, integer or string itself; throws unless the value is of that kind.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] uint64_t as_unsigned() const;
    [[nodiscard]] int64_t as_negative() const;
    [[nodiscard]] const std::string& as_text() const;

    // An array's items (none for any other kind).
    [[nodiscard]] size_t size() const { return items_.size(); }
    [[nodiscard]] std::vector<Value>::const_iterator begin() const { return items_.begin(); }
    [[nodiscard]] std::vector<Value>::const_iterator end() const { return items_.end(); }

    // An object's member; throws naming the key when the value is no object or has no such member.
    [[nodiscard]] const Value& at(std::string_view key) const;
    [[nodiscard]] const std::vector<std::pair<std::string, Value>>& members() const
    {
        return members_;
    }

    // The value as compact JSON (for messages).
    [[nodiscard]] std::string dump() const;

  private:
    void dump_to(std::string& out) const;

    Kind kind_ = Kind::null;
    bool boolean_ = false;
    uint64_t unsigned_ = 0;
    int64_t negative_ = 0;
    std::string text_;  // a string's contents, or an other_number as written
    std::vector<Value> items_;
    std::vector<std::pair<std::string, Value>> members_;
};

// The document in `text`; throws std::runtime_error with the line and column of the first fault.
Value parse(std::string_view text);

// The parsed file; throws std::runtime_error naming the file when it cannot be read or parsed.
Value parse_file(const std::string& path);

// Throw unless the value has the asked-for kind and range.
uint64_t as_u64(const Value& value);
int64_t as_i64(const Value& value);
const std::string& as_string(const Value& value);
const Value& as_array(const Value& value);

}  // namespace cs::test::json
