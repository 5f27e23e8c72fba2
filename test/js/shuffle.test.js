'use strict';
// shuffleList and unshuffleList, through the package's addon and through the build on which the
// host refuses external buffers.
const assert = require('node:assert/strict');
const { describe, test } = require('./support/runtime').testsFor(__filename);

const path = require('node:path');

const { root, shuffleTargets, testhooks, noexternal, skipWithoutTestAddons } = require('./support/addons');
const {
    shuffleCases,
    syncCommitteeCases,
    officialMappings,
    identity,
    randomIndices,
    randomSeed,
} = require('./support/fixtures');
const {
    expectAddonError,
    primitiveViewFailure,
    referencedViewFailures,
    numberFailures,
    snapshot,
    assertUnchanged,
} = require('./support/errors');
const messages = require('./support/messages');
const { skipWithoutAddressLimit, runUnderAddressLimit } = require('./support/address_space');

const seed = randomSeed(1);
const reclaimLoop = path.join(__dirname, 'support', 'reclaim_loop.js');
const storageRefusal = path.join(__dirname, 'support', 'storage_refusal.js');

// A result must be a new Uint32Array over a buffer of its own, exactly as long as its contents.
function assertFreshResult(result, input) {
    assert.ok(result instanceof Uint32Array);
    assert.notEqual(result, input);
    assert.notEqual(result.buffer, input.buffer);
    assert.equal(result.byteOffset, 0);
    assert.equal(result.buffer.byteLength, result.length * 4);
}

