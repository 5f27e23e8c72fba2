// The registries that a module object is built from, and the loading that builds it.
//
// An export registry is an ordered table of plain exports, a class registry a table of classes
// with their properties; both are constant. Loading runs once per environment and keeps nothing
// between environments.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "binding/errors.hpp"
#include "common/addon_error.hpp"

namespace cs::binding {

using Producer = Result<napi_value> (*)(napi_env);

// The body of an exported function or method: it converts its arguments, runs the computation
// and returns the value or the error to throw.
using ExportBody = Result<napi_value> (*)(napi_env, napi_callback_info);

// One plain export: a function, made from its callback, or a value that `produce` makes.
struct ExportEntry
{
    const char* js_name;
    const char* native_name;  // functions only: quoted in the message of a failed registration
    napi_callback callback;   // functions only
    Producer produce;         // every other export
};

struct ClassProperty
{
    const char* name;
    bool is_constructor;
    napi_callback callback;
    napi_property_attributes attributes;
};

// A class without a "constructor" property cannot be built from JavaScript.
struct ClassEntry
{
    const char* name;
    std::span<const ClassProperty> properties;
};

// A string literal as a template argument: each export's name is written once, in its row, and
// the texts made from it are constants.
template <size_t N>
struct Literal
{
    char text[N]{};

    // NOLINTNEXTLINE(google-explicit-constructor,hicpp-explicit-conversions): from a literal
    consteval Literal(const char (&literal)[N]) noexcept { std::copy_n(literal, N, text); }

    [[nodiscard]] static constexpr size_t size() noexcept { return N - 1; }
};

// The texts concatenated, null-terminated.
template <Literal... Parts>
inline constexpr auto k_joined = [] {
    std::array<char, (Parts.size() + ... + 1)> out{};
    size_t at = 0;
    ((at = static_cast<size_t>(std::copy_n(Parts.text, Parts.size(), out.begin() + at) -
                               out.begin())),
     ...);
    return out;
}();

constexpr bool is_upper_case(char c) noexcept
{
    return c >= 'A' && c <= 'Z';
}

// A JavaScript name in snake case, null-terminated: computeProposerIndex, compute_proposer_index.
template <Literal Name>
inline constexpr auto k_snake_case = [] {
    constexpr size_t length = [] {
        size_t n = Name.size();
        for (size_t i = 1; i < Name.size(); ++i) {
            n += is_upper_case(Name.text[i]) ? size_t{1} : size_t{0};
        }
        return n;
    }();
    std::array<char, length + 1> out{};
    size_t at = 0;
    for (size_t i = 0; i < Name.size(); ++i) {
        const char c = Name.text[i];
        if (is_upper_case(c) && i != 0) {
            out[at++] = '_';
        }
        out[at++] = is_upper_case(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}();

// The callback of an export whose body is `Body`: the body's error is thrown, and a C++
// exception that reaches the callback ends there (exhausted memory as a thrown Error, anything
// else as a fatal exit that names "consensus-shuffle: " and the `Location` texts).
template <ExportBody Body, Literal... Location>
napi_value exported(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, k_joined<"consensus-shuffle: ", Location...>.data(),
                   [&] { return finish(env, Body(env, info)); });
}

// The row of an exported function `Name`, implemented by `Body`.
template <Literal Name, ExportBody Body>
constexpr ExportEntry function_export() noexcept
{
    return ExportEntry{Name.text, k_snake_case<Name>.data(), exported<Body, Name>, nullptr};
}

// The row of an exported function whose callback guards itself.
template <Literal Name>
constexpr ExportEntry function_export(napi_callback callback) noexcept
{
    return ExportEntry{Name.text, k_snake_case<Name>.data(), callback, nullptr};
}

constexpr ExportEntry value_export(const char* js_name, Producer produce) noexcept
{
    return ExportEntry{js_name, nullptr, nullptr, produce};
}

// The constructor of class `Class`, implemented by `Body`.
template <Literal Class, ExportBody Body>
constexpr ClassProperty class_constructor() noexcept
{
    return ClassProperty{"constructor", true, exported<Body, "new ", Class>,
                         napi_default_jsproperty};
}

// The method `Name` of class `Class`, implemented by `Body`.
template <Literal Class, Literal Name, ExportBody Body>
constexpr ClassProperty class_method() noexcept
{
    return ClassProperty{Name.text, false, exported<Body, Class, ".prototype.", Name>,
                         napi_default_jsproperty};
}

static_assert(napi_default_jsproperty == 7, "writable, enumerable and configurable");

// Sets every export on `exports`, in table order, then every class. Every failure is thrown and
// loading goes on: the first error stays the pending one, and the module object holds every
// export whose creation succeeded.
void register_exports(napi_env env,
                      napi_value exports,
                      std::span<const ExportEntry> entries,
                      std::span<const ClassEntry> classes);

// The one seam through which a build adds exports to the module's: tables that are registered
// after the module's own on every environment, and replace exports of the same name. The test
// addons (test/addon/) add theirs from a static initialiser, before the module is first
// registered; the shipped addon adds none.
struct ExtraExports
{
    std::span<const ExportEntry> entries;
    std::span<const ClassEntry> classes;
};
void add_extra_exports(const ExtraExports& extra) noexcept;
const ExtraExports& extra_exports() noexcept;

}  // namespace cs::binding
