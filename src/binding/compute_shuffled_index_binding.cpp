// The ComputeShuffledIndex class: each JavaScript instance owns one native record, attached
// with napi_wrap and freed by the finalizer. The record's caches are reported to the engine as
// external memory, so that the garbage collector sees what an instance weighs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "binding/export_tables.hpp"
#include "binding/integers.hpp"
#include "binding/messages.hpp"
#include "binding/record_tag.hpp"
#include "binding/test_seam.hpp"
#include "binding/typed_array_view.hpp"
#include "shuffle/compute_shuffled_index.hpp"

namespace cs::binding {
namespace {

struct ShuffledIndexRecord
{
    explicit ShuffledIndexRecord(ComputeShuffledIndex cache) noexcept : index(std::move(cache)) {}

    ComputeShuffledIndex index;
    int64_t reported_bytes = 0;  // external memory reported to the engine so far
    LiveObject<LiveKind::ShuffledIndex> live;

    [[nodiscard]] int64_t weight() const noexcept
    {
        return static_cast<int64_t>(sizeof(ShuffledIndexRecord) + index.memory_bytes());
    }

    // Reports the change of weight since the last report. The engine's accounting is only
    // advice to the garbage collector, so a refusal changes nothing else.
    void report_weight(napi_env env) noexcept
    {
        const int64_t now = weight();
        if (now != reported_bytes) {
            int64_t total = 0;
            if (napi_adjust_external_memory(env, now - reported_bytes, &total) == napi_ok) {
                reported_bytes = now;
            }
        }
    }
};

// Names the layout of ShuffledIndexRecord, ComputeShuffledIndex inside it included. Change it
// whenever either layout changes: builds that differ in it refuse each other's instances even at
// one package version. The test builds' records count themselves, so their layout has a name of
// its own.
constexpr std::string_view k_record_layout =
    k_test_build ? "ShuffledIndexRecord/2+testhooks" : "ShuffledIndexRecord/2";

// Marks the objects that carry one of this build's records: napi_unwrap alone would hand back
// any wrapped pointer, another addon's or another build's. An object is tagged only once it is
// wrapped, so a tagged object always holds a record of ours.
constexpr RecordTag k_derived_tag = derive_record_tag(k_package_version, k_record_layout);
constexpr napi_type_tag k_record_tag = {k_derived_tag.lower, k_derived_tag.upper};

// Finalizer: runs on the JavaScript thread when the instance is collected, or when its
// environment is torn down.
void finalize_record(napi_env env, void* data, void* /*hint*/)
{
    guarded("consensus-shuffle: ComputeShuffledIndex finalizer", [env, data] {
        std::unique_ptr<ShuffledIndexRecord> record(static_cast<ShuffledIndexRecord*>(data));
        int64_t total = 0;
        static_cast<void>(napi_adjust_external_memory(env, -record->reported_bytes, &total));
    });
}

AddonError wrap_failure(napi_status status)
{
    return napi_failure(status, messages::initialize_class);
}

// The fourth constructor argument, which the shipped addon ignores as it does any extra one. The
// test addons read it, when given, as the number of distinct indices after which the instance
// answers from its permutation (ComputeShuffledIndex::create), so that tests cross that switch
// on small lists.
Result<std::optional<uint32_t>> permutation_after(napi_env env, napi_value value)
{
    if constexpr (k_test_build) {
        napi_valuetype type = napi_undefined;
        if (napi_typeof(env, value, &type) == napi_ok && type != napi_undefined) {
            Result<uint32_t> after = to_u32(env, value);
            if (!after.ok()) {
                return std::move(after).error();
            }
            return std::optional<uint32_t>(after.value());
        }
    } else {
        static_cast<void>(env);
        static_cast<void>(value);
    }
    return std::optional<uint32_t>();
}

// A call of the class without `new` has no new target: its receiver is whatever `this` was
// (globalThis, the module object), which must not be wrapped. It is refused before anything
// else, as JavaScript refuses such a call of a class of its own. Node.js gives such a call no
// new target at all, Deno's Node-API gives it `undefined`.
std::optional<AddonError> refuse_plain_call(napi_env env, napi_callback_info info)
{
    napi_value new_target = nullptr;
    napi_status status = napi_get_new_target(env, info, &new_target);
    if (status != napi_ok) {
        return napi_failure(status, messages::call_info);
    }
    napi_valuetype type = napi_undefined;
    if (new_target != nullptr) {
        status = napi_typeof(env, new_target, &type);
        if (status != napi_ok) {
            return napi_failure(status, messages::call_info);
        }
    }
    if (type == napi_undefined) {
        return AddonError{AddonStatus::InvalidArg, std::string(messages::plain_constructor_call)};
    }
    return std::nullopt;
}

// new ComputeShuffledIndex(seed: Uint8Array, indexCount: number, rounds: number)
Result<napi_value> construct(napi_env env, napi_callback_info info)
{
    if (auto refused = refuse_plain_call(env, info)) {
        return std::move(*refused);
    }
    Result<CallArgs<0>> call = read_call_args<0>(env, info);  // the receiver
    if (!call.ok()) {
        return std::move(call).error();
    }
    // `new` always makes a fresh receiver, so one that holds a record already came from a plain
    // call (ComputeShuffledIndex.call(instance, ...)). Node.js refuses that above; emnapi infers
    // the new target from the receiver's prototype and gets here, where the receiver is refused
    // as the plain call it is instead of failing in napi_wrap.
    bool wrapped = false;
    napi_status status =
        napi_check_object_type_tag(env, call.value().receiver, &k_record_tag, &wrapped);
    if (status != napi_ok) {
        return wrap_failure(status);
    }
    if (wrapped) {
        return AddonError{AddonStatus::InvalidArg, std::string(messages::plain_constructor_call)};
    }
    auto args = read_args(env, info, borrowed_view<uint8_t>, to_u32, to_u32, permutation_after);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const auto& [seed, index_count, rounds, after] = args.value();
    // Refuses a seed that is not 32 bytes long and an index count of 0 with rounds >= 1; the
    // seed is copied, so the caller's array may change afterwards.
    Result<ComputeShuffledIndex> cache = ComputeShuffledIndex::create(
        seed.elements(), index_count, rounds,
        after.value_or(ComputeShuffledIndex::default_permutation_after(index_count)));
    if (!cache.ok()) {
        return std::move(cache).error();
    }

    // Wrap first, tag second: a receiver that another addon has wrapped refuses the wrap and is
    // left untagged, so that a later get reports the failed unwrap instead of reading the other
    // addon's pointer as a record.
    napi_value receiver = call.value().receiver;
    auto record = std::make_unique<ShuffledIndexRecord>(std::move(cache).value());
    status = napi_wrap(env, receiver, record.get(), finalize_record, nullptr, nullptr);
    if (status != napi_ok) {
        return wrap_failure(status);
    }
    ShuffledIndexRecord* attached = record.release();  // owned by the instance from here on
    status = napi_type_tag_object(env, receiver, &k_record_tag);
    if (status != napi_ok) {
        // Already tagged by other code. Removing the wrap also drops its finalizer, so the record
        // is freed here and only here; should the removal fail, the finalizer still frees it,
        // and the untagged object is refused by get.
        void* removed = nullptr;
        if (napi_remove_wrap(env, receiver, &removed) == napi_ok) {
            std::unique_ptr<ShuffledIndexRecord> detached(
                static_cast<ShuffledIndexRecord*>(removed));
        }
        return wrap_failure(status);
    }
    attached->report_weight(env);
    return receiver;
}

Result<ShuffledIndexRecord*> unwrap_record(napi_env env, napi_value receiver)
{
    constexpr std::string_view k_reason = messages::unwrap_compute_shuffled_index;
    // A receiver that is no object carries no record, and is refused as an untagged object is.
    // Node.js gives a method called on a primitive the primitive's wrapper object (globalThis for
    // null and undefined), which is never tagged; emnapi gives it the primitive itself, which
    // napi_check_object_type_tag would refuse with its own status (ObjectExpected).
    napi_valuetype type = napi_undefined;
    napi_status status = napi_typeof(env, receiver, &type);
    if (status != napi_ok) {
        return napi_failure(status, k_reason);
    }
    if (type != napi_object && type != napi_function) {
        return AddonError{AddonStatus::InvalidArg, std::string(k_reason)};
    }
    bool tagged = false;
    status = napi_check_object_type_tag(env, receiver, &k_record_tag, &tagged);
    if (status != napi_ok) {
        return napi_failure(status, k_reason);
    }
    if (!tagged) {
        return AddonError{AddonStatus::InvalidArg, std::string(k_reason)};
    }
    void* data = nullptr;
    status = napi_unwrap(env, receiver, &data);
    if (status != napi_ok) {
        return napi_failure(status, k_reason);
    }
    return static_cast<ShuffledIndexRecord*>(data);
}

// instance.get(index: number): number
Result<napi_value> get(napi_env env, napi_callback_info info)
{
    Result<CallArgs<1>> args = read_call_args<1>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    // The receiver is unwrapped before the argument is looked at.
    Result<ShuffledIndexRecord*> record = unwrap_record(env, args.value().receiver);
    if (!record.ok()) {
        return std::move(record).error();
    }
    Result<uint32_t> index = to_u32(env, args.value().argv[0]);
    if (!index.ok()) {
        return std::move(index).error();
    }
    ShuffledIndexRecord& r = *record.value();
    const uint32_t shuffled = r.index.get(index.value());
    r.report_weight(env);
    return from_u32(env, shuffled);
}

constexpr ClassProperty k_properties[] = {
    class_constructor<"ComputeShuffledIndex", construct>(),
    class_method<"ComputeShuffledIndex", "get", get>(),
};

}  // namespace

const ClassEntry k_compute_shuffled_index_class{"ComputeShuffledIndex", k_properties};

}  // namespace cs::binding
