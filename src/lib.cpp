// Module entry point and export table.
//
// napi_register_module_v1 runs once per environment (the main thread and every worker thread
// that loads the module) and builds that environment's exports from the two registries below.
// The registries are constant; nothing is shared between environments.
#include <node_api.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "selection/selectors.hpp"

namespace cs::binding {
namespace {

// ---------------------------------------------------------------------------------------------
// Export registry: plain exports, created in this order.

using Producer = Result<napi_value> (*)(napi_env);

struct ExportEntry
{
    const char* name;
    Producer produce;
};

struct FunctionExport
{
    const char* js_name;
    const char* native_name;  // quoted only in the message of a failed registration
    napi_callback callback;
};

template <const FunctionExport& F>
Result<napi_value> produce_function(napi_env env)
{
    napi_value fn = nullptr;
    const napi_status status =
        napi_create_function(env, F.js_name, NAPI_AUTO_LENGTH, F.callback, nullptr, &fn);
    if (status != napi_ok) {
        return napi_failure(status,
                            std::string("Failed to register function `") + F.native_name + "`");
    }
    return fn;
}

template <uint32_t Value>
Result<napi_value> produce_constant(napi_env env)
{
    return from_u32(env, Value);
}

Result<napi_value> produce_byte_count(napi_env env)
{
    napi_value object = nullptr;
    napi_status status = napi_create_object(env, &object);
    if (status != napi_ok) {
        return napi_failure(status, "Failed to create napi object");
    }
    static constexpr std::pair<const char*, ByteCount> k_variants[] = {
        {"One", ByteCount::One},
        {"Two", ByteCount::Two},
    };
    for (const auto& [name, variant] : k_variants) {
        Result<napi_value> number = from_i32(env, static_cast<int32_t>(variant));
        if (!number.ok()) {
            return std::move(number).error();
        }
        status = napi_set_named_property(env, object, name, number.value());
        if (status != napi_ok) {
            return napi_failure(status, "Failed to defined enum `ByteCount`");
        }
    }
    return object;
}

constexpr FunctionExport k_shuffle_list{"shuffleList", "shuffle_list", shuffle_list};
constexpr FunctionExport k_unshuffle_list{"unshuffleList", "unshuffle_list", unshuffle_list};
constexpr FunctionExport k_async_shuffle_list{"asyncShuffleList", "async_shuffle_list",
                                              async_shuffle_list};
constexpr FunctionExport k_async_unshuffle_list{"asyncUnshuffleList", "async_unshuffle_list",
                                                async_unshuffle_list};
constexpr FunctionExport k_compute_proposer_index_electra{"computeProposerIndexElectra",
                                                          "compute_proposer_index_electra",
                                                          compute_proposer_index_electra};
constexpr FunctionExport k_compute_proposer_index{"computeProposerIndex", "compute_proposer_index",
                                                  compute_proposer_index};
constexpr FunctionExport k_compute_sync_committee_indices_electra{
    "computeSyncCommitteeIndicesElectra", "compute_sync_committee_indices_electra",
    compute_sync_committee_indices_electra};
constexpr FunctionExport k_compute_sync_committee_indices{"computeSyncCommitteeIndices",
                                                          "compute_sync_committee_indices",
                                                          compute_sync_committee_indices};
#if defined(CS_TEST_HOOKS)
constexpr FunctionExport k_live_objects{"liveObjects", "live_objects", live_objects};
constexpr FunctionExport k_external_memory{"externalMemory", "external_memory", external_memory};
constexpr FunctionExport k_implementations{"implementations", "implementations", implementations};
constexpr FunctionExport k_package_version_hook{"packageVersion", "package_version",
                                                package_version};
constexpr FunctionExport k_tag_as_foreign{"tagAsForeign", "tag_as_foreign", tag_as_foreign};
constexpr FunctionExport k_foreign_records{"foreignRecords", "foreign_records", foreign_records};
#endif

constexpr ExportEntry k_exports[] = {
    {"SHUFFLE_ROUNDS_MINIMAL", produce_constant<10>},
    {"SHUFFLE_ROUNDS_MAINNET", produce_constant<90>},
    {k_shuffle_list.js_name, produce_function<k_shuffle_list>},
    {k_unshuffle_list.js_name, produce_function<k_unshuffle_list>},
    {k_async_shuffle_list.js_name, produce_function<k_async_shuffle_list>},
    {k_async_unshuffle_list.js_name, produce_function<k_async_unshuffle_list>},
    {k_compute_proposer_index_electra.js_name, produce_function<k_compute_proposer_index_electra>},
    {k_compute_proposer_index.js_name, produce_function<k_compute_proposer_index>},
    {k_compute_sync_committee_indices_electra.js_name,
     produce_function<k_compute_sync_committee_indices_electra>},
    {k_compute_sync_committee_indices.js_name, produce_function<k_compute_sync_committee_indices>},
    {"ByteCount", produce_byte_count},
#if defined(CS_TEST_HOOKS)
    {k_live_objects.js_name, produce_function<k_live_objects>},
    {k_external_memory.js_name, produce_function<k_external_memory>},
    {k_implementations.js_name, produce_function<k_implementations>},
    {k_package_version_hook.js_name, produce_function<k_package_version_hook>},
    {k_tag_as_foreign.js_name, produce_function<k_tag_as_foreign>},
    {k_foreign_records.js_name, produce_function<k_foreign_records>},
#endif
};

// ---------------------------------------------------------------------------------------------
// Class registry.

struct ClassProperty
{
    const char* name;
    bool is_constructor;
    napi_callback callback;
    napi_property_attributes attributes;
};

struct ClassEntry
{
    const char* name;
    std::span<const ClassProperty> properties;
};

static_assert(napi_default_jsproperty == 7, "writable, enumerable and configurable");

constexpr ClassProperty k_compute_shuffled_index_properties[] = {
    {"constructor", true, compute_shuffled_index_constructor, napi_default_jsproperty},
    {"get", false, compute_shuffled_index_get, napi_default_jsproperty},
};

#if defined(CS_TEST_HOOKS)
constexpr ClassProperty k_foreign_wrapped_properties[] = {
    {"constructor", true, foreign_wrapped_constructor, napi_default_jsproperty},
    {"value", false, foreign_wrapped_value, napi_default_jsproperty},
};
#endif

constexpr ClassEntry k_classes[] = {
    {"ComputeShuffledIndex", k_compute_shuffled_index_properties},
    {"AsyncInnerShuffle", {}},
#if defined(CS_TEST_HOOKS)
    {"ForeignWrapped", k_foreign_wrapped_properties},
#endif
};

// Constructor of a class without a "constructor" property: JavaScript cannot build one.
napi_value refuse_construction(napi_env env, napi_callback_info /*info*/) noexcept
{
    napi_throw_error(env, nullptr, "Class contains no `constructor`, can not new it!");
    return nullptr;
}

AddonError class_failure(napi_status status, const char* name)
{
    return napi_failure(status, std::string("Failed to register class `") + name + "`");
}

// Methods are created as plain functions and set on the prototype after the class is defined.
// A method given to napi_define_class carries a receiver check of the engine's, which answers a
// call on a foreign receiver with its own TypeError before the callback could report the failed
// unwrap as the module's Error.
Result<napi_value> define_methods(napi_env env, napi_value cls, const ClassEntry& entry)
{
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
    napi_callback constructor = refuse_construction;
    for (const ClassProperty& property : entry.properties) {
        if (property.is_constructor) {
            constructor = property.callback;
            break;
        }
    }
    napi_value cls = nullptr;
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

// Every failure is thrown and loading goes on: the first error stays the pending one, and the
// module object holds every export whose creation succeeded.
napi_value register_module(napi_env env, napi_value exports)
{
    for (const ExportEntry& entry : k_exports) {
        Result<napi_value> value = entry.produce(env);
        if (!value.ok()) {
            throw_addon_error(env, value.error());
            continue;
        }
        const napi_status status = napi_set_named_property(env, exports, entry.name, value.value());
        if (status != napi_ok) {
            throw_addon_error(env, napi_failure(status, std::string("Failed to register export `") +
                                                            entry.name + "`"));
        }
    }
    for (const ClassEntry& entry : k_classes) {
        register_class(env, exports, entry);
    }
    return exports;
}

}  // namespace
}  // namespace cs::binding

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env,
    napi_value exports)
{
    return cs::binding::guarded("consensus-shuffle: module registration",
                                [&] { return cs::binding::register_module(env, exports); });
}