for (const { label, addon } of shuffleTargets) {
    const { shuffleList, unshuffleList } = addon;
    const directions = [
        { name: 'shuffleList', fn: shuffleList, expected: (c) => c.shuffled },
        { name: 'unshuffleList', fn: unshuffleList, expected: (c) => c.unshuffled },
    ];

    describe(`whole-list shuffle (${label})`, () => {
        for (const { name, fn, expected } of directions) {
            test(`${name} matches every vector and leaves its inputs alone`, () => {
                assert.ok(shuffleCases.length > 100);
                for (const c of shuffleCases) {
                    const args = [c.input, c.seed, c.rounds];
                    const before = snapshot(args);
                    const result = fn(...args);
                    assert.deepEqual(result, expected(c), c.name);
                    assertFreshResult(result, c.input);
                    assertUnchanged(args, before);
                }
            });
        }

        test('official consensus-spec shuffling vectors', () => {
            for (const v of officialMappings()) {
                const list = identity(v.count);
                assert.deepEqual(Array.from(unshuffleList(list, v.seed, v.rounds)), v.mapping, v.name);
                // shuffleList sends element i to position compute_shuffled_index(i).
                const shuffled = shuffleList(list, v.seed, v.rounds);
                v.mapping.forEach((to, from) => assert.equal(shuffled[to], from, v.name));
            }
        });

        test('the two directions undo each other around window edges', () => {
            for (const n of [2, 3, 255, 256, 257, 511, 512, 513, 4097]) {
                const list = randomIndices(n, n);
                for (const rounds of [1, 10, 90, 255]) {
                    const s = randomSeed(n * 1000 + rounds);
                    assert.deepEqual(unshuffleList(shuffleList(list, s, rounds), s, rounds), list);
                    assert.deepEqual(shuffleList(unshuffleList(list, s, rounds), s, rounds), list);
                }
            }
        });

        test('rounds are read as a signed 32-bit integer', () => {
            const list = randomIndices(300, 7);
            const at90 = unshuffleList(list, seed, 90);
            const at10 = unshuffleList(list, seed, 10);
            assert.notDeepEqual(at90, list);
            for (const [rounds, expected] of [
                [90.7, at90],
                [-0, list],
                [NaN, list],
                [Infinity, list],
                [-Infinity, list],
                [2 ** 32 + 10, at10],
                [2 ** 32, list],
            ]) {
                assert.deepEqual(unshuffleList(list, seed, rounds), expected, `rounds ${rounds}`);
            }
            for (const rounds of [-1, 256, 2 ** 31 - 1, -(2 ** 31), 2 ** 32 - 1]) {
                expectAddonError(() => shuffleList(list, seed, rounds),
                    messages.roundsRange, 'GenericFailure');
            }
        });

        test('checks run in order: rounds 0, short lists, seed length, rounds range', () => {
            const list = randomIndices(10, 3);
            const shortSeed = new Uint8Array(31);
            // rounds 0 and lists below 2 elements are returned as copies whatever the rest is.
            assert.deepEqual(shuffleList(list, shortSeed, 0), list);
            assert.deepEqual(unshuffleList(list, new Uint8Array(0), 0), list);
            for (const short of [new Uint32Array(0), Uint32Array.of(42)]) {
                for (const rounds of [1000, -1, 90]) {
                    const result = shuffleList(short, shortSeed, rounds);
                    assert.deepEqual(result, short);
                    assertFreshResult(result, short);
                }
            }
            for (const bad of [new Uint8Array(0), shortSeed, new Uint8Array(33)]) {
                expectAddonError(() => unshuffleList(list, bad, 90),
                    messages.seedLength, 'GenericFailure');
                // the seed is checked before the rounds
                expectAddonError(() => shuffleList(list, bad, 300),
                    messages.seedLength, 'GenericFailure');
            }
        });

        test('results are fresh arrays; rounds 0 gives a copy, an empty list an empty buffer', () => {
            const list = randomIndices(100, 5);
            const a = unshuffleList(list, seed, 90);
            const b = unshuffleList(list, seed, 90);
            assert.deepEqual(a, b);
            assert.notEqual(a, b);
            assert.notEqual(a.buffer, b.buffer);
            a[0] ^= 1;
            assert.notEqual(a[0], b[0], 'results share storage');

            const copy = shuffleList(list, seed, 0);
            assert.deepEqual(copy, list);
            assertFreshResult(copy, list);

            const empty = unshuffleList(new Uint32Array(0), seed, 90);
            assert.ok(empty instanceof Uint32Array);
            assert.equal(empty.length, 0);
            assert.equal(empty.buffer.byteLength, 0);
        });

        test('a Buffer seed and subarray views read exactly their own elements', () => {
            const list = randomIndices(1000, 11);
            const expected = unshuffleList(list, seed, 90);
            assert.deepEqual(unshuffleList(list, Buffer.from(seed), 90), expected);

            const wideSeed = new Uint8Array(48).fill(0xee);
            wideSeed.set(seed, 9);
            assert.deepEqual(unshuffleList(list, wideSeed.subarray(9, 41), 90), expected);

            const wideList = new Uint32Array(1010).fill(0xffffffff);
            wideList.set(list, 7);
            assert.deepEqual(unshuffleList(wideList.subarray(7, 1007), seed, 90), expected);
            const shared = new Uint32Array(new SharedArrayBuffer(4000));
            shared.set(list);
            assert.deepEqual(unshuffleList(shared, seed, 90), expected);
        });

        test('values are permuted as they are, duplicates included', () => {
            const list = Uint32Array.from({ length: 600 }, (_, i) => (i % 3 === 0 ? 7 : 0xffffffff - i));
            const shuffled = shuffleList(list, seed, 90);
            assert.deepEqual(Array.from(shuffled).sort(), Array.from(list).sort());
            assert.deepEqual(unshuffleList(shuffled, seed, 90), list);
        });

        for (const { name, fn } of directions) {
            test(`${name}: bad arguments throw the conversion error, and extra ones are ignored`, () => {
                const list = randomIndices(20, 2);
                const cases = [
                    ...referencedViewFailures('Uint32', 4).map((c) => ({ ...c, args: [c.value, seed, 90] })),
                    ...referencedViewFailures('Uint8', 32).map((c) => ({ ...c, args: [list, c.value, 90] })),
                    ...numberFailures('i32').map((c) => ({ ...c, args: [list, seed, c.value] })),
                    { label: 'Buffer of a Uint32Array', args: [list, new Uint32Array(8), 90],
                      message: messages.elementKind('Uint8', 'Uint32'), code: 'InvalidArg' },
                    { label: 'no arguments', args: [],
                      message: primitiveViewFailure, code: 'InvalidArg' },
                    { label: 'no seed', args: [list],
                      message: primitiveViewFailure, code: 'InvalidArg' },
                    { label: 'no rounds', args: [list, seed],
                      message: messages.numberConversion('Undefined', 'i32'),
                      code: 'NumberExpected' },
                    // the first failing argument is the one reported
                    { label: 'every argument bad', args: [new Int32Array(4), 'seed', 'rounds'],
                      message: messages.elementKind('Uint32', 'Int32'), code: 'InvalidArg' },
                    { label: 'seed and rounds bad', args: [list, new Uint8ClampedArray(32), 'rounds'],
                      message: messages.elementKind('Uint8', 'Uint8Clamped'), code: 'InvalidArg' },
                ];
                assert.ok(cases.length > 40);
                for (const c of cases) {
                    const before = snapshot(c.args);
                    expectAddonError(() => fn(...c.args), c.message, c.code);
                    assertUnchanged(c.args, before);
                }
                assert.deepEqual(fn(list, seed, 90, 'extra', new Int32Array(3)), fn(list, seed, 90));
            });
        }
    });
}

