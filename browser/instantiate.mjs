// Instantiates consensus-shuffle.wasm where there is no Node.js: a page, a web worker, or any
// engine with WebAssembly and fetch. By default the module is fetched from next to this file,
// written as `new URL(…, import.meta.url)` so that Vite and webpack emit it as an asset of the
// bundle; browser/inline.mjs is the entry that carries the module inside itself instead.
import { instantiateModule } from './runtime.mjs';

// Where the module is fetched from unless the caller says otherwise: next to this file.
export const defaultWasmUrl = new URL('./consensus-shuffle.wasm', import.meta.url);

// A new instance, with a memory of its own, and its exports. `source` is the module: a URL or URL
// string to fetch (default: defaultWasmUrl), a fetch Response or a promise of one, its bytes (an
// ArrayBuffer or a typed array), or a compiled WebAssembly.Module. `maximumMemoryBytes` caps the
// instance's memory (default and upper bound: 4 GiB).
export function instantiate(source = defaultWasmUrl, options = {}) {
    return instantiateModule(source, options);
}
