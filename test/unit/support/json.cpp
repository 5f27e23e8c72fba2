#include "support/json.hpp"

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace cs::test::json {
namespace {

// A value for an error message: its JSON, cut short when long (an array of a million indices).
std::string brief(const Value& value)
{
    constexpr size_t k_longest = 120;
    std::string text = value.dump();
    if (text.size() > k_longest) {
        text.resize(k_longest - 3);
        text += "...";
    }
    return text;
}

}  // namespace

Value Value::boolean(bool value)
{
    Value v;
    v.kind_ = Kind::boolean;
    v.boolean_ = value;
    return v;
}

Value Value::unsigned_integer(uint64_t value)
{
    Value v;
    v.kind_ = Kind::unsigned_integer;
    v.unsigned_ = value;
    return v;
}

Value Value::negative_integer(int64_t value)
{
    Value v;
    v.kind_ = Kind::negative_integer;
    v.negative_ = value;
    return v;
}

Value Value::other_number(std::string text)
{
    Value v;
    v.kind_ = Kind::other_number;
    v.text_ = std::move(text);
    return v;
}

Value Value::string(std::string text)
{
    Value v;
    v.kind_ = Kind::string;
    v.text_ = std::move(text);
    return v;
}

Value Value::array(std::vector<Value> items)
{
    Value v;
    v.kind_ = Kind::array;
    v.items_ = std::move(items);
    return v;
}

Value Value::object(std::vector<std::pair<std::string, Value>> members)
{
    Value v;
    v.kind_ = Kind::object;
    v.members_ = std::move(members);
    return v;
}

bool Value::as_bool() const
{
    if (kind_ != Kind::boolean) {
        throw std::runtime_error("JSON: expected true or false, got " + brief(*this));
    }
    return boolean_;
}

uint64_t Value::as_unsigned() const
{
    if (kind_ != Kind::unsigned_integer) {
        throw std::runtime_error("JSON: expected an unsigned integer, got " + brief(*this));
    }
    return unsigned_;
}

int64_t Value::as_negative() const
{
    if (kind_ != Kind::negative_integer) {
        throw std::runtime_error("JSON: expected a negative integer, got " + brief(*this));
    }
    return negative_;
}

const std::string& Value::as_text() const
{
    if (kind_ != Kind::string) {
        throw std::runtime_error("JSON: expected a string, got " + brief(*this));
    }
    return text_;
}

const Value& Value::at(std::string_view key) const
{
    if (kind_ != Kind::object) {
        throw std::runtime_error("JSON: expected an object with member \"" + std::string(key) +
                                 "\", got " + brief(*this));
    }
    for (const auto& [name, value] : members_) {
        if (name == key) {
            return value;
        }
    }
    throw std::runtime_error("JSON: no member \"" + std::string(key) + "\"");
}

namespace {

void dump_string(std::string_view text, std::string& out)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            constexpr const char* k_hex = "0123456789abcdef";
            out += "\\u00";
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A recursive-descent reader over the whole document, which it holds as one view.
class Reader
{
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    Value document()
    {
        skip_space();
        Value value = read_value(0);
        skip_space();
        if (pos_ != text_.size()) {
            fail("text after the document");
        }
        return value;
    }

  private:
    // Deeper documents are refused before they could exhaust the stack.
    static constexpr int k_max_depth = 512;

    [[noreturn]] void fail(const std::string& what) const
    {
        size_t line = 1;
        size_t column = 1;
        for (size_t k = 0; k < pos_ && k < text_.size(); ++k) {
            if (text_[k] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw std::runtime_error("JSON: " + what + " at line " + std::to_string(line) +
                                 ", column " + std::to_string(column));
    }

    [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
    [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_space()
    {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                             text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    void expect(char c)
    {
        if (peek() != c || at_end()) {
            fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }

    void literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word) {
            fail("unknown literal");
        }
        pos_ += word.size();
    }

    Value read_value(int depth)
    {
        if (depth > k_max_depth) {
            fail("nested deeper than " + std::to_string(k_max_depth));
        }
        switch (peek()) {
            case '{':
                return read_object(depth);
            case '[':
                return read_array(depth);
            case '"':
                return Value::string(read_string());
            case 't':
                literal("true");
                return Value::boolean(true);
            case 'f':
                literal("false");
                return Value::boolean(false);
            case 'n':
                literal("null");
                return Value{};
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    return read_number();
                }
                fail(at_end() ? "unexpected end" : "unexpected character");
        }
    }

    Value read_array(int depth)
    {
        expect('[');
        std::vector<Value> items;
        skip_space();
        if (peek() == ']') {
            ++pos_;
            return Value::array(std::move(items));
        }
        while (true) {
            skip_space();
            items.push_back(read_value(depth + 1));
            skip_space();
            if (peek() == ']') {
                ++pos_;
                return Value::array(std::move(items));
            }
            expect(',');
        }
    }

    Value read_object(int depth)
    {
        expect('{');
        std::vector<std::pair<std::string, Value>> members;
        skip_space();
        if (peek() == '}') {
            ++pos_;
            return Value::object(std::move(members));
        }
        while (true) {
            skip_space();
            const size_t name_start = pos_;
            std::string name = read_string();
            for (const auto& member : members) {
                if (member.first == name) {
                    pos_ = name_start;
                    fail("repeated member \"" + name + "\"");
                }
            }
            skip_space();
            expect(':');
            skip_space();
            Value value = read_value(depth + 1);
            members.emplace_back(std::move(name), std::move(value));
            skip_space();
            if (peek() == '}') {
                ++pos_;
                return Value::object(std::move(members));
            }
            expect(',');
        }
    }

    // Digits from pos_ on; at least one unless `optional`.
    size_t digits(bool optional)
    {
        const size_t start = pos_;
        while (peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        if (!optional && pos_ == start) {
            fail("expected a digit");
        }
        return pos_ - start;
    }

    Value read_number()
    {
        const size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) {
            ++pos_;
        }
        const size_t integer_start = pos_;
        if (digits(false) > 1 && text_[integer_start] == '0') {
            pos_ = integer_start;
            fail("leading zero");
        }
        const size_t integer_end = pos_;
        bool integer = true;
        if (peek() == '.') {
            ++pos_;
            digits(false);
            integer = false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            digits(false);
            integer = false;
        }
        const std::string_view written = text_.substr(start, pos_ - start);
        if (!integer) {
            return Value::other_number(std::string(written));
        }
        // The magnitude, unless it leaves uint64_t.
        uint64_t magnitude = 0;
        for (size_t k = integer_start; k < integer_end; ++k) {
            const auto digit = static_cast<uint64_t>(text_[k] - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                return Value::other_number(std::string(written));
            }
            magnitude = magnitude * 10 + digit;
        }
        if (!negative) {
            return Value::unsigned_integer(magnitude);
        }
        constexpr uint64_t k_lowest_magnitude = uint64_t{1} << 63;  // of INT64_MIN
        if (magnitude > k_lowest_magnitude) {
            return Value::other_number(std::string(written));
        }
        if (magnitude == k_lowest_magnitude) {
            return Value::negative_integer(std::numeric_limits<int64_t>::min());
        }
        return Value::negative_integer(-static_cast<int64_t>(magnitude));
    }

    uint32_t hex4()
    {
        uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = peek();
            uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                fail("expected four hex digits after \\u");
            }
            unit = unit * 16 + digit;
            ++pos_;
        }
        return unit;
    }

    static void append_utf8(uint32_t code_point, std::string& out)
    {
        const auto byte = [&out](uint32_t b) { out += static_cast<char>(static_cast<uint8_t>(b)); };
        if (code_point < 0x80) {
            byte(code_point);
        } else if (code_point < 0x800) {
            byte(0xc0 | (code_point >> 6));
            byte(0x80 | (code_point & 0x3f));
        } else if (code_point < 0x10000) {
            byte(0xe0 | (code_point >> 12));
            byte(0x80 | ((code_point >> 6) & 0x3f));
            byte(0x80 | (code_point & 0x3f));
        } else {
            byte(0xf0 | (code_point >> 18));
            byte(0x80 | ((code_point >> 12) & 0x3f));
            byte(0x80 | ((code_point >> 6) & 0x3f));
            byte(0x80 | (code_point & 0x3f));
        }
    }

    // A string's contents with its escapes resolved; bytes from 0x80 up are taken as they are.
    std::string read_string()
    {
        expect('"');
        std::string out;
        while (true) {
            if (at_end()) {
                fail("unterminated string");
            }
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control character in a string");
            }
            ++pos_;
            if (c != '\\') {
                out += c;
                continue;
            }
            const char escape = peek();
            ++pos_;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = hex4();
                    if (unit >= 0xdc00 && unit <= 0xdfff) {
                        fail("lone low surrogate");
                    }
                    if (unit >= 0xd800 && unit <= 0xdbff) {
                        if (text_.substr(pos_, 2) != "\\u") {
                            fail("high surrogate without its low half");
                        }
                        pos_ += 2;
                        const uint32_t low = hex4();
                        if (low < 0xdc00 || low > 0xdfff) {
                            fail("high surrogate without its low half");
                        }
                        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    }
                    append_utf8(unit, out);
                    break;
                }
                default:
                    --pos_;
                    fail("unknown escape");
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

std::string Value::dump() const
{
    std::string out;
    dump_to(out);
    return out;
}

void Value::dump_to(std::string& out) const
{
    switch (kind_) {
        case Kind::null:
            out += "null";
            return;
        case Kind::boolean:
            out += boolean_ ? "true" : "false";
            return;
        case Kind::unsigned_integer:
            out += std::to_string(unsigned_);
            return;
        case Kind::negative_integer:
            // -0 is the one negative integer whose value does not show its sign.
            out += negative_ == 0 ? "-0" : std::to_string(negative_);
            return;
        case Kind::other_number:
            out += text_;
            return;
        case Kind::string:
            dump_string(text_, out);
            return;
        case Kind::array: {
            out += '[';
            const char* separator = "";
            for (const Value& item : items_) {
                out += separator;
                item.dump_to(out);
                separator = ",";
            }
            out += ']';
            return;
        }
        case Kind::object: {
            out += '{';
            const char* separator = "";
            for (const auto& [name, member] : members_) {
                out += separator;
                dump_string(name, out);
                out += ':';
                member.dump_to(out);
                separator = ",";
            }
            out += '}';
            return;
        }
    }
}

Value parse(std::string_view text)
{
    return Reader(text).document();
}

Value parse_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    try {
        return parse(contents.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

uint64_t as_u64(const Value& value)
{
    return value.as_unsigned();
}

int64_t as_i64(const Value& value)
{
    if (value.kind() == Value::Kind::negative_integer) {
        return value.as_negative();
    }
    if (value.kind() != Value::Kind::unsigned_integer) {
        throw std::runtime_error("JSON: expected an integer, got " + brief(value));
    }
    const uint64_t magnitude = value.as_unsigned();
    if (magnitude > uint64_t{std::numeric_limits<int64_t>::max()}) {
        throw std::runtime_error("JSON: integer out of range: " + brief(value));
    }
    return static_cast<int64_t>(magnitude);
}

const std::string& as_string(const Value& value)
{
    return value.as_text();
}

const Value& as_array(const Value& value)
{
    if (value.kind() != Value::Kind::array) {
        throw std::runtime_error("JSON: expected an array, got " + brief(value));
    }
    return value;
}

}  // namespace cs::test::json
