// The parts of emnapi that the WebAssembly loader uses, bundled by scripts/build-wasm.sh into
// prebuilds/wasm32/emnapi.cjs so that an install needs no emnapi packages.
'use strict';
const { instantiateNapiModuleSync, version } = require('@emnapi/core/dist/emnapi-core.cjs.min');
const { createContext } = require('@emnapi/runtime/dist/emnapi.cjs.min');

module.exports = { instantiateNapiModuleSync, createContext, version };
