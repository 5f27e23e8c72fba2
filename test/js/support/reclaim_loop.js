'use strict';
// Child process of the result-storage tests: a synchronous loop that makes COUNT results of
// 2^20 indices and drops each one, as a research tool walking many epochs does.
//
//   node reclaim_loop.js [--measure] ADDON KIND COUNT
//
// KIND is unshuffle (unshuffleList of a 2^20 list) or committee (a sync committee of 2^20
// members). With --measure it only sets up and prints its mapped size; otherwise it runs the
// loop, checks the last result against the first and prints "done" and the mapped size.
const assert = require('node:assert/strict');
const { mappedKiB } = require('./address_space');

const measure = process.argv[2] === '--measure';
const [addonPath, kind, countText] = process.argv.slice(measure ? 3 : 2);
const cs = require(addonPath);
const count = Number(countText);
assert.ok(Number.isInteger(count) && count > 0, `bad count ${countText}`);

const n = 1 << 20;
const list = Uint32Array.from({ length: n }, (_, i) => i);
const seed = new Uint8Array(32).fill(0x5c);
const increments = new Uint16Array(n).fill(32);
const calls = {
    unshuffle: () => cs.unshuffleList(list, seed, 1),
    // rounds 0 and every candidate accepted: the walk costs little beside its result
    committee: () => cs.computeSyncCommitteeIndices(seed, list, increments, 1, n, 32e9, 1e9, 0),
};
const call = calls[kind];
assert.ok(call, `unknown kind ${kind}`);

if (!measure) {
    const first = call();
    let last = first;
    for (let k = 1; k < count; k++) {
        last = call();
    }
    assert.deepEqual(last, first);
    console.log('done');
}
console.log(mappedKiB());
