// Typed use of every export through named imports, checked with tsc --noEmit --strict under each
// module setting of the tsconfig.*.json files. Every line marked as an expected error must stay
// one (tsc reports an unused @ts-expect-error), so the declarations cannot silently become looser.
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
import * as cs from 'consensus-shuffle';

const seed = new Uint8Array(32);
const indices = Uint32Array.from([0, 1, 2, 3]);
const increments = new Uint16Array(4).fill(32);

// Inputs may be views over any buffer; results are over plain ArrayBuffers.
const shared = new Uint32Array(new SharedArrayBuffer(16));
const mainnet: 90 = SHUFFLE_ROUNDS_MAINNET;
const minimal: 10 = SHUFFLE_ROUNDS_MINIMAL;
const shuffled: Uint32Array<ArrayBuffer> = shuffleList(shared, seed, mainnet);
const unshuffled: Uint32Array<ArrayBuffer> = unshuffleList(shuffled, seed.subarray(0), minimal);
const pending: Promise<Uint32Array<ArrayBuffer>> = asyncUnshuffleList(unshuffled, seed, 90);
export async function roundTrip(): Promise<number> {
    const back = await asyncShuffleList(await pending, seed, 90);
    return back.length;
}

const one: ByteCount = ByteCount.One;
const two: 2 = cs.ByteCount.Two;
const proposer: number = computeProposerIndex(seed, indices, increments, one, 32e9, 1e9, 90);
const electra: number = computeProposerIndexElectra(seed, indices, increments, 2048e9, 1e9, 90);
const committee: Uint32Array<ArrayBuffer> = computeSyncCommitteeIndices(
    seed, indices, increments, two, 512, 32e9, 1e9, 90);
const electraCommittee: Uint32Array = computeSyncCommitteeIndicesElectra(
    seed, indices, increments, 512, 2048e9, 1e9, 90);

const csi: cs.ComputeShuffledIndex = new ComputeShuffledIndex(seed, indices.length, mainnet);
const position: number = csi.get(3);

export const used = [proposer, electra, committee, electraCommittee, position, cs.shuffleList];

// Wrong argument types.
// @ts-expect-error a plain array is not a Uint32Array
shuffleList([0, 1, 2], seed, 90);
// @ts-expect-error the seed is a Uint8Array, not a string
unshuffleList(indices, 'seed', 90);
// @ts-expect-error rounds is a number
asyncShuffleList(indices, seed, '90');
// @ts-expect-error increments are a Uint16Array
computeProposerIndexElectra(seed, indices, indices, 2048e9, 1e9, 90);
// @ts-expect-error the seed is a Uint8Array
new ComputeShuffledIndex(indices, 4, 90);
// @ts-expect-error indices are numbers
csi.get(3n);

// Missing and extra arguments.
// @ts-expect-error rounds is missing
unshuffleList(indices, seed);
// @ts-expect-error the round count is missing
new ComputeShuffledIndex(seed, 4);
// @ts-expect-error the index is missing
csi.get();
// @ts-expect-error the committee size is missing
computeSyncCommitteeIndicesElectra(seed, indices, increments, 2048e9, 1e9, 90);
// @ts-expect-error one argument too many
shuffleList(indices, seed, 90, 0);

// Wrong byte counts.
// @ts-expect-error byte counts are 1 or 2
computeProposerIndex(seed, indices, increments, 3, 32e9, 1e9, 90);
// @ts-expect-error ByteCount has One and Two only
computeSyncCommitteeIndices(seed, indices, increments, ByteCount.Three, 512, 32e9, 1e9, 90);
// @ts-expect-error ByteCount is read-only
ByteCount.One = 2;

// Wrong use of results.
// @ts-expect-error a proposer is a number, not an array
const notAList: Uint32Array = computeProposerIndex(seed, indices, increments, one, 32e9, 1e9, 90);
// @ts-expect-error a committee is an array, not a number
const notANumber: number = computeSyncCommitteeIndicesElectra(seed, indices, increments, 512, 2048e9, 1e9, 90);
// @ts-expect-error the async forms return a promise, not the array
const notAwaited: number = asyncUnshuffleList(indices, seed, 90).length;
// @ts-expect-error a result is a Uint32Array, not a Uint16Array
const wrongKind: Uint16Array = unshuffleList(indices, seed, 90);
// @ts-expect-error a result is a Uint32Array, not a string (also under skipLibCheck)
const notAString: string = unshuffleList(indices, seed, 90);
// @ts-expect-error constants are literal types
const wrongRounds: 10 = SHUFFLE_ROUNDS_MAINNET;
export { notAList, notANumber, notAwaited, wrongKind, notAString, wrongRounds };

// The classes.
// @ts-expect-error the class has no public constructor
new AsyncInnerShuffle();
// @ts-expect-error a class is constructed with new
ComputeShuffledIndex(seed, 4, 90);
