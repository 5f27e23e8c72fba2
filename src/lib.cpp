// Module entry point and export table.
//
// napi_register_module_v1 runs once per environment (the main thread and every worker thread
// that loads the module) and builds that environment's exports from the two tables below. The
// tables are constant; nothing is shared between environments.
#include <node_api.h>

#include <utility>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/marshal.hpp"
#include "binding/registry.hpp"
#include "common/messages.hpp"
#include "selection/selectors.hpp"
#include "shuffle/memory_headroom.hpp"

namespace cs::binding {
namespace {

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
        return napi_failure(status, messages::create_object);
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
            return napi_failure(status, messages::define_byte_count);
        }
    }
    return object;
}

// The plain exports, created on the module object in this order.
constexpr ExportEntry k_exports[] = {
    value_export("SHUFFLE_ROUNDS_MINIMAL", produce_constant<10>),
    value_export("SHUFFLE_ROUNDS_MAINNET", produce_constant<90>),
    function_export("shuffleList", "shuffle_list", shuffle_list),
    function_export("unshuffleList", "unshuffle_list", unshuffle_list),
    function_export("asyncShuffleList", "async_shuffle_list", async_shuffle_list),
    function_export("asyncUnshuffleList", "async_unshuffle_list", async_unshuffle_list),
    function_export("computeProposerIndexElectra",
                    "compute_proposer_index_electra",
                    compute_proposer_index_electra),
    function_export("computeProposerIndex", "compute_proposer_index", compute_proposer_index),
    function_export("computeSyncCommitteeIndicesElectra",
                    "compute_sync_committee_indices_electra",
                    compute_sync_committee_indices_electra),
    function_export("computeSyncCommitteeIndices",
                    "compute_sync_committee_indices",
                    compute_sync_committee_indices),
    value_export("ByteCount", produce_byte_count),
};

static_assert(napi_default_jsproperty == 7, "writable, enumerable and configurable");

constexpr ClassProperty k_compute_shuffled_index_properties[] = {
    {"constructor", true, compute_shuffled_index_constructor, napi_default_jsproperty},
    {"get", false, compute_shuffled_index_get, napi_default_jsproperty},
};

// The classes, created after the plain exports.
constexpr ClassEntry k_classes[] = {
    {"ComputeShuffledIndex", k_compute_shuffled_index_properties},
    {"AsyncInnerShuffle", {}},
};

}  // namespace

}  // namespace cs::binding

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports)
{
    return cs::binding::guarded(env, "consensus-shuffle: module registration", [&] {
        cs::binding::register_exports(env, exports, cs::binding::k_exports, cs::binding::k_classes);
        const cs::binding::ExtraExports& extra = cs::binding::extra_exports();
        cs::binding::register_exports(env, exports, extra.entries, extra.classes);
        cs::binding::start_thread_pool(env);
        cs::hold_engine_reserve();
        return exports;
    });
}
