'use strict';
// Work that runs the same way on the main thread and in worker threads for stress.test.js:
// every export, sync and async, checked against the test vectors, and a few larger shuffles whose
// results go back to the main thread to be compared with its own.
const {
    shuffleCases,
    computeShuffledIndexCases,
    proposerCases,
    syncCommitteeCases,
    randomIndices,
    randomSeed,
} = require('./fixtures');

function equal(a, b) {
    return a.length === b.length && a.every((x, i) => x === b[i]);
}

// Runs every export over the vectors `passes` times. Returns the number of checks and the
// names of the vectors that gave a wrong answer (none, when all is well).
async function runAllExports(addon, passes) {
    const wrong = [];
    let checked = 0;
    const expect = (ok, name) => {
        checked++;
        if (!ok) {
            wrong.push(name);
        }
    };
    for (let pass = 0; pass < passes; pass++) {
        // async calls are all queued first, so that they run next to the sync calls below
        const pending = shuffleCases.flatMap((c) => [
            addon.asyncShuffleList(c.input, c.seed, c.rounds).then((r) => expect(equal(r, c.shuffled), `async shuffle ${c.name}`)),
            addon.asyncUnshuffleList(c.input, c.seed, c.rounds).then((r) => expect(equal(r, c.unshuffled), `async unshuffle ${c.name}`)),
        ]);
        for (const c of shuffleCases) {
            expect(equal(addon.shuffleList(c.input, c.seed, c.rounds), c.shuffled), `shuffle ${c.name}`);
            expect(equal(addon.unshuffleList(c.input, c.seed, c.rounds), c.unshuffled), `unshuffle ${c.name}`);
        }
        for (const c of computeShuffledIndexCases) {
            const instance = new addon.ComputeShuffledIndex(c.seed, c.indexCount, c.rounds);
            expect(equal(c.indices.map((i) => instance.get(i)), c.results), `ComputeShuffledIndex ${c.name}`);
        }
        for (const c of proposerCases) {
            const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
            c.seeds.forEach((seed, k) => {
                const args = [seed, c.activeIndices, c.increments];
                expect(addon.computeProposerIndex(...args, c.byteCount, ...tail) === c.results[k], `proposer ${c.name}[${k}]`);
                if (c.byteCount === 2) {
                    expect(addon.computeProposerIndexElectra(...args, ...tail) === c.results[k], `proposer electra ${c.name}[${k}]`);
                }
            });
        }
        for (const c of syncCommitteeCases) {
            const args = [c.seed, c.activeIndices, c.increments];
            const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
            expect(equal(addon.computeSyncCommitteeIndices(...args, c.byteCount, c.size, ...tail), c.result), `committee ${c.name}`);
            if (c.byteCount === 2) {
                expect(equal(addon.computeSyncCommitteeIndicesElectra(...args, c.size, ...tail), c.result), `committee electra ${c.name}`);
            }
        }
        await Promise.all(pending);
    }
    return { checked, wrong };
}

// Inputs of the larger shuffles of environment `id`: lists long enough for the vector paths.
function largeInputs(id) {
    return [20000, 65537, 131072].map((n, k) => ({
        list: randomIndices(n + id, 1000 * id + k + 1),
        seed: randomSeed(1000 * id + k + 7),
        rounds: k === 0 ? 10 : 90,
    }));
}

async function runLarge(addon, id) {
    const out = [];
    for (const [k, { list, seed, rounds }] of largeInputs(id).entries()) {
        out.push(k % 2 === 0 ? await addon.asyncUnshuffleList(list, seed, rounds) : addon.shuffleList(list, seed, rounds));
    }
    return out;
}

module.exports = { runAllExports, largeInputs, runLarge };
