'use strict';
// A short run of every export for memcheck (`npm run test:valgrind-js`): a few calls of each,
// sync and async, the class and its method, some failing calls, then garbage collection so
// that the finalizers of the returned arrays and of the instances run before the process ends.
// Each result is compared with the test vectors. Runs on the package's addon and, when it is
// built, on the test-hooks addon, which also names the implementations chosen at load (memcheck
// does not emulate AVX-512, so the choice can differ from the one made natively) and counts the
// native records left after collection.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const {
    shuffleCases,
    computeShuffledIndexCases,
    proposerCases,
    syncCommitteeCases,
} = require(path.join(root, 'test', 'js', 'support', 'fixtures'));

const { collect } = require(path.join(root, 'test', 'js', 'support', 'gc'));

const hooksFile = path.join(root, 'build', 'test-addons', 'consensus_shuffle_testhooks.node');
const targets = [['addon', require(root)]];
if (fs.existsSync(hooksFile)) {
    targets.push(['test-hooks addon', require(hooksFile)]);
}

// A few vectors of each kind: a short, a window-crossing and a longer list.
const shuffles = shuffleCases.filter((c) => [0, 1, 257, 1000].includes(c.input.length)).slice(0, 6);
const indexCases = computeShuffledIndexCases.slice(0, 3);
const proposers = proposerCases.filter((c) => c.name.endsWith('_minimal'));
const committees = syncCommitteeCases.filter((c) => c.name.endsWith('_minimal'));

async function exercise(addon) {
    let checked = 0;
    for (const c of shuffles) {
        assert.deepEqual(addon.shuffleList(c.input, c.seed, c.rounds), c.shuffled, c.name);
        assert.deepEqual(addon.unshuffleList(c.input, c.seed, c.rounds), c.unshuffled, c.name);
        const [a, b] = await Promise.all([
            addon.asyncShuffleList(c.input, c.seed, c.rounds),
            addon.asyncUnshuffleList(c.input, c.seed, c.rounds),
        ]);
        assert.deepEqual(a, c.shuffled, c.name);
        assert.deepEqual(b, c.unshuffled, c.name);
        checked += 4;
    }
    for (const c of indexCases) {
        const instance = new addon.ComputeShuffledIndex(c.seed, c.indexCount, c.rounds);
        assert.deepEqual(c.indices.map((i) => instance.get(i)), c.results, c.name);
        checked++;
    }
    for (const c of proposers) {
        const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
        for (const [k, seed] of c.seeds.slice(0, 4).entries()) {
            assert.equal(addon.computeProposerIndex(seed, c.activeIndices, c.increments, c.byteCount, ...tail), c.results[k]);
            if (c.byteCount === 2) {
                assert.equal(addon.computeProposerIndexElectra(seed, c.activeIndices, c.increments, ...tail), c.results[k]);
            }
            checked++;
        }
    }
    for (const c of committees) {
        const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
        assert.deepEqual(addon.computeSyncCommitteeIndices(c.seed, c.activeIndices, c.increments, c.byteCount,
            c.size, ...tail), c.result, c.name);
        if (c.byteCount === 2) {
            assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(c.seed, c.activeIndices, c.increments,
                c.size, ...tail), c.result, c.name);
        }
        checked++;
    }
    // failures: thrown conversions and checks, and a rejected promise
    const list = Uint32Array.from({ length: 50 }, (_, i) => i * 3);
    assert.throws(() => addon.shuffleList(list, new Uint8Array(31), 90), { code: 'GenericFailure' });
    assert.throws(() => addon.unshuffleList(new Int32Array(4), new Uint8Array(32), 90), { code: 'InvalidArg' });
    assert.throws(() => new addon.ComputeShuffledIndex(new Uint8Array(32), 0, 90), { code: 'GenericFailure' });
    assert.throws(() => addon.computeProposerIndexElectra(new Uint8Array(32), new Uint32Array(0),
        new Uint16Array(0), 32e9, 1e9, 90), { code: 'GenericFailure' });
    await assert.rejects(addon.asyncUnshuffleList(list, new Uint8Array(32), 300), { code: 'GenericFailure' });
    return checked;
}

async function main() {
    const report = {};
    for (const [label, addon] of targets) {
        report[label] = { checked: await exercise(addon) };
    }
    await collect();
    const hooks = targets.find(([label]) => label === 'test-hooks addon');
    if (hooks) {
        const [, addon] = hooks;
        report.implementations = addon.implementations();
        report.liveObjects = addon.liveObjects();
        assert.deepEqual(report.liveObjects, { shuffledIndexRecords: 0, asyncShuffles: 0 });
    }
    console.log(JSON.stringify(report));
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
