// What the two dispatchers (the SHA-256 implementation, the swap pass) share.
//
// Each has one table of the implementations compiled into this build, the preferred first and
// the portable one, which runs everywhere, last. An implementation carries its name and
// `runs_here()`, its question to cpu::features(); the table is then all that the choice at load,
// the lookup by name, the tests, the fuzzers and the benchmarks need to see.
#pragma once

#include <span>
#include <string_view>

namespace cs::cpu {

// The implementation of `table` called `name` if this CPU runs it; nullptr when this build has
// no such implementation or this CPU lacks what it needs.
template <typename Impl>
const Impl* find_by_name(std::span<const Impl* const> table, std::string_view name)
{
    for (const Impl* impl : table) {
        if (impl->name == name) {
            return impl->runs_here() ? impl : nullptr;
        }
    }
    return nullptr;
}

// The first implementation of `table` that this CPU runs and that agrees with `portable` on the
// self-test `agrees(impl)`; `portable` itself (trusted without a test) when none before it does.
template <typename Impl, typename SelfTest>
const Impl& first_that_runs_and_agrees(std::span<const Impl* const> table,
                                       const Impl& portable,
                                       SelfTest agrees)
{
    for (const Impl* impl : table) {
        if (impl == &portable) {
            break;
        }
        if (impl->runs_here() && agrees(*impl)) {
            return *impl;
        }
    }
    return portable;
}

}  // namespace cs::cpu
