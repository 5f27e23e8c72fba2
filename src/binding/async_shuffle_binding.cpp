// asyncShuffleList and asyncUnshuffleList.
//
// The call converts its arguments on the JavaScript thread, copies the indices into the result's
// storage (an ArrayBuffer that it holds by a reference, and that no JavaScript can reach yet),
// takes the shuffle's bitmap of decision bits, queues the work and returns a promise. The worker
// thread allocates nothing: a pool thread's first allocation would make the C allocator reserve
// a heap of its own for that thread (64 MiB of address space with glibc), which under an
// address-space limit the engine may need. The shuffle runs in place on that storage on a thread
// of the Node.js thread pool and touches no Node-API. The promise is settled back on the
// JavaScript thread; when the environment is being torn down (a worker terminated with shuffles
// pending) the settlement is refused by the host, and the record and the work are released all
// the same.
//
// The thread pool. libuv starts the pool's threads when the first work of the process is queued,
// and when it cannot create them (their stacks find no address space) it calls abort(). So that
// no shuffle call is the one that starts them with memory short, registration queues a work that
// does nothing, once per process, while there is room for the threads; until some queueing of
// this module has succeeded, a call first asks whether the threads' stacks could be had and,
// when not, rejects with a coded Error instead of queueing.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "binding/export_tables.hpp"
#include "binding/integers.hpp"
#include "binding/messages.hpp"
#include "binding/result_storage.hpp"
#include "binding/test_seam.hpp"
#include "binding/typed_array_view.hpp"
#include "common/allocation.hpp"
#include "shuffle/memory_headroom.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::binding {
namespace {

// Set once a work of this module has been queued in this process: the pool's threads run from
// then on, whichever environment queued it.
std::atomic<bool> g_pool_started{false};

#if defined(__wasm__)
// The WebAssembly build runs its asynchronous work on the JavaScript thread, and reads no
// environment (its module imports nothing from WASI): there is no pool to start.
bool pool_can_start() noexcept
{
    return true;
}
#else
// The stack libuv gives each thread of its pool, plus its guard page and the thread's own
// records, rounded up.
constexpr size_t k_pool_thread_bytes = (size_t{8} << 20) + (size_t{64} << 10);

// The threads the pool starts: UV_THREADPOOL_SIZE, 4 by default, at most 1024 (libuv's rules).
size_t pool_threads() noexcept
{
    const char* text = std::getenv("UV_THREADPOOL_SIZE");
    size_t threads = 4;
    if (text != nullptr) {
        const char* end = text + std::char_traits<char>::length(text);
        size_t parsed = 0;
        if (std::from_chars(text, end, parsed).ec == std::errc{}) {
            threads = std::clamp<size_t>(parsed, 1, 1024);
        }
    }
    return threads;
}

// True when the pool's threads could start now and leave the engine's reserve.
bool pool_can_start() noexcept
{
    if (memory_headroom_available(pool_threads() * k_pool_thread_bytes + k_engine_reserve_bytes)) {
        return true;
    }
    release_engine_reserve();  // for the Error of the refusal that follows
    return false;
}

// The work that starts the pool: it does nothing, and its completion deletes it. Its data holds
// its own handle.
void start_pool_execute(napi_env /*env*/, void* /*data*/) {}

void start_pool_complete(napi_env env, napi_status /*status*/, void* data)
{
    const std::unique_ptr<napi_async_work> work(static_cast<napi_async_work*>(data));
    static_cast<void>(napi_delete_async_work(env, *work));
}
#endif

// What the worker thread reads and writes, all taken on the JavaScript thread at call time: the
// caller may overwrite, detach or transfer its arrays as soon as the call returns.
struct ShuffleTask
{
    SeedCopy seed;
    int32_t rounds = 0;
    bool forwards = true;
    // The result's storage, holding a copy of the indices until the worker shuffles it.
    std::span<uint32_t> list;
};

// The async work's data. Allocated when the call queues the work; from then on owned by the
// pair of callbacks: execute writes only `outcome` and the task's list, complete takes everything
// out and frees it.
struct AsyncShuffleWork
{
    explicit AsyncShuffleWork(const ShuffleTask& shuffle) noexcept : task(shuffle) {}

