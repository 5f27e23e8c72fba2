// Calls that must fail, the same in every backend: run against the browser build in the page and
// against the native addon in Node.js, the test compares message, code and whether the error is a
// plain Error, thrown or (async exports) as a rejection.
export function errorCases(addon) {
    const seed = new Uint8Array(32).fill(7);
    const list = Uint32Array.from({ length: 300 }, (_, i) => i * 3);
    const active = Uint32Array.from({ length: 64 }, (_, i) => i);
    const increments = new Uint16Array(64).fill(32);
    const maxEb = 32000000000;
    const ebi = 1000000000;
    return [
        ['shuffleList, 31-byte seed', () => addon.shuffleList(list, new Uint8Array(31), 90)],
        ['unshuffleList, rounds 256', () => addon.unshuffleList(list, seed, 256)],
        ['unshuffleList, rounds -1', () => addon.unshuffleList(list, seed, -1)],
        ['shuffleList, seed not a typed array', () => addon.shuffleList(list, 'seed', 90)],
        ['shuffleList, indices a plain array', () => addon.shuffleList([1, 2, 3], seed, 90)],
        ['unshuffleList, indices a Uint16Array', () => addon.unshuffleList(new Uint16Array(4), seed, 90)],
        ['shuffleList, rounds a string', () => addon.shuffleList(list, seed, '90')],
        ['asyncShuffleList, 33-byte seed', () => addon.asyncShuffleList(list, new Uint8Array(33), 90)],
        ['asyncUnshuffleList, rounds 1000', () => addon.asyncUnshuffleList(list, seed, 1000)],
        ['ComputeShuffledIndex, short seed', () => new addon.ComputeShuffledIndex(new Uint8Array(5), 10, 90)],
        ['ComputeShuffledIndex.get, index a string', () => new addon.ComputeShuffledIndex(seed, 10, 90).get('1')],
        ['ComputeShuffledIndex, rounds a BigInt', () => new addon.ComputeShuffledIndex(seed, 10, 90n)],
        ['ComputeShuffledIndex.get on null', () => addon.ComputeShuffledIndex.prototype.get.call(null, 1)],
        ['ComputeShuffledIndex.get on 5', () => addon.ComputeShuffledIndex.prototype.get.call(5, 1)],
        ['ComputeShuffledIndex without new, on an object of its prototype',
            () => addon.ComputeShuffledIndex.call(Object.create(addon.ComputeShuffledIndex.prototype), seed, 100, 90)],
        ['ComputeShuffledIndex without new, on an instance',
            () => addon.ComputeShuffledIndex.call(new addon.ComputeShuffledIndex(seed, 100, 90), seed, 100, 90)],
        ['computeProposerIndex, byte count 3',
            () => addon.computeProposerIndex(seed, active, increments, 3, maxEb, ebi, 90)],
        ['computeProposerIndexElectra, no active indices',
            () => addon.computeProposerIndexElectra(seed, new Uint32Array(0), increments, maxEb, ebi, 90)],
        ['computeSyncCommitteeIndicesElectra, increment 0',
            () => addon.computeSyncCommitteeIndicesElectra(seed, active, increments, 16, maxEb, 0, 90)],
        ['computeSyncCommitteeIndices, 16-byte seed',
            () => addon.computeSyncCommitteeIndices(new Uint8Array(16), active, increments, 1, 16, maxEb, ebi, 90)],
        ['AsyncInnerShuffle constructed from JavaScript', () => new addon.AsyncInnerShuffle()],
    ];
}

// What one case did: { threw | rejected | returned, message, code, plainError }.
export async function outcome(call) {
    let result;
    try {
        result = call();
    } catch (error) {
        return describe('threw', error);
    }
    if (result instanceof Promise) {
        try {
            await result;
        } catch (error) {
            return describe('rejected', error);
        }
    }
    return { how: 'returned', message: null, code: null, plainError: false };
}

function describe(how, error) {
    return {
        how,
        message: error instanceof Error ? error.message : String(error),
        code: error && Object.hasOwn(error, 'code') ? error.code : null,
        plainError: error instanceof Error && Object.getPrototypeOf(error) === Error.prototype,
    };
}
