// Module entry of the WebAssembly build. emnapi looks for napi_register_wasm_v1 where Node.js
// looks for napi_register_module_v1; both build the same exports.
#include <node_api.h>

extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

extern "C" __attribute__((export_name("napi_register_wasm_v1"))) napi_value napi_register_wasm_v1(
    napi_env env,
    napi_value exports)
{
    return napi_register_module_v1(env, exports);
}
