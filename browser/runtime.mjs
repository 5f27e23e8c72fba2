// The part of the browser build that every entry shares: the module compiled and instantiated on
// emnapi's Node-API for WebAssembly, which the published file (prebuilds/wasm32/runtime.mjs)
// has bundled in, so that a plain <script type="module"> needs nothing else.
//
// The exports are those of the native addon: the same functions, classes and constants, the same
// results, the same errors (message and code). Async exports keep their promise form; their work
// runs on the calling thread in a later task, not in parallel.
import { instantiateNapiModule } from '@emnapi/core';
import { createContext } from '@emnapi/runtime';
import { guardClassCalls } from '../lib/wasm-class-calls.js';

const pageBytes = 65536;
const maxPages = 65536; // 4 GiB, all that a 32-bit module can address

async function compile(source) {
    if (source instanceof WebAssembly.Module) {
        return source;
    }
    let bytes = source;
    if (typeof source === 'string' || source instanceof URL) {
        const response = await fetch(source);
        if (!response.ok) {
            throw new Error(`consensus-shuffle: cannot fetch ${String(source)}: HTTP ${response.status}`);
        }
        bytes = await response.arrayBuffer();
    } else if (typeof Response !== 'undefined' && (await source) instanceof Response) {
        bytes = await (await source).arrayBuffer();
    }
    return WebAssembly.compile(bytes);
}

// A new instance, with a memory of its own, and its exports. `source` is the module: a URL or URL
// string to fetch, a fetch Response or a promise of one, its bytes (an ArrayBuffer or a typed
// array), or a compiled WebAssembly.Module. `maximumMemoryBytes` caps the instance's memory
// (default and upper bound: 4 GiB).
export async function instantiateModule(source, { maximumMemoryBytes } = {}) {
    const module = await compile(source);
    const maximum = maximumMemoryBytes === undefined ? maxPages
        : Math.min(maxPages, Math.floor(maximumMemoryBytes / pageBytes));
    // The module imports its memory, so that its maximum is chosen here.
    const importsMemory = WebAssembly.Module.imports(module)
        .some((i) => i.module === 'env' && i.name === 'memory' && i.kind === 'memory');
    const memory = importsMemory ? new WebAssembly.Memory({ initial: Math.min(maximum, 32), maximum }) : null;
    const { napiModule } = await instantiateNapiModule(module, {
        context: createContext(),
        // No worker threads: async work runs on this thread, queued behind the caller.
        asyncWorkPoolSize: 0,
        overwriteImports(imports) {
            if (memory) {
                imports.env.memory = memory;
            }
            return imports;
        },
        beforeInit({ instance }) {
            // A WASI reactor: its static constructors run here, before the module registers.
            instance.exports._initialize();
        },
    });
    // emnapi cannot tell a call of a class without `new` from a construction: see
    // lib/wasm-class-calls.js.
    return guardClassCalls(napiModule.exports);
}
