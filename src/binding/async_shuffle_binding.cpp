// asyncShuffleList and asyncUnshuffleList.
//
// The call converts and copies its arguments on the JavaScript thread, queues the work and
// returns a promise. The shuffle runs on a thread of the Node.js thread pool and touches no
// Node-API. The promise is settled back on the JavaScript thread; when the environment is being
// torn down (a worker terminated with shuffles pending) the settlement is refused by the host,
// and the record and the work are released all the same.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "binding/errors.hpp"
#include "binding/exports.hpp"
#include "binding/live_objects.hpp"
#include "binding/marshal.hpp"
#include "common/allocation.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::binding {
namespace {

// Everything the worker thread needs, copied on the JavaScript thread at call time: the caller
// may overwrite, detach or transfer its arrays as soon as the call returns.
struct AsyncInnerShuffle
{
    IndexList indices;
    std::vector<uint8_t> seed;  // any length; the length is checked by the shuffle
    int32_t rounds = 0;
    bool forwards = true;
};

// The async work's data. Allocated when the call queues the work; from then on owned by the
// pair of callbacks: execute writes only `result`, complete takes everything out and frees it.
struct AsyncShuffleWork
{
    explicit AsyncShuffleWork(AsyncInnerShuffle shuffle) noexcept : task(std::move(shuffle)) {}

    AsyncInnerShuffle task;
    std::optional<Result<IndexList>> result;
    // Set instead of `result` when not even the error could be stored for want of memory.
    bool out_of_memory = false;
    napi_deferred deferred = nullptr;
    napi_async_work work = nullptr;
    LiveObject<LiveKind::AsyncShuffle> live;
};

// Execute callback: runs on a thread-pool thread. No Node-API, no JavaScript values; it reads
// the task and writes only `result`.
void execute(napi_env /*env*/, void* data)
{
    guarded("consensus-shuffle: async shuffle", [data] {
        auto& record = *static_cast<AsyncShuffleWork*>(data);
        AsyncInnerShuffle& task = record.task;
        // Storage the shuffle cannot get is refused with a reason; only the text of that reason
        // can still fail to be had. The promise is rejected all the same.
        on_exhausted_memory(
            [&] {
                record.result.emplace(inner_shuffle_list(std::move(task.indices), task.seed,
                                                         task.rounds, task.forwards));
            },
            [&] {
                record.result.reset();
                record.out_of_memory = true;
            });
    });
}

// The promise's settlement for a completed work record.
struct Settlement
{
    napi_value value = nullptr;
    bool resolve = false;
};

Settlement settlement(napi_env env, napi_status status, AsyncShuffleWork& record)
{
    if (status != napi_ok) {
        return {error_value(env, napi_failure(status, "")), false};
    }
    if (!record.result.has_value()) {
        if (record.out_of_memory) {
            return {error_value(env, AddonError::generic(k_out_of_memory_reason)), false};
        }
        // Node-API orders execute before complete; a missing result is a broken invariant.
        fatal("consensus-shuffle: async shuffle", "completed without a result");
    }
    Result<IndexList>& result = *record.result;
    if (!result.ok()) {
        return {error_value(env, result.error()), false};
    }
    Result<napi_value> array = new_uint32_array(env, std::move(result).value());
    if (!array.ok()) {
        return {error_value(env, array.error()), false};
    }
    return {array.value(), true};
}

// Complete callback: runs on the JavaScript thread, after execute has returned or instead of it
// when the work was cancelled. Frees the record on every path.
void complete(napi_env env, napi_status status, void* data)
{
    guarded("consensus-shuffle: async shuffle completion", [env, status, data] {
        std::unique_ptr<AsyncShuffleWork> record(static_cast<AsyncShuffleWork*>(data));
        if (status != napi_cancelled) {
            const Settlement s = settlement(env, status, *record);
            // Both calls are refused while the environment is shutting down, when no
            // JavaScript can observe the promise any more; nothing else is left to do then.
            if (s.value != nullptr) {
                if (s.resolve) {
                    static_cast<void>(napi_resolve_deferred(env, record->deferred, s.value));
                } else {
                    static_cast<void>(napi_reject_deferred(env, record->deferred, s.value));
                }
            }
        }
        static_cast<void>(napi_delete_async_work(env, record->work));
    });
}

// Releases a promise that will never be returned. Resolving an unreachable promise is not
// observable, and it frees the host's deferred handle.
void drop_deferred(napi_env env, napi_deferred deferred)
{
    napi_value undefined = nullptr;
    if (napi_get_undefined(env, &undefined) == napi_ok) {
        static_cast<void>(napi_resolve_deferred(env, deferred, undefined));
    }
}

// asyncShuffleList(indices: Uint32Array, seed: Uint8Array, rounds: number), likewise
// asyncUnshuffleList. Runs on the JavaScript thread. Argument failures throw; shuffle failures
// reject.
Result<napi_value> queue_shuffle(napi_env env, napi_callback_info info, bool forwards)
{
    auto args = read_args(env, info, referenced_view<uint32_t>, referenced_view<uint8_t>, to_i32);
    if (!args.ok()) {
        return std::move(args).error();
    }
    auto& [indices, seed, rounds] = args.value();

    // Copy both arrays now, so that the worker never reads the caller's memory, and drop the
    // references at once.
    AsyncInnerShuffle task;
    const auto index_elements = indices.elements();
    task.indices.assign(index_elements.begin(), index_elements.end());
    const auto seed_bytes = seed.elements();
    task.seed.assign(seed_bytes.begin(), seed_bytes.end());
    task.rounds = rounds;
    task.forwards = forwards;
    release_view(seed);
    release_view(indices);

    napi_value resource_name = nullptr;
    napi_status status = napi_get_undefined(env, &resource_name);
    if (status != napi_ok) {
        return napi_failure(status, "");
    }
    napi_value promise = nullptr;
    napi_deferred deferred = nullptr;
    status = napi_create_promise(env, &deferred, &promise);
    if (status != napi_ok) {
        return napi_failure(status, "");
    }
    auto record = std::make_unique<AsyncShuffleWork>(std::move(task));
    record->deferred = deferred;
    status = napi_create_async_work(env, promise, resource_name, execute, complete, record.get(),
                                    &record->work);
    if (status != napi_ok) {
        drop_deferred(env, deferred);
        return napi_failure(status, "");
    }
    status = napi_queue_async_work(env, record->work);
    if (status != napi_ok) {
        static_cast<void>(napi_delete_async_work(env, record->work));
        drop_deferred(env, deferred);
        return napi_failure(status, "");
    }
    static_cast<void>(record.release());  // owned by the callbacks from here on
    return promise;
}

}  // namespace

napi_value async_shuffle_list(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: asyncShuffleList",
                   [&] { return finish(env, queue_shuffle(env, info, true)); });
}

napi_value async_unshuffle_list(napi_env env, napi_callback_info info) noexcept
{
    return guarded(env, "consensus-shuffle: asyncUnshuffleList",
                   [&] { return finish(env, queue_shuffle(env, info, false)); });
}

}  // namespace cs::binding
