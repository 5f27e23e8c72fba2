'use strict';
// What crosses the JavaScript boundary besides values: results that can be transferred like any
// array's buffer, seeds that another thread changes during a call, and index lists over shared
// memory.
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { describe, test } = require('./support/runtime').testsFor(__filename);

const { addon, root } = require('./support/addons');
const { proposerCases, randomIndices, randomSeed } = require('./support/fixtures');

const workerScript = path.join(__dirname, 'support', 'boundary_worker.js');

// Element-wise equality of two arrays or numbers, without the diff that a failed assertion
// would build.
function sameElements(x, y) {
    if (typeof x === 'number' || typeof y === 'number') {
        return x === y;
    }
    return x.length === y.length && x.every((v, i) => v === y[i]);
}

function startWorker(workerData) {
    const worker = new Worker(workerScript, { workerData });
    const messages = [];
    let notify = () => {};
    worker.on('message', (m) => {
        messages.push(m);
        notify();
    });
    const exited = new Promise((resolve, reject) => {
        worker.on('error', reject);
        worker.on('exit', resolve);
    });
    // The next message from the worker, once there are `count` in all.
    const message = (count) => new Promise((resolve, reject) => {
        const check = () => {
            if (messages.length >= count) {
                resolve(messages[count - 1]);
            }
        };
        notify = check;
        check();
        exited.then(() => reject(new Error(`worker exited after ${messages.length} messages`)), reject);
    });
    return { worker, message, exited };
}

const { resultCalls, committee, committeeTail, seed } = require('./support/result_calls');

const arrayExports = resultCalls(addon);

// The arrays that every call of the table must give, each over a buffer of its own.
async function expectedResults() {
    const expected = new Map();
    for (const { name, call } of arrayExports) {
        expected.set(name, Uint32Array.from(await call()));
    }
    return expected;
}

// A result that arrived by a transfer: the same elements, over a buffer of exactly their size,
// that moves on again like any array's buffer.
function assertMovedResult(moved, expected, name) {
    assert.ok(moved instanceof Uint32Array, name);
    assert.deepEqual(moved, expected, name);
    assert.ok(moved.buffer instanceof ArrayBuffer, name);
    assert.equal(moved.buffer.byteLength, expected.length * 4, name);
    const again = structuredClone(moved, { transfer: [moved.buffer] });
    assert.deepEqual(again, expected, name);
    assert.equal(moved.length, 0, name);
}

describe('transferring results', () => {
    test('structuredClone moves the buffer of every export\'s result', async () => {
        const expected = await expectedResults();
        for (const { name, call } of arrayExports) {
            const result = await call();
            const buffer = result.buffer;
            const moved = structuredClone(result, { transfer: [buffer] });
            assert.notEqual(moved.buffer, buffer, name);
            // the sender's array and buffer are detached
            assert.equal(buffer.byteLength, 0, name);
            assert.equal(result.length, 0, name);
            assertMovedResult(moved, expected.get(name), name);
        }
    });

    test('a worker posts every export\'s result with its buffer in the transfer list', async () => {
        const expected = await expectedResults();
        const w = startWorker({ job: 'post-results', addonPath: root });
        let count = 0;
        try {
            for (const { name } of arrayExports) {
                const { name: sent, result } = await w.message(++count);
                assert.equal(sent, name);
                assertMovedResult(result, expected.get(name), name);
                // the worker's array was moved, not copied
                assert.deepEqual(await w.message(++count), { name, lengthAfter: 0, byteLengthAfter: 0 });
            }
        } catch (error) {
            await w.worker.terminate();
            throw error;
        }
        assert.equal(await w.exited, 0);
    });

    test('the main thread posts every export\'s result to a worker, which posts it back', async () => {
        const expected = await expectedResults();
        const w = startWorker({ job: 'echo' });
        let count = 1;
        try {
            assert.deepEqual(await w.message(count), { started: true });
            for (const { name, call } of arrayExports) {
                const result = await call();
                w.worker.postMessage({ name, result }, [result.buffer]);
                assert.equal(result.length, 0, `${name}: detached on the main thread`);
                const { name: echoed, result: back } = await w.message(++count);
                assert.equal(echoed, name);
                assertMovedResult(back, expected.get(name), name);
                assert.deepEqual(await w.message(++count), { name, lengthAfter: 0, byteLengthAfter: 0 });
            }
        } finally {
            // the worker waits for this message; a failure above must not leave it waiting
            w.worker.postMessage(null);
        }
        assert.equal(await w.exited, 0);
    });
});

