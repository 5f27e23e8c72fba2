// ES module entry of consensus-shuffle/wasm: the WebAssembly build, with named exports.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const addon = require('./wasm.js');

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
