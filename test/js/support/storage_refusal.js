'use strict';
// Child process of the result-storage tests: asks for a result that the address-space limit it
// runs under leaves no room for, after an input that fits, then shows that the process goes on.
//
//   node storage_refusal.js [--measure] ADDON KIND
//
// KIND: unshuffle, asyncUnshuffle (a list of 2^26 indices, 256 MiB, and its result of as much) or
// committee (a committee of 2^26 members). Prints one JSON line: the Error's message and code,
// whether a small call afterwards was right, then the mapped size.
const assert = require('node:assert/strict');
const { mappedKiB } = require('./address_space');

const measure = process.argv[2] === '--measure';
const [addonPath, kind] = process.argv.slice(measure ? 3 : 2);
const cs = require(addonPath);
const seed = new Uint8Array(32).fill(0x3d);
const n = 1 << 26;

async function refused() {
    const calls = {
        unshuffle: () => cs.unshuffleList(new Uint32Array(n), seed, 90),
        asyncUnshuffle: () => cs.asyncUnshuffleList(new Uint32Array(n), seed, 90),
        committee: () => cs.computeSyncCommitteeIndices(seed, Uint32Array.of(0, 1), Uint16Array.of(32, 32),
            1, n, 32e9, 1e9, 90),
    };
    assert.ok(calls[kind], `unknown kind ${kind}`);
    try {
        await calls[kind]();
    } catch (error) {
        return { message: error.message, code: error.code };
    }
    return { message: null };
}

(async () => {
    // the answer of a small call, before and after the refusal
    const small = () => Array.from(cs.unshuffleList(Uint32Array.from({ length: 1000 }, (_, i) => i), seed, 90));
    const before = small();
    // Starts the thread pool now: its threads' stacks are mapped when the first asynchronous
    // work is queued, and under the limit that mapping would fail and end the process.
    assert.deepEqual(Array.from(await cs.asyncUnshuffleList(Uint32Array.from({ length: 1000 }, (_, i) => i), seed, 90)), before);
    if (!measure) {
        const error = await refused();
        console.log(JSON.stringify({ ...error, goesOn: JSON.stringify(small()) === JSON.stringify(before) }));
    }
    console.log(mappedKiB());
})();
