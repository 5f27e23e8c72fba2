// The package's entry for bundlers that do not copy assets (esbuild, Rollup, Vite's dev server):
// the module is inside this file, base64 (the build replaces the import below with the text),
// and is compiled once, asynchronously, when the file is imported (top-level await); nothing is
// fetched. Its exports are those of browser/index.mjs; `instantiate` makes further instances of
// the same module unless given another.
import { instantiateModule } from './runtime.mjs';
import wasmBase64 from './consensus-shuffle.wasm';

function decode(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) {
        bytes[i] = text.charCodeAt(i);
    }
    return bytes;
}

const compiled = await WebAssembly.compile(decode(wasmBase64));

// A new instance, with a memory of its own, and its exports: of the module inside this file
// unless `source` is another (all that instantiate.mjs takes).
export function instantiate(source = compiled, options = {}) {
    return instantiateModule(source, options);
}

const addon = await instantiate();

export const {
    SHUFFLE_ROUNDS_MINIMAL,
    SHUFFLE_ROUNDS_MAINNET,
    shuffleList,
    unshuffleList,
    asyncShuffleList,
    asyncUnshuffleList,
    computeProposerIndexElectra,
    computeProposerIndex,
    computeSyncCommitteeIndicesElectra,
    computeSyncCommitteeIndices,
    ByteCount,
    ComputeShuffledIndex,
    AsyncInnerShuffle,
} = addon;

export default addon;
