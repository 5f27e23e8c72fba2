'use strict';
// The WebAssembly build of the addon, on emnapi's Node-API for WebAssembly:
// prebuilds/wasm32/consensus-shuffle.wasm with the emnapi runtime bundled beside it
// (prebuilds/wasm32/emnapi.cjs), both made by scripts/build-wasm.sh.
//
// The module imports its memory, so that its maximum is chosen here: the whole 32-bit address
// space (4 GiB) unless the caller asks for less. It imports nothing from WASI. Async work runs on
// the JavaScript thread, from a macrotask (asyncWorkPoolSize 0): the async exports keep their
// promise form but do not run in parallel.
const fs = require('fs');
const path = require('path');
const { guardClassCalls } = require('./wasm-class-calls.js');

const wasmDir = path.join(__dirname, '..', 'prebuilds', 'wasm32');
const wasmFile = path.join(wasmDir, 'consensus-shuffle.wasm');

const pageBytes = 65536;
const maxPages = 65536; // 4 GiB

// A fresh instance and its exports. `maximumMemoryBytes` (a multiple of 64 KiB, at most 4 GiB)
// caps the module's memory; `bytes` gives the module instead of reading wasmFile.
function instantiate({ bytes, maximumMemoryBytes } = {}) {
    const { instantiateNapiModuleSync, createContext } =
        require(path.join(wasmDir, 'emnapi.cjs'));
    const maximum = maximumMemoryBytes === undefined ? maxPages
        : Math.min(maxPages, Math.floor(maximumMemoryBytes / pageBytes));
    const module = new WebAssembly.Module(bytes ?? fs.readFileSync(wasmFile));
    const [memoryImport] = WebAssembly.Module.imports(module)
        .filter((i) => i.module === 'env' && i.name === 'memory');
    if (!memoryImport) throw new Error(`${wasmFile}: the module does not import its memory`);
    // The smallest memory the module declares: its data, its stack and a first heap.
    const initial = Math.min(maximum, 32);
    const memory = new WebAssembly.Memory({ initial, maximum });
    const context = createContext();
    // emnapi tears its context down on `beforeExit`; the native addon keeps working until the
    // process exits, and so does this one.
    context.suppressDestroy();
    const { napiModule } = instantiateNapiModuleSync(module, {
        context,
        filename: wasmFile,
        asyncWorkPoolSize: 0,
        overwriteImports(imports) {
            imports.env.memory = memory;
            return imports;
        },
        beforeInit({ instance }) {
            // A reactor: static constructors run here, before the module is registered.
            instance.exports._initialize();
        },
    });
    // emnapi cannot tell a call of a class without `new` from a construction: see
    // wasm-class-calls.js.
    return { exports: guardClassCalls(napiModule.exports), memory };
}

module.exports = { instantiate, wasmFile };
