#include "support/json.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace cs::test::json {
namespace {

class Parser
{
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Value document()
    {
        Value value = parse_value();
        skip_space();
        if (pos_ != text_.size()) {
            fail("trailing characters");
        }
        return value;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(pos_));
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

    void literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word) {
            fail("bad literal");
        }
        pos_ += word.size();
    }

    Value parse_value()
    {
        Value value;
        switch (peek()) {
            case '{':
                parse_object(value);
                break;
            case '[':
                parse_array(value);
                break;
            case '"':
                value.kind = Value::Kind::String;
                value.text = parse_string();
                break;
            case 't':
                literal("true");
                value.kind = Value::Kind::Bool;
                value.boolean = true;
                break;
            case 'f':
                literal("false");
                value.kind = Value::Kind::Bool;
                break;
            case 'n':
                literal("null");
                break;
            default:
                parse_number(value);
                break;
        }
        return value;
    }

    void parse_object(Value& value)
    {
        value.kind = Value::Kind::Object;
        expect('{');
        if (peek() == '}') {
            ++pos_;
            return;
        }
        while (true) {
            if (peek() != '"') {
                fail("expected a member name");
            }
            std::string key = parse_string();
            expect(':');
            value.member_names.push_back(std::move(key));
            value.items.push_back(parse_value());
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect('}');
            return;
        }
    }

    void parse_array(Value& value)
    {
        value.kind = Value::Kind::Array;
        expect('[');
        if (peek() == ']') {
            ++pos_;
            return;
        }
        while (true) {
            value.items.push_back(parse_value());
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect(']');
            return;
        }
    }

    std::string parse_string()
    {
        expect('"');
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) {
                fail("unterminated string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                fail("unterminated escape");
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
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
                    // Fixture names are ASCII; anything else is kept only if it is ASCII too.
                    unsigned code = 0;
                    const std::string_view hex = text_.substr(pos_, 4);
                    const auto [end, ec] =
                        std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
                    if (ec != std::errc() || end != hex.data() + 4 || code > 0x7f) {
                        fail("unsupported \\u escape");
                    }
                    pos_ += 4;
                    out += static_cast<char>(code);
                    break;
                }
                default:
                    fail("bad escape");
            }
        }
    }

    void parse_number(Value& value)
    {
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        const auto digits = [&] {
            const size_t first = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - first;
        };
        if (digits() == 0) {
            fail("bad value");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                fail("bad fraction");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                fail("bad exponent");
            }
        }
        value.kind = Value::Kind::Number;
        value.text = std::string(text_.substr(start, pos_ - start));
    }

    std::string_view text_;
    size_t pos_ = 0;
};

template <typename T>
T integer(const Value& value)
{
    if (value.kind != Value::Kind::Number) {
        throw std::runtime_error("JSON: expected a number");
    }
    T out{};
    const char* begin = value.text.data();
    const char* end = begin + value.text.size();
    const auto [last, ec] = std::from_chars(begin, end, out);
    if (ec != std::errc() || last != end) {
        throw std::runtime_error("JSON: not an integer in range: " + value.text);
    }
    return out;
}

}  // namespace

const Value& Value::at(std::string_view key) const
{
    if (kind == Kind::Object) {
        for (size_t k = 0; k < member_names.size(); ++k) {
            if (member_names[k] == key) {
                return items[k];
            }
        }
    }
    throw std::runtime_error("JSON: no member \"" + std::string(key) + "\"");
}

uint64_t Value::as_u64() const
{
    return integer<uint64_t>(*this);
}

int64_t Value::as_i64() const
{
    return integer<int64_t>(*this);
}

const std::string& Value::as_string() const
{
    if (kind != Kind::String) {
        throw std::runtime_error("JSON: expected a string");
    }
    return text;
}

const std::vector<Value>& Value::as_array() const
{
    if (kind != Kind::Array) {
        throw std::runtime_error("JSON: expected an array");
    }
    return items;
}

Value parse(std::string_view text)
{
    return Parser(text).document();
}

Value parse_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return parse(contents.str());
}

}  // namespace cs::test::json
