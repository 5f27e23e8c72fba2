// Module entry point and export table.
//
// napi_register_module_v1 runs once per environment (the main thread and every worker thread
// that loads the module) and builds that environment's exports from constant tables: the
// constants below, each binding file's rows, ByteCount and the classes. Nothing is shared
// between environments.
#include <node_api.h>

#include <utility>

#include "binding/errors.hpp"
#include "binding/export_tables.hpp"
#include "binding/integers.hpp"
#include "binding/messages.hpp"
#include "binding/registry.hpp"
#include "shuffle/memory_headroom.hpp"

namespace cs::binding {
namespace {

// The value is a template argument, so each constant gets a function of its own that takes nothing
// but the environment, the same shape as produce_byte_count. That lets it stand in the constant
// table k_exports: produce_constant<90> makes the JavaScript number 90 anew for each environment
// that registers.
template <uint32_t Value>
Result<napi_value> produce_constant(napi_env env)
{
    return from_u32(env, Value);
}

// Makes a new object on each call and gives it one number property per row of k_variants. The
// first failure ends the work, and the partly filled object is never returned.
Result<napi_value> produce_byte_count(napi_env env)
{
    napi_value object = nullptr;
    napi_status status = napi_create_object(env, &object);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_object);
    }
    // Only the variants listed here reach JavaScript, so a new one needs a row. The names must
    // stay null-terminated, since napi_set_named_property is given no length.
    static constexpr std::pair<const char*, ByteCount> k_variants[] = {
        {"One", ByteCount::One},
        {"Two", ByteCount::Two},
    };
    for (const auto& [name, variant] : k_variants) {
        Result<napi_value> number = from_i32(env, static_cast<int32_t>(variant));
        if (!number.ok()) {
            // A failed conversion already carries its own error and is passed on unchanged; a bare
            // host status, as below, has to be paired with a text first.
            return std::move(number).error();
        }
        status = napi_set_named_property(env, object, name, number.value());
        if (status != napi_ok) {
            return napi_failure(status, messages::define_byte_count);
        }
    }
    return object;
}

// The module's constants; the functions come from the binding files' own tables, which are
// registered between these and ByteCount, in the order of binding/export_tables.hpp.
constexpr ExportEntry k_constants[] = {
    value_export("SHUFFLE_ROUNDS_MINIMAL", produce_constant<10>),
    value_export("SHUFFLE_ROUNDS_MAINNET", produce_constant<90>),
};

constexpr ExportEntry k_enums[] = {
    value_export("ByteCount", produce_byte_count),
};

// The class of the asynchronous shuffles' native task, which JavaScript can see but not build.
constexpr ClassEntry k_async_inner_shuffle{"AsyncInnerShuffle", {}};

void register_module(napi_env env, napi_value exports)
{
    register_exports(env, exports, k_constants, {});
    register_exports(env, exports, k_shuffle_exports, {});
    register_exports(env, exports, k_async_shuffle_exports, {});
    register_exports(env, exports, k_selection_exports, {});
    register_exports(env, exports, k_enums, {});
    const ClassEntry classes[] = {k_compute_shuffled_index_class, k_async_inner_shuffle};
    register_exports(env, exports, {}, classes);
}

}  // namespace

}  // namespace cs::binding

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports)
{
    return cs::binding::guarded(env, "consensus-shuffle: module registration", [&] {
        cs::binding::register_module(env, exports);
        const cs::binding::ExtraExports& extra = cs::binding::extra_exports();
        cs::binding::register_exports(env, exports, extra.entries, extra.classes);
        cs::binding::start_thread_pool(env);
        cs::hold_engine_reserve();
        return exports;
    });
}
