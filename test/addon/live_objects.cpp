// `liveObjects()` returns the counts of live native records, so that tests can see finalizers
// and teardown free what the exports allocated; `externalMemory()` returns the engine's total of
// reported external memory; `implementations()` names the SHA-256 and swap-pass implementations
// chosen at load; `packageVersion()` is the version that the build derived its record tag from.
#include <string_view>
#include <utility>

#include "binding/errors.hpp"
#include "binding/messages.hpp"
#include "binding/record_tag.hpp"
#include "sha256/sha256.hpp"
#include "shuffle/swap_pass.hpp"
#include "test_exports.hpp"

namespace cs::binding {
namespace {

Result<napi_value> count_live_objects(napi_env env)
{
    napi_value out = nullptr;
    napi_status status = napi_create_object(env, &out);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_object);
    }
    static constexpr std::pair<const char*, LiveKind> k_fields[] = {
        {"shuffledIndexRecords", LiveKind::ShuffledIndex},
        {"asyncShuffles", LiveKind::AsyncShuffle},
    };
    for (const auto& [name, kind] : k_fields) {
        napi_value count = nullptr;
        status = napi_create_int64(env, live_count(kind), &count);
        if (status != napi_ok) {
            return napi_failure(status, "Failed to create napi number");
        }
        status = napi_set_named_property(env, out, name, count);
        if (status != napi_ok) {
            return napi_failure(status, "Failed to set napi property");
        }
    }
    return out;
}

// The engine's total of external memory reported through Node-API, as napi_adjust_external_memory
// returns it for a change of 0.
Result<napi_value> external_memory(napi_env env)
{
    int64_t total = 0;
    napi_status status = napi_adjust_external_memory(env, 0, &total);
    if (status != napi_ok) {
        return napi_failure(status, "Failed to read the external memory total");
    }
    napi_value out = nullptr;
    status = napi_create_int64(env, total, &out);
    if (status != napi_ok) {
        return napi_failure(status, "Failed to create napi number");
    }
    return out;
}

// { sha256, swapPass }: the `name` of each implementation in use.
Result<napi_value> implementation_names(napi_env env)
{
    napi_value out = nullptr;
    napi_status status = napi_create_object(env, &out);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_object);
    }
    const std::pair<const char*, std::string_view> fields[] = {
        {"sha256", sha256::active().name},
        {"swapPass", swap_pass::active().name},
    };
    for (const auto& [key, name] : fields) {
        napi_value value = nullptr;
        status = napi_create_string_utf8(env, name.data(), name.size(), &value);
        if (status != napi_ok) {
            return napi_failure(status, "Failed to create napi string");
        }
        status = napi_set_named_property(env, out, key, value);
        if (status != napi_ok) {
            return napi_failure(status, "Failed to set napi property");
        }
    }
    return out;
}

Result<napi_value> package_version(napi_env env)
{
    napi_value out = nullptr;
    const napi_status status =
        napi_create_string_utf8(env, k_package_version.data(), k_package_version.size(), &out);
    if (status != napi_ok) {
        return napi_failure(status, "Failed to create napi string");
    }
    return out;
}

}  // namespace

napi_value package_version(napi_env env, napi_callback_info /*info*/) noexcept
{
    return guarded("consensus-shuffle: packageVersion",
                   [&] { return finish(env, package_version(env)); });
}

napi_value implementations(napi_env env, napi_callback_info /*info*/) noexcept
{
    return guarded("consensus-shuffle: implementations",
                   [&] { return finish(env, implementation_names(env)); });
}

napi_value external_memory(napi_env env, napi_callback_info /*info*/) noexcept
{
    return guarded("consensus-shuffle: externalMemory",
                   [&] { return finish(env, external_memory(env)); });
}

napi_value live_objects(napi_env env, napi_callback_info /*info*/) noexcept
{
    return guarded("consensus-shuffle: liveObjects",
                   [&] { return finish(env, count_live_objects(env)); });
}

}  // namespace cs::binding
