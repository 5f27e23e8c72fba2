#include "binding/registry.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "binding/errors.hpp"
#include "binding/messages.hpp"

namespace cs::binding {
namespace {

static_assert(std::string_view(k_snake_case<"computeSyncCommitteeIndicesElectra">.data()) ==
              "compute_sync_committee_indices_electra");
static_assert(std::string_view(k_snake_case<"implementations">.data()) == "implementations");
static_assert(std::string_view(k_joined<"new ", "ComputeShuffledIndex">.data()) ==
              "new ComputeShuffledIndex");

Result<napi_value> produce(napi_env env, const ExportEntry& entry)
{
    // The callback decides the kind of entry: with a null one, `produce` is called unchecked, so a
    // table entry must set one of the two.
    if (entry.callback == nullptr) {
        return entry.produce(env);
    }
    napi_value fn = nullptr;
    const napi_status status =
        napi_create_function(env, entry.js_name, NAPI_AUTO_LENGTH, entry.callback, nullptr, &fn);
    if (status != napi_ok) {
        return napi_failure(status, messages::register_function(entry.native_name));
    }
    return fn;
}

// Constructor of a class without a "constructor" property: JavaScript cannot build one.
napi_value refuse_construction(napi_env env, napi_callback_info /*info*/) noexcept
{
    napi_throw_error(env, nullptr, messages::no_constructor);
    return nullptr;
}

AddonError class_failure(napi_status status, const char* name)
{
    return napi_failure(status, messages::register_class(name));
}

// Methods are created as plain functions and set on the prototype after the class is defined.
// A method given to napi_define_class carries a receiver check of the engine's, which answers a
// call on a foreign receiver with its own TypeError before the callback could report the failed
// unwrap as the module's Error.
Result<napi_value> define_methods(napi_env env, napi_value cls, const ClassEntry& entry)
{
    // The count includes a constructor entry, so it is an upper bound: a constructor and two
    // methods reserve three slots and fill two.
    std::vector<napi_property_descriptor> descriptors;
    descriptors.reserve(entry.properties.size());
    for (const ClassProperty& property : entry.properties) {
        if (property.is_constructor) {
            continue;
        }
        napi_value method = nullptr;
        const napi_status status = napi_create_function(env, property.name, NAPI_AUTO_LENGTH,
                                                        property.callback, nullptr, &method);
        if (status != napi_ok) {
            return class_failure(status, entry.name);
        }
        // The function goes into the value field, with the method, getter and setter fields null,
        // so the engine defines a plain data property and adds no wrapper of its own.
        descriptors.push_back(napi_property_descriptor{property.name, nullptr, nullptr, nullptr,
                                                       nullptr, method, property.attributes,
                                                       nullptr});
    }
    if (descriptors.empty()) {
        return cls;
    }
    napi_value prototype = nullptr;
    napi_status status = napi_get_named_property(env, cls, "prototype", &prototype);
    if (status != napi_ok) {
        return class_failure(status, entry.name);
    }
    status = napi_define_properties(env, prototype, descriptors.size(), descriptors.data());
    if (status != napi_ok) {
        return class_failure(status, entry.name);
    }
    return cls;
}

void register_class(napi_env env, napi_value exports, const ClassEntry& entry)
{
    // Stays in place unless the table has a constructor entry; the first such entry wins.
    napi_callback constructor = refuse_construction;
    for (const ClassProperty& property : entry.properties) {
        if (property.is_constructor) {
            constructor = property.callback;
            break;
        }
    }
    napi_value cls = nullptr;
    // Zero properties are passed on purpose: define_methods adds them afterwards.
    napi_status status = napi_define_class(env, entry.name, NAPI_AUTO_LENGTH, constructor, nullptr,
                                           0, nullptr, &cls);
    if (status != napi_ok) {
        throw_addon_error(env, class_failure(status, entry.name));
        return;
    }
    Result<napi_value> defined = define_methods(env, cls, entry);
    if (!defined.ok()) {
        throw_addon_error(env, defined.error());
        return;
    }
    status = napi_set_named_property(env, exports, entry.name, cls);
    if (status != napi_ok) {
        throw_addon_error(env, class_failure(status, entry.name));
    }
}

}  // namespace

void register_exports(napi_env env,
                      napi_value exports,
                      std::span<const ExportEntry> entries,
                      std::span<const ClassEntry> classes)
{
    for (const ExportEntry& entry : entries) {
        Result<napi_value> value = produce(env, entry);
        if (!value.ok()) {
            throw_addon_error(env, value.error());
            continue;
        }
        const napi_status status =
            napi_set_named_property(env, exports, entry.js_name, value.value());
        if (status != napi_ok) {
            throw_addon_error(env, napi_failure(status, messages::register_export(entry.js_name)));
        }
    }
    // Classes are set after the plain exports, so a class that shares a name with one replaces it.
    for (const ClassEntry& entry : classes) {
        register_class(env, exports, entry);
    }
}

namespace {
// constinit rules out a dynamic initialiser, which could otherwise run after another file's static
// initialiser had called add_extra_exports and wipe its tables.
constinit ExtraExports g_extra_exports{};
}  // namespace

void add_extra_exports(const ExtraExports& extra) noexcept
{
    // Replaces the earlier tables instead of appending to them. Only the spans are copied, so the
    // arrays behind them must outlive every later registration.
    g_extra_exports = extra;
}

const ExtraExports& extra_exports() noexcept
{
    return g_extra_exports;
}

}  // namespace cs::binding
