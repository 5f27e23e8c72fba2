// The copies of binding/host_copy.hpp, through emnapi's views of the module's memory.
#include "binding/host_copy.hpp"

#include <emnapi.h>

#include <cstdint>

#include "binding/errors.hpp"
#include "binding/messages.hpp"
#include "common/allocation.hpp"

namespace cs::binding {
namespace {

// emnapi numbers its memory views as Node-API numbers typed arrays.
static_assert(static_cast<int>(emnapi_uint8_array) == static_cast<int>(napi_uint8_array));
// copy_into_module casts its napi_typedarray_type straight to emnapi's enum, so a mismatch here
// would give the view the wrong element type.
static_assert(static_cast<int>(emnapi_uint16_array) == static_cast<int>(napi_uint16_array));
static_assert(static_cast<int>(emnapi_uint32_array) == static_cast<int>(napi_uint32_array));

// Finalizer of the instance data, which is itself the reference and not a pointer to one.
void delete_set_reference(napi_env env, void* data, void* /*hint*/)
{
    napi_delete_reference(env, static_cast<napi_ref>(data));
}

// %TypedArray%.prototype.set, as it was when this environment first needed it; kept in the
// environment's instance data, so that a later change to the global Uint8Array changes nothing.
Result<napi_value> typedarray_set(napi_env env)
{
    void* data = nullptr;
    napi_status status = napi_get_instance_data(env, &data);
    napi_value set = nullptr;
    // Null data means that no call has stored the reference yet. Any other value is cast to
    // napi_ref, so nothing else may use this environment's instance data.
    if (status == napi_ok && data != nullptr) {
        status = napi_get_reference_value(env, static_cast<napi_ref>(data), &set);
        if (status != napi_ok || set == nullptr) {
            return napi_failure(status, "Cannot reach TypedArray.prototype.set");
        }
        return set;
    }
    napi_value global = nullptr;
    napi_value uint8_array = nullptr;
    napi_value prototype = nullptr;
    napi_ref reference = nullptr;
    // The chain stops at the first call that fails, leaving its code in status. The initial count
    // of 1 makes the reference strong, so the function outlives this call's handles.
    if ((status = napi_get_global(env, &global)) != napi_ok ||
        (status = napi_get_named_property(env, global, "Uint8Array", &uint8_array)) != napi_ok ||
        (status = napi_get_named_property(env, uint8_array, "prototype", &prototype)) != napi_ok ||
        (status = napi_get_named_property(env, prototype, "set", &set)) != napi_ok ||
        (status = napi_create_reference(env, set, 1, &reference)) != napi_ok) {
        return napi_failure(status, "Cannot reach TypedArray.prototype.set");
    }
    status = napi_set_instance_data(env, reference, delete_set_reference, nullptr);
    if (status != napi_ok) {
        // The finalizer was not registered, so the reference has to be deleted here.
        napi_delete_reference(env, reference);
        return napi_failure(status, "Cannot reach TypedArray.prototype.set");
    }
    return set;
}

// target.set(source), with the set() kept above.
std::optional<AddonError> set_from(napi_env env, napi_value target, napi_value source)
{
    Result<napi_value> set = typedarray_set(env);
    if (!set.ok()) {
        return std::move(set).error();
    }
    // The target is passed as `this`, and with the source as the one argument, writing starts at
    // element 0.
    const napi_status status = napi_call_function(env, target, set.value(), 1, &source, nullptr);
    if (status != napi_ok) {
        return napi_failure(status, messages::copy_across_module);
    }
    return std::nullopt;
}

}  // namespace

// byte_length must be the typed array's own size in bytes: with a smaller one set() throws, and
// with a larger one the tail of the block stays unwritten.
Result<HostCopy> copy_into_module(napi_env env,
                                  napi_value typedarray,
                                  napi_typedarray_type type,
                                  size_t byte_length)
{
    // An empty input succeeds with a HostCopy that holds no block, so a null pointer from this
    // function is not an error.
    if (byte_length == 0) {
        return HostCopy{};
    }
    const auto refused = [byte_length] {
        return AddonError::generic(messages::module_copy(byte_length));
    };
    // The limit is tested first, so an oversized request never reaches the storage trial.
    if (byte_length > k_max_host_copy_bytes || !storage_available(byte_length)) {
        return refused();
    }
    // The copy owns the block from here on, so the error returns below release it.
    HostCopy copy(static_cast<std::byte*>(std::malloc(byte_length)));
    if (!copy) {
        return refused();
    }
    // The view is made after the allocation, which may have grown the memory.
    napi_value view = nullptr;
    // The view gets no finalizer because it only borrows the block. It has the source's element
    // type, so set() moves the values without converting them.
    const napi_status status =
        emnapi_create_memory_view(env, static_cast<emnapi_memory_view_type>(type), copy.get(),
                                  byte_length, nullptr, nullptr, &view);
    if (status != napi_ok) {
        return napi_failure(status, messages::copy_across_module);
    }
    if (auto error = set_from(env, view, typedarray)) {
        return std::move(*error);
    }
    return copy;
}

// The result owns its storage on the JavaScript side, so `data` may be freed or changed after the
// return. Three elements, for example, become a 12-byte buffer under a Uint32Array of length 3.
Result<napi_value> copy_out_of_module(napi_env env, const uint32_t* data, size_t length)
{
    const size_t byte_length = length * sizeof(uint32_t);
    if (byte_length > k_max_host_copy_bytes) {
        return AddonError::generic(messages::copy_out_of_module(byte_length));
    }
    napi_value buffer = nullptr;
    napi_status status = napi_create_arraybuffer(env, byte_length, nullptr, &buffer);
    if (status != napi_ok) {
        return napi_failure(status, messages::external_arraybuffer);
    }
    napi_value array = nullptr;
    status = napi_create_typedarray(env, napi_uint32_array, length, buffer, 0, &array);
    if (status != napi_ok) {
        return napi_failure(status, messages::create_typed_array);
    }
    // With no elements, `data` is never looked at and may be null.
    if (length == 0) {
        return array;
    }
    napi_value view = nullptr;
    // The const_cast only satisfies the signature: the view serves as the source of set(), which
    // reads it.
    status = emnapi_create_memory_view(env, emnapi_uint32_array, const_cast<uint32_t*>(data),
                                       byte_length, nullptr, nullptr, &view);
    if (status != napi_ok) {
        return napi_failure(status, messages::copy_across_module);
    }
    // The direction is the reverse of copy_into_module: the new array is the target and the
    // module's memory the source.
    if (auto error = set_from(env, array, view)) {
        return std::move(*error);
    }
    return array;
}

}  // namespace cs::binding
