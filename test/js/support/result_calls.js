'use strict';
// One call of every export whose result is an array, over fixed inputs, for the tests that move
// results between threads: the main thread and its workers build the same table and so expect
// the same arrays.
const { syncCommitteeCases, randomIndices, randomSeed } = require('./fixtures');

const committee = syncCommitteeCases.find((c) => c.name === 'electra_mainnet_0');
const committeeTail = [committee.maxEffectiveBalance, committee.effectiveBalanceIncrement, committee.rounds];
const list = randomIndices(5000, 71);
const seed = randomSeed(71);

// [{ name, call }] where call() returns the result or a promise of it.
function resultCalls(addon) {
    return [
        { name: 'shuffleList', call: () => addon.shuffleList(list, seed, 90) },
        { name: 'unshuffleList', call: () => addon.unshuffleList(list, seed, 90) },
        { name: 'asyncShuffleList', call: () => addon.asyncShuffleList(list, seed, 90) },
        { name: 'asyncUnshuffleList', call: () => addon.asyncUnshuffleList(list, seed, 90) },
        {
            name: 'computeSyncCommitteeIndicesElectra',
            call: () => addon.computeSyncCommitteeIndicesElectra(committee.seed, committee.activeIndices,
                committee.increments, committee.size, ...committeeTail),
        },
        {
            name: 'computeSyncCommitteeIndices',
            call: () => addon.computeSyncCommitteeIndices(committee.seed, committee.activeIndices,
                committee.increments, committee.byteCount, committee.size, ...committeeTail),
        },
        { name: 'shuffleList, empty', call: () => addon.shuffleList(new Uint32Array(0), seed, 90) },
        { name: 'unshuffleList, rounds 0', call: () => addon.unshuffleList(list, seed, 0) },
        { name: 'asyncUnshuffleList, empty', call: () => addon.asyncUnshuffleList(new Uint32Array(0), seed, 90) },
        {
            name: 'computeSyncCommitteeIndices, size 0',
            call: () => addon.computeSyncCommitteeIndices(committee.seed, committee.activeIndices,
                committee.increments, committee.byteCount, 0, ...committeeTail),
        },
    ];
}

module.exports = { resultCalls, committee, committeeTail, list, seed };
