'use strict';
// asyncShuffleList and asyncUnshuffleList: same results as the synchronous exports, computed on
// the thread pool from copies taken at call time.
const assert = require('node:assert/strict');
const { describe, test } = require('./support/runtime').testsFor(__filename);
const { MessageChannel } = require('node:worker_threads');

const { shuffleTargets, testhooks, skipWithoutTestAddons } = require('./support/addons');
const { shuffleCases, officialMappings, identity, randomIndices, randomSeed } = require('./support/fixtures');
const {
    checkAddonError,
    expectAddonError,
    expectAddonRejection,
    primitiveViewFailure,
    referencedViewFailures,
    numberFailures,
    snapshot,
    assertUnchanged,
} = require('./support/errors');
const messages = require('./support/messages');
const { collectUntil } = require('./support/gc');

const seed = randomSeed(21);

// Ways to take a buffer away from its views right after a call. Those that hand the memory to
// a new ArrayBuffer return it, and the test then overwrites that memory as well.
const detachments = [
    ['structuredClone with transfer', (buffer) => structuredClone(buffer, { transfer: [buffer] })],
    ['postMessage with transfer', (buffer) => {
        const { port1, port2 } = new MessageChannel();
        port1.postMessage(buffer, [buffer]);
        port1.close();
        port2.close();
        return null;
    }],
];
if (typeof ArrayBuffer.prototype.transfer === 'function') {
    detachments.push(['ArrayBuffer.prototype.transfer', (buffer) => buffer.transfer()]);
}

