// The registries that a module object is built from, and the loading that builds it.
//
// An export registry is an ordered table of plain exports, a class registry a table of classes
// with their properties; both are constant. Loading runs once per environment and keeps nothing
// between environments.
#pragma once

#include <node_api.h>

#include <span>

#include "common/addon_error.hpp"

namespace cs::binding {

using Producer = Result<napi_value> (*)(napi_env);

// One plain export: a function, made from its callback, or a value that `produce` makes.
struct ExportEntry
{
    const char* js_name;
    const char* native_name;  // functions only: quoted in the message of a failed registration
    napi_callback callback;   // functions only
    Producer produce;         // every other export
};

constexpr ExportEntry function_export(const char* js_name,
                                      const char* native_name,
                                      napi_callback callback) noexcept
{
    return ExportEntry{js_name, native_name, callback, nullptr};
}

constexpr ExportEntry value_export(const char* js_name, Producer produce) noexcept
{
    return ExportEntry{js_name, nullptr, nullptr, produce};
}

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
