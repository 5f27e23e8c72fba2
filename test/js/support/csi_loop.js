'use strict';
// Child process of the ComputeShuffledIndex memory test: a loop that makes COUNT instances of
// 2^20 indices, asks each enough distinct indices to build its whole permutation (4 MiB), drops
// it, and lets the event loop turn after every EVERY instances, so that the finalizers of the
// collected ones run.
//
//   node csi_loop.js [--measure] ADDON COUNT EVERY
//
// With --measure it only sets up and prints its mapped size; otherwise it runs the loop, checks
// the answers of every instance against unshuffleList, and prints "done" and the mapped size.
const assert = require('node:assert/strict');
const { mappedKiB } = require('./address_space');

const measure = process.argv[2] === '--measure';
const [addonPath, countText, everyText] = process.argv.slice(measure ? 3 : 2);
const cs = require(addonPath);
const count = Number(countText);
const every = Number(everyText);
assert.ok(Number.isInteger(count) && count > 0 && Number.isInteger(every) && every > 0,
    `bad count ${countText} or interval ${everyText}`);

const n = 1 << 20;
const rounds = 10;
const seed = new Uint8Array(32).fill(0x6e);
// unshuffleList of the identity holds compute_shuffled_index(i) at position i; both stay alive,
// so that no collection of them shows in the external memory below
const identity = Uint32Array.from({ length: n }, (_, i) => i);
const expected = cs.unshuffleList(identity, seed, rounds);
// more distinct indices than n / 1024, after which an instance answers from its permutation
const queries = Array.from({ length: 1100 }, (_, k) => (k * 953) % n);

(async () => {
    if (!measure) {
        const externalBefore = cs.externalMemory ? cs.externalMemory() : 0;
        for (let k = 0; k < count; k++) {
            const instance = new cs.ComputeShuffledIndex(seed, n, rounds);
            for (const i of queries) {
                instance.get(i);
            }
            // The test addons report the engine's external memory: the first instance, made
            // before anything could be collected, must hold its 4 MiB permutation.
            if (k === 0 && cs.externalMemory) {
                const grown = cs.externalMemory() - externalBefore;
                assert.ok(grown >= 4 * n, `the first instance reported ${grown} bytes`);
            }
            const probe = (k * 7919) % n;
            assert.equal(instance.get(probe), expected[probe]);
            if ((k + 1) % every === 0) {
                await new Promise((resolve) => setImmediate(resolve));
            }
        }
        assert.equal(identity.length, n);
        console.log('done');
    }
    console.log(mappedKiB());
})();
