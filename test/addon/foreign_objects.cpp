// Objects as another addon in the same process would leave them, for the tests
// of ComputeShuffledIndex on receivers that it does not own.
//
//   new ForeignWrapped(value)  an instance wrapped by "another addon": a native record of its
//                              own, no type tag; value() reads the record back.
//   foreignRecords()           the number of ForeignWrapped records not yet finalized.
//   tagAsForeign(object)       type-tags an object with another addon's tag, without wrapping it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "binding/integers.hpp"
#include "test_exports.hpp"

namespace cs::binding {
namespace {

// ForeignWrapped records not yet finalized, in every environment of the process.
std::atomic<int64_t> g_foreign_records{0};

struct ForeignRecord
{
    explicit ForeignRecord(int32_t v) noexcept : value(v)
    {
        g_foreign_records.fetch_add(1, std::memory_order_relaxed);
    }
    ~ForeignRecord() { g_foreign_records.fetch_sub(1, std::memory_order_relaxed); }
    ForeignRecord(const ForeignRecord&) = delete;
    ForeignRecord& operator=(const ForeignRecord&) = delete;

    int32_t value = 0;
};

constexpr napi_type_tag k_foreign_tag = {0x0123'4567'89ab'cdefULL, 0xfedc'ba98'7654'3210ULL};

void finalize_foreign(napi_env /*env*/, void* data, void* /*hint*/)
{
    std::unique_ptr<ForeignRecord> record(static_cast<ForeignRecord*>(data));
}

Result<napi_value> construct(napi_env env, napi_callback_info info)
{
    Result<CallArgs<1>> args = read_call_args<1>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    Result<int32_t> value = to_i32(env, args.value().argv[0]);
    if (!value.ok()) {
        return std::move(value).error();
    }
    auto record = std::make_unique<ForeignRecord>(value.value());
    const napi_status status =
        napi_wrap(env, args.value().receiver, record.get(), finalize_foreign, nullptr, nullptr);
    if (status != napi_ok) {
        return napi_failure(status, "ForeignWrapped: napi_wrap failed");
    }
    static_cast<void>(record.release());  // owned by the instance
    return args.value().receiver;
}

Result<napi_value> read_value(napi_env env, napi_callback_info info)
{
    Result<CallArgs<0>> args = read_call_args<0>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    void* data = nullptr;
    const napi_status status = napi_unwrap(env, args.value().receiver, &data);
    if (status != napi_ok) {
        return napi_failure(status, "ForeignWrapped: napi_unwrap failed");
    }
    return from_i32(env, static_cast<ForeignRecord*>(data)->value);
}

Result<napi_value> tag_object(napi_env env, napi_callback_info info)
{
    Result<CallArgs<1>> args = read_call_args<1>(env, info);
    if (!args.ok()) {
        return std::move(args).error();
    }
    const napi_value object = args.value().argv[0];
    const napi_status status = napi_type_tag_object(env, object, &k_foreign_tag);
    if (status != napi_ok) {
        return napi_failure(status, "tagAsForeign: napi_type_tag_object failed");
    }
    return object;
}

Result<napi_value> count_foreign_records(napi_env env)
{
    napi_value out = nullptr;
    const napi_status status =
        napi_create_int64(env, g_foreign_records.load(std::memory_order_relaxed), &out);
    if (status != napi_ok) {
        return napi_failure(status, "Failed to create napi number");
    }
    return out;
}

}  // namespace

napi_value foreign_records(napi_env env, napi_callback_info /*info*/) noexcept
{
    return guarded("test addon: foreignRecords",
                   [&] { return finish(env, count_foreign_records(env)); });
}

napi_value foreign_wrapped_constructor(napi_env env, napi_callback_info info) noexcept
{
    return guarded("test addon: new ForeignWrapped",
                   [&] { return finish(env, construct(env, info)); });
}

napi_value foreign_wrapped_value(napi_env env, napi_callback_info info) noexcept
{
    return guarded("test addon: ForeignWrapped.prototype.value",
                   [&] { return finish(env, read_value(env, info)); });
}

napi_value tag_as_foreign(napi_env env, napi_callback_info info) noexcept
{
    return guarded("test addon: tagAsForeign", [&] { return finish(env, tag_object(env, info)); });
}

}  // namespace cs::binding
