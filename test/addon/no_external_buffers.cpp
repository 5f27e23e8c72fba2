// Linked into the test addon with -Wl,--wrap=napi_create_external_arraybuffer: every call the
// addon makes to that function lands here and is refused, as on a host that does not allow
// external buffers (Electron with its memory cage, for one). The module's results are buffers
// the engine allocates, so every export must work the same there.
#include <node_api.h>

// The linker's --wrap option fixes the name.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" napi_status __wrap_napi_create_external_arraybuffer(
    napi_env /*env*/,
    void* /*external_data*/,
    size_t /*byte_length*/,
    node_api_basic_finalize /*finalize_cb*/,
    void* /*finalize_hint*/,
    napi_value* /*result*/)
{
    return napi_no_external_buffers_allowed;
}
