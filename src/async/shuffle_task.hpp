// Whole-list shuffles queued as Node-API async work and delivered through a promise.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <node_api.h>

#include "binding/live_objects.hpp"
#include "common/addon_error.hpp"
#include "shuffle/shuffle_list.hpp"

namespace cs::async {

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
    napi_deferred deferred = nullptr;
    napi_async_work work = nullptr;
    binding::LiveObject<binding::LiveKind::AsyncShuffle> live;
};

}  // namespace cs::async
