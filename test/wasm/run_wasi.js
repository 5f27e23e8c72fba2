'use strict';
// Runs a WASI command module (a GoogleTest executable built for wasm32-wasi) under node:wasi:
//   node run_wasi.js <file.wasm> [arguments...]
// Its standard streams are this process's, CS_TEST_SEED is passed through to it, and its exit
// status becomes this process's.
const fs = require('node:fs');
const { WASI } = require('node:wasi');

const [file, ...args] = process.argv.slice(2);
const env = {};
if (process.env.CS_TEST_SEED !== undefined) {
    env.CS_TEST_SEED = process.env.CS_TEST_SEED;
}
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env, returnOnExit: true });
// Instantiated asynchronously: Node 20 aborts (SIGABRT, no message) in some of these suites when
// the same module is compiled and instantiated synchronously.
WebAssembly.instantiate(fs.readFileSync(file), wasi.getImportObject()).then(({ instance }) => {
    process.exitCode = wasi.start(instance);
});
