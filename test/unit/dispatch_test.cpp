// The dispatcher that the SHA-256 and swap-pass tables share, over a table of its own: rows that
// this CPU does not run, rows that fail the self-test and rows that pass it, so that the choice
// at load and the lookup are seen to skip exactly the ones they must.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "cpu/dispatch.hpp"

namespace {

struct Row
{
    std::string_view name;
    bool (*runs_here)();
    bool agrees;  // what the self-test says of it
};

constexpr bool yes()
{
    return true;
}

constexpr bool no()
{
    return false;
}

constexpr Row k_fallback{"fallback", yes, false};  // trusted without a test

bool self_test(const Row& row)
{
    return row.agrees;
}

struct ChoiceCase
{
    const char* what;
    std::vector<Row> rows;  // before the fallback, in order of preference
    std::string_view chosen;
};

TEST(Dispatcher, ChoosesTheFirstRowThatRunsHereAndPassesTheSelfTest)
{
    const ChoiceCase cases[] = {
        {"first runs and agrees", {{"a", yes, true}, {"b", yes, true}}, "a"},
        {"first does not run here", {{"a", no, true}, {"b", yes, true}}, "b"},
        {"first fails the self-test", {{"a", yes, false}, {"b", yes, true}}, "b"},
        {"none runs", {{"a", no, true}, {"b", no, true}}, "fallback"},
        {"none agrees", {{"a", yes, false}, {"b", yes, false}}, "fallback"},
        {"only the fallback", {}, "fallback"},
    };
    for (const ChoiceCase& c : cases) {
        std::vector<const Row*> table;
        for (const Row& row : c.rows) {
            table.push_back(&row);
        }
        table.push_back(&k_fallback);
        cs::cpu::Dispatcher<Row> dispatch{table, k_fallback, self_test};
        EXPECT_EQ(&dispatch.active(), &k_fallback) << c.what << ": before the choice";
        dispatch.choose();
        EXPECT_EQ(dispatch.active().name, c.chosen) << c.what;
    }
}

TEST(Dispatcher, FindsRowsByNameThatRunHere)
{
    const Row fails{"fails", yes, false};
    const Row absent{"absent", no, true};
    const Row* const table[] = {&fails, &absent, &k_fallback};
    cs::cpu::Dispatcher<Row> dispatch{table, k_fallback, self_test};
    EXPECT_EQ(dispatch.find("fails"), &fails);  // the lookup does not run the self-test
    EXPECT_EQ(dispatch.find("absent"), nullptr);
    EXPECT_EQ(dispatch.find("fallback"), &k_fallback);
    EXPECT_EQ(dispatch.find("nonesuch"), nullptr);
    EXPECT_EQ(dispatch.implementations().size(), 3u);

    EXPECT_EQ(&dispatch.checked_or_fallback(&fails), &k_fallback);
    EXPECT_EQ(&dispatch.checked_or_fallback(&absent), &absent);  // a check, not a CPU question
    EXPECT_EQ(&dispatch.checked_or_fallback(nullptr), &k_fallback);

    dispatch.set_active(fails);
    EXPECT_EQ(&dispatch.active(), &fails);
}

}  // namespace