    ShuffleTask task;
    // The result's storage, held from the call to the completion.
    std::optional<ResultStorage> storage;
    // The shuffle's decision bits, taken at the call and freed at the completion, both on the
    // JavaScript thread.
    DecisionBitmap bits;
    // Set at call time when the shuffle is refused before it is queued: its arguments, or the
    // storage for its result. The worker then leaves it as it is.
    std::optional<AddonError> refusal;
    // The shuffle's own outcome, written by the worker: nothing, or its error.
    std::optional<std::optional<AddonError>> outcome;
    // Set instead of `outcome` when not even the shuffle's error could be stored for want of
    // memory.
    bool out_of_memory = false;
    napi_deferred deferred = nullptr;
    napi_async_work work = nullptr;
    LiveObject<LiveKind::AsyncShuffle> live;
};

// Execute callback: runs on a thread-pool thread. No Node-API, no JavaScript values; it reads
// the task and writes only its list and `outcome`.
void execute(napi_env /*env*/, void* data)
{
    guarded("consensus-shuffle: async shuffle", [data] {
        auto& record = *static_cast<AsyncShuffleWork*>(data);
        const ShuffleTask& task = record.task;
        if (record.refusal.has_value()) {
            record.outcome.emplace(std::nullopt);
            return;
        }
        // Storage the shuffle cannot get is refused with a reason; only the text of that reason
        // can still fail to be had. The promise is rejected all the same.
        on_exhausted_memory(
            [&] {
                record.outcome.emplace(shuffle_in_place(task.list, task.seed.bytes(), task.rounds,
                                                        task.forwards, record.bits));
            },
            [&] {
                record.outcome.reset();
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
    if (!record.outcome.has_value()) {
        if (record.out_of_memory) {
            return {error_value(env, AddonError::generic(messages::call_out_of_memory)), false};
        }
        // Node-API orders execute before complete; a missing outcome is a broken invariant.
        fatal("consensus-shuffle: async shuffle", "completed without a result");
    }
    if (record.refusal.has_value()) {
        return {error_value(env, *record.refusal), false};
    }
    if (record.outcome->has_value()) {
        return {error_value(env, **record.outcome), false};
    }
    Result<napi_value> array = record.storage->to_array(env);
    if (!array.ok()) {
        return {error_value(env, array.error()), false};
    }
    return {array.value(), true};
}

// Complete callback: runs on the JavaScript thread, after execute has returned or instead of it
// when the work was cancelled. Frees the record, and drops its reference on the storage, on
// every path.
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

// The task record of a call: the seed copied, the indices copied into the result's storage, or
// the refusal that the promise will be rejected with.
Result<std::unique_ptr<AsyncShuffleWork>> prepare(napi_env env,
                                                  TypedArrayView<uint32_t>& indices,
                                                  const SeedCopy& seed,
                                                  int32_t rounds,
                                                  bool forwards)
{
    const auto elements = indices.elements();
    std::unique_ptr<AsyncShuffleWork> record;
    if (!try_allocate(sizeof(AsyncShuffleWork), [&] {
            record = std::make_unique<AsyncShuffleWork>(ShuffleTask{seed, rounds, forwards, {}});
        })) {
        return storage_refused(elements.size(), messages::shuffled);
    }
    if (auto refused = shuffle_arguments_error(elements.size(), seed.bytes(), rounds)) {
        record->refusal = std::move(refused);
        return record;
    }
    Result<ResultStorage> storage = ResultStorage::create(env, elements.size(), messages::shuffled);
    if (!storage.ok()) {
        record->refusal = std::move(storage).error();
        return record;
    }
    // Rounds 0 shuffle nothing and need no bits.
    if (auto refused =
            rounds == 0 ? std::nullopt : reserve_decision_bitmap(elements.size(), record->bits)) {
        record->refusal = std::move(refused);
        return record;
    }
    ResultStorage& held = record->storage.emplace(std::move(storage).value());
    const napi_status status = held.hold(env);
    if (status != napi_ok) {
        return napi_failure(status, "");
    }
    record->task.list = held.elements();
    std::copy(elements.begin(), elements.end(), record->task.list.begin());
    return record;
}

// asyncShuffleList(indices: Uint32Array, seed: Uint8Array, rounds: number), likewise
// asyncUnshuffleList (Forwards false). Runs on the JavaScript thread. Argument conversions throw;
// refusals of the shuffle, the storage of its result included, reject.
template <bool Forwards>
Result<napi_value> queue_shuffle(napi_env env, napi_callback_info info)
{
    auto args = read_args(env, info, referenced_view<uint32_t>, referenced_view<uint8_t>, to_i32);
    if (!args.ok()) {
        return std::move(args).error();
    }
    auto& [indices, seed_view, rounds] = args.value();
    const SeedCopy seed(seed_view.elements());
    release_view(seed_view);
    Result<std::unique_ptr<AsyncShuffleWork>> prepared =
        prepare(env, indices, seed, rounds, Forwards);
    release_view(indices);
    if (!prepared.ok()) {
        return std::move(prepared).error();
    }
    std::unique_ptr<AsyncShuffleWork> record = std::move(prepared).value();

    napi_value resource_name = nullptr;
    napi_status status = napi_get_undefined(env, &resource_name);
    if (status != napi_ok) {
        return napi_failure(status, "");
    }
    napi_value promise = nullptr;
    status = napi_create_promise(env, &record->deferred, &promise);
    if (status != napi_ok) {
        return napi_failure(status, "");
    }
    if (!g_pool_started.load(std::memory_order_acquire) && !pool_can_start()) {
        status = napi_reject_deferred(
            env, record->deferred,
            error_value(env, AddonError::generic(messages::thread_pool_storage)));
        if (status != napi_ok) {
            return napi_failure(status, "");
        }
        return promise;
    }
    status = napi_create_async_work(env, promise, resource_name, execute, complete, record.get(),
                                    &record->work);
    if (status != napi_ok) {
        drop_deferred(env, record->deferred);
        return napi_failure(status, "");
    }
    status = napi_queue_async_work(env, record->work);
    if (status != napi_ok) {
        static_cast<void>(napi_delete_async_work(env, record->work));
        drop_deferred(env, record->deferred);
        return napi_failure(status, "");
    }
    static_cast<void>(record.release());  // owned by the callbacks from here on
    g_pool_started.store(true, std::memory_order_release);
    return promise;
}

constexpr ExportEntry k_rows[] = {
    function_export<"asyncShuffleList", queue_shuffle<true>>(),
    function_export<"asyncUnshuffleList", queue_shuffle<false>>(),
};

}  // namespace

const std::span<const ExportEntry> k_async_shuffle_exports = k_rows;

void start_thread_pool(napi_env env) noexcept
{
#if defined(__wasm__)
    static_cast<void>(env);
#else
    if (g_pool_started.load(std::memory_order_acquire) || !pool_can_start()) {
        return;
    }
    std::unique_ptr<napi_async_work> work;
    if (!try_allocate(sizeof(napi_async_work),
                      [&] { work = std::make_unique<napi_async_work>(nullptr); })) {
        return;
    }
    napi_value resource_name = nullptr;
    if (napi_create_string_utf8(env, "consensus-shuffle:startThreadPool", NAPI_AUTO_LENGTH,
                                &resource_name) != napi_ok ||
        napi_create_async_work(env, nullptr, resource_name, start_pool_execute, start_pool_complete,
                               work.get(), work.get()) != napi_ok) {
        return;
    }
    if (napi_queue_async_work(env, *work) != napi_ok) {
        static_cast<void>(napi_delete_async_work(env, *work));
        return;
    }
    static_cast<void>(work.release());  // deleted by start_pool_complete
    g_pool_started.store(true, std::memory_order_release);
#endif
}

}  // namespace cs::binding
