'use strict';
// Loads the native addon: build/Release/*.node as `npm install` builds it, or a matching
// prebuild from prebuilds/<platform>-<arch>/. Where neither loads, the WebAssembly build
// (consensus-shuffle/wasm, lib/wasm-loader.js) takes over, with one warning that says why.
// CONSENSUS_SHUFFLE_BACKEND=native or =wasm chooses one of the two without falling back; when
// the native binary is required and does not load, or neither loads, the error says what this
// machine is, where the binary was looked for and how to get one.
const fs = require('fs');
const path = require('path');

// The C library node-gyp-build picks binaries for: the LIBC variable when set, otherwise the
// glibc version the runtime reports, otherwise (Alpine and other musl systems) musl.
function describeLibc() {
    if (process.platform !== 'linux') return 'the platform C library';
    if (process.env.LIBC) return `${process.env.LIBC} (from the LIBC environment variable)`;
    let glibc;
    try {
        glibc = process.report.getReport().header.glibcVersionRuntime;
    } catch {
        // No diagnostic report in this runtime: fall through to "unknown".
        glibc = null;
    }
    if (glibc) return `glibc ${glibc}`;
    return glibc === undefined ? 'musl (no glibc found)' : 'unknown';
}

// The WebAssembly build the package falls back to, when the package carries it.
const wasmFile = path.join(__dirname, 'prebuilds', 'wasm32', 'consensus-shuffle.wasm');

// The loader's error; `forced` when CONSENSUS_SHUFFLE_BACKEND=native turned the fallback off,
// so that the WebAssembly build, where the package has it, is a way out too.
function loadError(cause, forced) {
    const tuple = `${process.platform}-${process.arch}`;
    const noBuild = /^No native build was found/.test(String(cause && cause.message));
    const first = noBuild
        ? `consensus-shuffle: no native binary for this machine (platform ${process.platform}, ` +
          `architecture ${process.arch}, libc ${describeLibc()}).`
        : `consensus-shuffle: the native binary for this machine (platform ${process.platform}, ` +
          `architecture ${process.arch}, libc ${describeLibc()}) failed to load: ` +
          `${String(cause && cause.message).split('\n')[0]}`;
    const lines = [
        first,
        'Looked for:',
        `  ${path.join(__dirname, 'build', 'Release')}${path.sep}*.node (compiled at install)`,
        `  ${path.join(__dirname, 'prebuilds', tuple)}${path.sep}*.node (shipped prebuilt)`,
        'To compile it from source with node-gyp (needs Python 3 and a C++20 compiler), run this',
        'in the project that depends on consensus-shuffle:',
        '  npm rebuild consensus-shuffle',
    ];
    if (forced && fs.existsSync(wasmFile)) {
        lines.push('Or use the WebAssembly build, slower but needing no compiler (the fallback when',
                   `${backendVariable} is unset; =native, as now, turns it off):`,
                   `  export ${backendVariable}=wasm`);
    }
    return new Error(lines.join('\n'), { cause });
}

const backendVariable = 'CONSENSUS_SHUFFLE_BACKEND';

function loadNative(forced) {
    try {
        return require('node-gyp-build')(__dirname);
    } catch (err) {
        throw loadError(err, forced);
    }
}

function loadWasm() {
    return require('./lib/wasm-loader.js').instantiate().exports;
}

function load(backend) {
    if (backend === 'native') return loadNative(true);
    if (backend === 'wasm') return loadWasm();
    if (backend !== undefined && backend !== '') {
        throw new Error(`consensus-shuffle: ${backendVariable} must be "native" or "wasm", ` +
                        `not "${backend}"`);
    }
    let nativeError;
    try {
        return loadNative();
    } catch (err) {
        nativeError = err;
    }
    let addon;
    try {
        addon = loadWasm();
    } catch (wasmError) {
        nativeError.message += '\nThe WebAssembly build did not load either: ' +
            String(wasmError && wasmError.message).split('\n')[0];
        throw nativeError;
    }
    warnOncePerProcess(
        `${nativeError.message.split('\n')[0]} Using the WebAssembly build instead, which is ` +
        'several times slower and runs the async exports on the JavaScript thread ' +
        `(${backendVariable}=wasm selects it without this warning). For the native binary, ` +
        'install Python 3 and a C++20 compiler, then run `npm rebuild consensus-shuffle` in the ' +
        `project that depends on it.${installLogNote()}`,
        'CONSENSUS_SHUFFLE_WASM_FALLBACK');
    return addon;
}

// The install step (lib/install.js) keeps the output of a native build it tried here.
function installLogNote() {
    const log = path.join(__dirname, 'build', 'install.log');
    return fs.existsSync(log) ? ` The install step's build log: ${log}` : '';
}

// Worker threads load the package too, each into its own module cache; the fallback warning
// is for the process. The thread that warns first marks the environment with the process id,
// and worker threads started afterwards inherit that copy of it and stay silent. The id keeps
// the mark from silencing child processes, which inherit the environment as well.
const warnedVariable = 'CONSENSUS_SHUFFLE_WASM_FALLBACK_WARNED';
function warnOncePerProcess(message, code) {
    const pid = String(process.pid);
    if (process.env[warnedVariable] === pid) return;
    try {
        process.env[warnedVariable] = pid;
    } catch {
        // An environment this runtime does not let the package write: warn every time.
    }
    process.emitWarning(message, { code });
}

module.exports = load(process.env[backendVariable]);
