'use strict';
// consensus-shuffle/wasm: the WebAssembly build of the addon, whatever native binary would load.
// The same exports as the package's main entry; see lib/wasm-loader.js.
module.exports = require('./lib/wasm-loader.js').instantiate().exports;