describe('result storage', () => {
    // A loop that drops its results must get their memory back while it runs: the engine owns
    // every result buffer and collects them like its own arrays. Results of 4 MiB,
    // three times as many in all as the limit leaves room for.
    test('a synchronous loop of large results runs within a bounded address space', { skip: skipWithoutAddressLimit }, () => {
        const headroomMiB = 512;
        const loops = [
            { kind: 'unshuffle', count: 384 },
            { kind: 'committee', count: 384 },
        ];
        for (const { kind, count } of loops) {
            const run = runUnderAddressLimit(reclaimLoop, [root, kind, String(count)], headroomMiB);
            assert.equal(run.status, 0,
                `${kind} x ${count} under ${run.limitKiB} KiB: exit ${run.status}, signal ${run.signal}\n` +
                run.stderr.slice(-2000));
            assert.match(run.stdout, /^done$/m);
        }
    });

    // A result that the address-space limit leaves no room for is refused with an Error, and the
    // process goes on: the shuffles' input of 2^26 indices (256 MiB) fits in 384 MiB of headroom
    // and their result does not; a committee of 2^26 members (256 MiB) does not fit in 192 MiB,
    // which leaves Node.js 24 room to grow its own heap.
    test('a result that cannot be allocated is refused, and the process goes on', { skip: skipWithoutAddressLimit }, () => {
        const cases = [
            { kind: 'unshuffle', headroomMiB: 384, message: messages.shuffledStorage(2 ** 26) },
            { kind: 'asyncUnshuffle', headroomMiB: 384, message: messages.shuffledStorage(2 ** 26) },
            { kind: 'committee', headroomMiB: 192, message: messages.selectedStorage(2 ** 26) },
        ];
        for (const { kind, headroomMiB, message } of cases) {
            const run = runUnderAddressLimit(storageRefusal, [root, kind], headroomMiB);
            assert.equal(run.status, 0, `${kind}: exit ${run.status}, signal ${run.signal}\n${run.stderr.slice(-2000)}`);
            const [line] = run.stdout.trim().split('\n');
            assert.deepEqual(JSON.parse(line), { message, code: 'GenericFailure', goesOn: true }, kind);
        }
    });

    test('results need no external buffers: a host that refuses them gives the same arrays', { skip: skipWithoutTestAddons }, async () => {
        const list = randomIndices(5000, 10);
        const c = syncCommitteeCases.find((x) => x.name === 'electra_minimal');
        const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
        const calls = [
            (a) => a.shuffleList(list, seed, 90),
            (a) => a.unshuffleList(list, seed, 90),
            (a) => a.asyncShuffleList(list, seed, 90),
            (a) => a.asyncUnshuffleList(list, seed, 90),
            (a) => a.computeSyncCommitteeIndicesElectra(c.seed, c.activeIndices, c.increments, c.size, ...tail),
            (a) => a.computeSyncCommitteeIndices(c.seed, c.activeIndices, c.increments, c.byteCount, c.size, ...tail),
        ];
        for (const call of calls) {
            const refused = await call(noexternal);
            assert.deepEqual(refused, await call(testhooks));
            assert.ok(refused.length > 0);
            assertFreshResult(refused, list);
        }
    });
});