for (const { label, addon } of shuffleTargets) {
    const { shuffleList, unshuffleList, asyncShuffleList, asyncUnshuffleList } = addon;
    const pairs = [
        { name: 'asyncShuffleList', fn: asyncShuffleList, sync: shuffleList, expected: (c) => c.shuffled },
        { name: 'asyncUnshuffleList', fn: asyncUnshuffleList, sync: unshuffleList, expected: (c) => c.unshuffled },
    ];

    describe(`async whole-list shuffle (${label})`, () => {
        for (const { name, fn, expected } of pairs) {
            test(`${name} resolves every vector with a fresh array`, async () => {
                const inputs = shuffleCases.map((c) => snapshot([c.input, c.seed]));
                const results = await Promise.all(shuffleCases.map((c) => fn(c.input, c.seed, c.rounds)));
                shuffleCases.forEach((c, i) => {
                    assert.deepEqual(results[i], expected(c), c.name);
                    assert.notEqual(results[i].buffer, c.input.buffer);
                    assert.equal(results[i].buffer.byteLength, c.input.length * 4);
                    assertUnchanged([c.input, c.seed], inputs[i]);
                });
            });
        }

        test('official consensus-spec shuffling vectors', async () => {
            for (const v of officialMappings()) {
                const result = await asyncUnshuffleList(identity(v.count), v.seed, v.rounds);
                assert.deepEqual(Array.from(result), v.mapping, v.name);
            }
        });

        test('shuffle failures reject with the message and code of the synchronous throw', async () => {
            const list = randomIndices(50, 4);
            const failing = [
                [list, new Uint8Array(31), 90],
                [list, new Uint8Array(33), 300],  // the seed is checked first
                [list, seed, -1],
                [list, seed, 256],
                [list, seed, 2 ** 32 - 1],
            ];
            for (const { fn, sync } of pairs) {
                for (const args of failing) {
                    let syncError = null;
                    try {
                        sync(...args);
                    } catch (error) {
                        syncError = error;
                    }
                    assert.ok(syncError);
                    checkAddonError(syncError, syncError.message, 'GenericFailure');
                    const promise = fn(...args);  // must not throw
                    await expectAddonRejection(promise, syncError.message, syncError.code);
                }
            }
        });

        test('rounds 0 and short lists resolve with copies, also with a bad seed', async () => {
            const list = randomIndices(40, 8);
            const copy = await asyncShuffleList(list, new Uint8Array(3), 0);
            assert.deepEqual(copy, list);
            assert.notEqual(copy.buffer, list.buffer);
            const empty = await asyncUnshuffleList(new Uint32Array(0), new Uint8Array(0), 1000);
            assert.equal(empty.length, 0);
            assert.equal(empty.buffer.byteLength, 0);
            assert.deepEqual(await asyncShuffleList(Uint32Array.of(9), seed, -5), Uint32Array.of(9));
        });

        for (const { name, fn } of pairs) {
            test(`${name}: bad arguments throw synchronously and return no promise`, () => {
                const list = randomIndices(20, 2);
                const cases = [
                    ...referencedViewFailures('Uint32', 4).map((c) => ({ ...c, args: [c.value, seed, 90] })),
                    ...referencedViewFailures('Uint8', 32).map((c) => ({ ...c, args: [list, c.value, 90] })),
                    ...numberFailures('i32').map((c) => ({ ...c, args: [list, seed, c.value] })),
                    { label: 'no arguments', args: [],
                      message: primitiveViewFailure, code: 'InvalidArg' },
                    { label: 'no rounds', args: [list, seed],
                      message: messages.numberConversion('Undefined', 'i32'),
                      code: 'NumberExpected' },
                ];
                for (const c of cases) {
                    const before = snapshot(c.args);
                    expectAddonError(() => fn(...c.args), c.message, c.code);
                    assertUnchanged(c.args, before);
                }
            });
        }

        test('inputs overwritten right after the call do not change the result', async () => {
            for (const { fn, sync } of pairs) {
                const list = randomIndices(3000, 12);
                const s = randomSeed(12);
                const expected = sync(list, s, 90);
                const promise = fn(list, s, 90);
                list.fill(0);
                s.fill(0xff);
                assert.deepEqual(await promise, expected);
            }
        });

        for (const [how, detach] of detachments) {
            test(`inputs detached by ${how} right after the call do not change the result`, async () => {
                for (const { fn, sync } of pairs) {
                    const list = randomIndices(70000, 13);
                    const s = randomSeed(13);
                    const expected = sync(list, s, 90);
                    const promise = fn(list, s, 90);
                    const moved = [detach(list.buffer), detach(s.buffer)];
                    assert.equal(list.length, 0, 'the index array was not detached');
                    assert.equal(s.length, 0, 'the seed was not detached');
                    for (const buffer of moved.filter(Boolean)) {
                        new Uint8Array(buffer).fill(0xa5);
                    }
                    // the freed memory is reused by new allocations while the task is pending
                    const clutter = Array.from({ length: 8 }, () => new Uint32Array(70000).fill(0xdeadbeef));
                    assert.deepEqual(await promise, expected);
                    assert.equal(clutter.length, 8);
                }
            });
        }

        test('thousands of calls in flight all settle with their own results', async () => {
            const calls = [];
            for (let i = 0; i < 4000; i++) {
                const list = randomIndices(1 + (i % 700), i + 1);
                const s = randomSeed(i + 100000);
                const rounds = i % 3 === 0 ? 10 : 90;
                const pair = pairs[i % 2];
                calls.push({ promise: pair.fn(list, s, rounds), expected: pair.sync(list, s, rounds) });
                list.fill(i);  // the call has already taken its copy
            }
            // handlers are attached at once, so that no rejection is ever unhandled
            const bad = Promise.allSettled(Array.from({ length: 200 },
                (_, i) => asyncShuffleList(identity(5 + i), new Uint8Array(i % 32), 90)));
            const results = await Promise.all(calls.map((c) => c.promise));
            results.forEach((r, i) => assert.deepEqual(r, calls[i].expected, `call ${i}`));
            const rejections = await bad;
            assert.equal(rejections.length, 200);
            for (const r of rejections) {
                assert.equal(r.status, 'rejected');
                checkAddonError(r.reason, messages.seedLength, 'GenericFailure');
            }
        });
    });
}

describe('async task records', { skip: skipWithoutTestAddons }, () => {
    test('every queued task is freed once its promise settles', async () => {
        await collectUntil(() => testhooks.liveObjects().asyncShuffles === 0);
        const promises = [];
        for (let i = 0; i < 300; i++) {
            const list = randomIndices(2000, i + 7);
            promises.push(i % 5 === 0
                ? testhooks.asyncShuffleList(list, new Uint8Array(1), 90).catch((e) => e)
                : testhooks.asyncUnshuffleList(list, seed, 90));
        }
        assert.ok(testhooks.liveObjects().asyncShuffles > 0);
        const settled = await Promise.all(promises);
        assert.equal(testhooks.liveObjects().asyncShuffles, 0);
        assert.equal(settled.filter((s) => s instanceof Error).length, 60);
    });
});
