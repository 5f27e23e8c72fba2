// Typed use of the package through its ES module entry, checked with tsc --noEmit --strict.
// Every line marked as an expected error must stay one, so the declarations cannot silently
// become looser.
import {
    AsyncInnerShuffle,
    ByteCount,
    ComputeShuffledIndex,
    SHUFFLE_ROUNDS_MAINNET,
    SHUFFLE_ROUNDS_MINIMAL,
    asyncShuffleList,
    asyncUnshuffleList,
    computeProposerIndex,
    computeProposerIndexElectra,
    computeSyncCommitteeIndices,
    computeSyncCommitteeIndicesElectra,
    shuffleList,
    unshuffleList,
} from 'consensus-shuffle';
import addon from 'consensus-shuffle';

const seed = new Uint8Array(32);
const indices = Uint32Array.from([0, 1, 2, 3]);
const increments = new Uint16Array(4).fill(32);

const mainnet: 90 = SHUFFLE_ROUNDS_MAINNET;
const minimal: 10 = SHUFFLE_ROUNDS_MINIMAL;
const shuffled: Uint32Array<ArrayBuffer> = shuffleList(indices, seed, mainnet);
const unshuffled: Uint32Array<ArrayBuffer> = unshuffleList(shuffled, seed, minimal);
const pending: Promise<Uint32Array<ArrayBuffer>> = asyncUnshuffleList(unshuffled, seed, 90);
export async function roundTrip(): Promise<number> {
    const back = await asyncShuffleList(await pending, seed, 90);
    return back.length;
}

const one: ByteCount = ByteCount.One;
const two: 2 = ByteCount.Two;
const proposer: number = computeProposerIndex(seed, indices, increments, one, 32e9, 1e9, 90);
const electra: number = computeProposerIndexElectra(seed, indices, increments, 2048e9, 1e9, 90);
const committee: Uint32Array<ArrayBuffer> = computeSyncCommitteeIndices(
    seed, indices, increments, two, 512, 32e9, 1e9, 90);
const electraCommittee: Uint32Array = computeSyncCommitteeIndicesElectra(
    seed, indices, increments, 512, 2048e9, 1e9, 90);

const csi = new ComputeShuffledIndex(seed, indices.length, mainnet);
const position: number = csi.get(3);

export const used = [proposer, electra, committee, electraCommittee, position, addon.shuffleList];

// @ts-expect-error the class has no public constructor
new AsyncInnerShuffle();
// @ts-expect-error a plain array is not a Uint32Array
shuffleList([0, 1, 2], seed, 90);
// @ts-expect-error byte counts are 1 or 2
computeProposerIndex(seed, indices, increments, 3, 32e9, 1e9, 90);
// @ts-expect-error the seed is a Uint8Array
new ComputeShuffledIndex(indices, 4, 90);
// @ts-expect-error constants are literal types
const wrong: 10 = SHUFFLE_ROUNDS_MAINNET;
export { wrong };
