// The package's file-based entry for browsers: instantiates the .wasm next to this file when
// imported (top-level await) and exports what the native addon exports. Vite and webpack copy the
// .wasm into the bundle; browser/inline.mjs is the entry with the module inside it. To load the
// .wasm from elsewhere, or to make further instances, use `instantiate` (also under
// consensus-shuffle/instantiate, which does nothing at import).
import { instantiate } from './instantiate.mjs';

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

export { instantiate };
export default addon;
