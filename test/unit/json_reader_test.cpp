// The JSON reader the fixture loaders use: what it reads (checked through its compact dump, which
// shows kinds, order and escapes), what it refuses and where it says the fault is, and the
// accessors' refusal of a value of another kind or range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/json.hpp"

namespace {

using cs::test::json::Value;
namespace json = cs::test::json;

struct ReadCase
{
    const char* text;
    const char* dump;
};

TEST(json_reader, reads_every_kind_in_file_order)
{
    const ReadCase cases[] = {
        {"null", "null"},
        {" \t\r\n true \n", "true"},
        {"false", "false"},
        {"0", "0"},
        {"-0", "-0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Past the integer kinds, kept as written (the accessors refuse them).
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"1.5", "1.5"},
        {"-2E+3", "-2E+3"},
        {"1e-0", "1e-0"},
        {"\"\"", "\"\""},
        {R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
        {R"("\b\f\n\r\t")", R"("\u0008\u000c\u000a\u000d\u0009")"},
        {R"("\u0041\u00e9\u20ac\ud83d\ude00")", "\"A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\"\xc3\xa9\"", "\"\xc3\xa9\""},
        {"[]", "[]"},
        {"[ 1 , [ ] , { } ]", "[1,[],{}]"},
        {R"({"z": 1, "a": [true, null], "m": {"k": "v"}})",
         R"({"z":1,"a":[true,null],"m":{"k":"v"}})"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::parse(c.text).dump(), c.dump);
    }
}

struct RefusedCase
{
    const char* text;
    const char* reason;  // the start of the message
    const char* where;   // its end
};

TEST(json_reader, refuses_what_is_not_json_and_says_where)
{
    const RefusedCase cases[] = {
        {"", "unexpected end", "line 1, column 1"},
        {"   \n  ", "unexpected end", "line 2, column 3"},
        {"nul", "unknown literal", "line 1, column 1"},
        {"True", "unexpected character", "line 1, column 1"},
        {"1 2", "text after the document", "line 1, column 3"},
        {"01", "leading zero", "line 1, column 1"},
        {"-01", "leading zero", "line 1, column 2"},
        {"-", "expected a digit", "line 1, column 2"},
        {"1.", "expected a digit", "line 1, column 3"},
        {".5", "unexpected character", "line 1, column 1"},
        {"1e", "expected a digit", "line 1, column 3"},
        {"+1", "unexpected character", "line 1, column 1"},
        {"[1,]", "unexpected character", "line 1, column 4"},
        {"[1 2]", "expected ','", "line 1, column 4"},
        {"[1", "expected ','", "line 1, column 3"},
        {"{\"a\" 1}", "expected ':'", "line 1, column 6"},
        {"{\"a\":1,}", "expected '\"'", "line 1, column 8"},
        {"{a:1}", "expected '\"'", "line 1, column 2"},
        {"{\"a\":1,\n \"a\":2}", "repeated member \"a\"", "line 2, column 2"},
        {"\"abc", "unterminated string", "line 1, column 5"},
        {"\"a\nb\"", "control character in a string", "line 1, column 3"},
        {R"("\x")", "unknown escape", "line 1, column 3"},
        {R"("\u12G4")", "expected four hex digits", "line 1, column 6"},
        {R"("\ude00")", "lone low surrogate", "line 1, column 8"},
        {R"("\ud83d")", "high surrogate without its low half", "line 1, column 8"},
        {R"("\ud83d\u0041")", "high surrogate without its low half", "line 1, column 14"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)json::parse(c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(std::string("JSON: ") + c.reason, 0), 0u) << message;
            EXPECT_EQ(message.substr(message.size() - std::string(c.where).size()), c.where)
                << message;
        }
    }
}

TEST(json_reader, refuses_nesting_past_its_depth_limit)
{
    const std::string deep_enough = std::string(512, '[') + std::string(512, ']');
    EXPECT_EQ(json::parse(deep_enough).size(), 1u);
    const std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW((void)json::parse(too_deep), std::runtime_error);
}

TEST(json_reader, accessors_take_only_their_kind_and_range)
{
    const Value document = json::parse(
        R"({"u": 18446744073709551615, "i": 9223372036854775807, "n": -9223372036854775808,
            "z": -0, "big": 9223372036854775808, "f": 1.0, "s": "x", "a": [3, 4], "b": false})");
    EXPECT_EQ(json::as_u64(document.at("u")), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(json::as_i64(document.at("i")), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(json::as_i64(document.at("n")), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(json::as_i64(document.at("z")), 0);
    EXPECT_EQ(json::as_string(document.at("s")), "x");
    EXPECT_EQ(json::as_array(document.at("a")).size(), 2u);
    EXPECT_EQ(json::as_u64(*json::as_array(document.at("a")).begin()), 3u);
    EXPECT_FALSE(document.at("b").as_bool());

    // Each refusal names the value it was given.
    const struct
    {
        const char* what;
        uint64_t (*read)(const Value&);
        const char* key;
        const char* message;
    } refusals[] = {
        {"negative as u64", [](const Value& v) { return json::as_u64(v); }, "n",
         "JSON: expected an unsigned integer, got -9223372036854775808"},
        {"-0 as u64", [](const Value& v) { return json::as_u64(v); }, "z",
         "JSON: expected an unsigned integer, got -0"},
        {"fraction as u64", [](const Value& v) { return json::as_u64(v); }, "f",
         "JSON: expected an unsigned integer, got 1.0"},
        {"string as u64", [](const Value& v) { return json::as_u64(v); }, "s",
         "JSON: expected an unsigned integer, got \"x\""},
        {"past int64 as i64", [](const Value& v) { return static_cast<uint64_t>(json::as_i64(v)); },
         "big", "JSON: integer out of range: 9223372036854775808"},
        {"fraction as i64", [](const Value& v) { return static_cast<uint64_t>(json::as_i64(v)); },
         "f", "JSON: expected an integer, got 1.0"},
        {"number as string", [](const Value& v) { return json::as_string(v).size(); }, "u",
         "JSON: expected a string, got 18446744073709551615"},
        {"object as array", [](const Value& v) { return json::as_array(v).size(); }, "", nullptr},
        {"array as boolean", [](const Value& v) { return uint64_t{v.as_bool()}; }, "a",
         "JSON: expected true or false, got [3,4]"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const Value& value = *r.key == '\0' ? document : document.at(r.key);
        try {
            (void)r.read(value);
            ADD_FAILURE() << "read without an error";
        } catch (const std::runtime_error& e) {
            if (r.message != nullptr) {
                EXPECT_STREQ(e.what(), r.message);
            } else {
                EXPECT_EQ(std::string(e.what()).rfind("JSON: expected an array, got {", 0), 0u);
            }
        }
    }

    // A long value is cut short in the message.
    const Value long_array =
        json::parse("[" + std::string(199, '1') + "," + std::string(100, '2') + "]");
    try {
        (void)long_array.as_text();
        ADD_FAILURE() << "read without an error";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.size(), std::string("JSON: expected a string, got ").size() + 120);
        EXPECT_EQ(message.substr(message.size() - 4), "1...");
    }

    EXPECT_THROW((void)document.at("missing"), std::runtime_error);
    EXPECT_THROW((void)document.at("a").at("u"), std::runtime_error);
}

}  // namespace