// The seeds of a call are read once, on entry: with a worker flipping one byte of a shared seed
// all along, every result is the result for one of the two seeds.
describe('a seed that another thread changes', () => {
    const seedA = randomSeed(72);
    const seedB = Uint8Array.from(seedA);
    seedB[5] ^= 1;
    const p = proposerCases.find((c) => c.name === 'electra_mainnet');
    const proposerTail = [p.maxEffectiveBalance, p.effectiveBalanceIncrement, p.rounds];
    const shuffled = randomIndices(4096, 72);
    const exportsOfSeed = [
        { name: 'shuffleList', call: (s) => addon.shuffleList(shuffled, s, 90) },
        { name: 'unshuffleList', call: (s) => addon.unshuffleList(shuffled, s, 90) },
        { name: 'asyncShuffleList', call: (s) => addon.asyncShuffleList(shuffled, s, 90) },
        { name: 'asyncUnshuffleList', call: (s) => addon.asyncUnshuffleList(shuffled, s, 90) },
        {
            name: 'computeProposerIndexElectra',
            call: (s) => addon.computeProposerIndexElectra(s, p.activeIndices, p.increments, ...proposerTail),
        },
        {
            name: 'computeProposerIndex',
            call: (s) => addon.computeProposerIndex(s, p.activeIndices, p.increments, 1, ...proposerTail),
        },
        {
            name: 'computeSyncCommitteeIndicesElectra',
            call: (s) => addon.computeSyncCommitteeIndicesElectra(s, committee.activeIndices,
                committee.increments, 64, ...committeeTail),
        },
        {
            name: 'computeSyncCommitteeIndices',
            call: (s) => addon.computeSyncCommitteeIndices(s, committee.activeIndices,
                committee.increments, 1, 64, ...committeeTail),
        },
        {
            name: 'ComputeShuffledIndex',
            call: (s) => {
                const instance = new addon.ComputeShuffledIndex(s, 4096, 90);
                return [0, 1, 2047, 4095].map((i) => instance.get(i));
            },
        },
    ];

    test('every export gives the result of one of the two seeds', async () => {
        const expected = [];
        for (const e of exportsOfSeed) {
            const a = await e.call(seedA);
            const b = await e.call(seedB);
            assert.notDeepEqual(a, b, `${e.name}: the two seeds must give different results`);
            expected.push([a, b]);
        }
        const seedBuffer = new SharedArrayBuffer(32);
        const shared = new Uint8Array(seedBuffer);
        shared.set(seedA);
        const stopBuffer = new SharedArrayBuffer(4);
        const w = startWorker({ job: 'flip-seed', seedBuffer, stopBuffer, byte: 5 });
        await w.message(1);
        const mismatches = [];
        try {
            for (let round = 0; round < 25; round++) {
                for (const [k, e] of exportsOfSeed.entries()) {
                    const result = await e.call(shared);
                    const [a, b] = expected[k];
                    if (!sameElements(result, a) && !sameElements(result, b)) {
                        mismatches.push(e.name);
                    }
                }
            }
        } finally {
            Atomics.store(new Int32Array(stopBuffer), 0, 1);
        }
        const { flips } = await w.message(2);
        assert.equal(await w.exited, 0);
        assert.ok(flips > 1000, `the worker flipped the seed ${flips} times`);
        assert.deepEqual(shared, seedA);
        assert.deepEqual(mismatches, [], 'results that belong to neither seed');
    });
});

describe('index lists over shared memory', () => {
    test('are copied into the result before they are shuffled', async () => {
        const plain = randomIndices(3000, 73);
        const shared = new Uint32Array(new SharedArrayBuffer(plain.byteLength + 8), 4, plain.length);
        shared.set(plain);
        const sharedActive = new Uint32Array(new SharedArrayBuffer(committee.activeIndices.byteLength));
        sharedActive.set(committee.activeIndices);
        const calls = [
            [(l) => addon.shuffleList(l, seed, 90), plain, shared],
            [(l) => addon.unshuffleList(l, seed, 90), plain, shared],
            [(l) => addon.asyncShuffleList(l, seed, 90), plain, shared],
            [(l) => addon.asyncUnshuffleList(l, seed, 90), plain, shared],
            [(l) => addon.computeSyncCommitteeIndices(committee.seed, l, committee.increments, 1, 32,
                ...committeeTail), committee.activeIndices, sharedActive],
        ];
        for (const [call, plainList, sharedList] of calls) {
            const result = await call(sharedList);
            assert.deepEqual(result, await call(plainList));
            assert.ok(result.buffer instanceof ArrayBuffer);
            assert.deepEqual(sharedList, plainList);
        }
    });
});
