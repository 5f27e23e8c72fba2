'use strict';
// The ComputeShuffledIndex class.
const assert = require('node:assert/strict');
const { testsFor, backend } = require('./support/runtime');
const { describe, test } = testsFor(__filename);

const path = require('node:path');
const { addon, testhooks, noexternal, root, testAddonDir, skipWithoutTestAddons } = require('./support/addons');
const { skipWithoutAddressLimit, runUnderAddressLimit } = require('./support/address_space');
const {
    computeShuffledIndexCases,
    officialMappings,
    identity,
    randomSeed,
} = require('./support/fixtures');
const {
    expectAddonError,
    borrowedViewFailures,
    numberFailures,
} = require('./support/errors');
const messages = require('./support/messages');
const { collectUntil } = require('./support/gc');

const { ComputeShuffledIndex, unshuffleList } = addon;
const seed = randomSeed(31);

function answers(instance, indices) {
    return indices.map((i) => instance.get(i));
}

describe('ComputeShuffledIndex', () => {
    test('matches every vector, whatever the order of the queries', () => {
        assert.ok(computeShuffledIndexCases.length > 40);
        for (const c of computeShuffledIndexCases) {
            const forward = new ComputeShuffledIndex(c.seed, c.indexCount, c.rounds);
            assert.deepEqual(answers(forward, c.indices), c.results, c.name);
            const backward = new ComputeShuffledIndex(c.seed, c.indexCount, c.rounds);
            const reversed = [...c.indices].reverse();
            assert.deepEqual(answers(backward, reversed), [...c.results].reverse(), c.name);
            // asked again, from warm caches
            assert.deepEqual(answers(forward, c.indices), c.results, c.name);
        }
    });

    test('official consensus-spec shuffling vectors', () => {
        for (const v of officialMappings()) {
            const instance = new ComputeShuffledIndex(v.seed, v.count, v.rounds);
            assert.deepEqual(answers(instance, [...identity(v.count)]), v.mapping, v.name);
        }
    });

    test('agrees with unshuffleList, and is a permutation below the index count', () => {
        for (const n of [1, 2, 100, 255, 256, 257, 1000]) {
            for (const rounds of [1, 10, 90]) {
                const s = randomSeed(n + rounds);
                const instance = new ComputeShuffledIndex(s, n, rounds);
                const got = answers(instance, [...identity(n)]);
                assert.deepEqual(got, Array.from(unshuffleList(identity(n), s, rounds)), `n=${n} r=${rounds}`);
                assert.equal(new Set(got).size, n);
                assert.ok(got.every((x) => x < n));
            }
        }
    });

    // Past a number of distinct indices an instance answers from a table of the whole
    // permutation (at 16 for these counts): the answers before and after are the same, for
    // repeated indices and for indices at or above the count too, which a fresh instance answers
    // through its caches.
    test('answers stay the same across the switch to the permutation table', () => {
        for (const n of [40, 3000, 70000]) {
            const s = randomSeed(n);
            const expected = unshuffleList(identity(n), s, 90);
            const instance = new ComputeShuffledIndex(s, n, 90);
            let state = 1;
            const next = () => (state = (state * 48271) % 2147483647);
            for (let k = 0; k < 400; k++) {
                const index = k % 5 === 4 ? n + (next() % 100000) : next() % n;
                const fresh = index >= n ? new ComputeShuffledIndex(s, n, 90).get(index) : expected[index];
                assert.equal(instance.get(index), fresh, `n=${n} query ${k} index ${index}`);
                assert.equal(instance.get(index), fresh, `n=${n} query ${k} index ${index}, again`);
            }
        }
    });

    test('the class shape: one prototype method, no other members', () => {
        assert.equal(typeof ComputeShuffledIndex, 'function');
        assert.equal(ComputeShuffledIndex.name, 'ComputeShuffledIndex');
        assert.deepEqual(Object.getOwnPropertyNames(ComputeShuffledIndex.prototype).sort(), ['constructor', 'get']);
        const get = Object.getOwnPropertyDescriptor(ComputeShuffledIndex.prototype, 'get');
        assert.equal(typeof get.value, 'function');
        assert.equal(get.value.name, 'get');
        assert.deepEqual([get.writable, get.enumerable, get.configurable], [true, true, true]);
        const instance = new ComputeShuffledIndex(seed, 10, 90);
        assert.ok(instance instanceof ComputeShuffledIndex);
        assert.deepEqual(Reflect.ownKeys(instance), []);
        assert.equal(typeof instance.get(3), 'number');
    });

    test('numbers are read as unsigned 32-bit integers', () => {
        const at100 = answers(new ComputeShuffledIndex(seed, 100, 90), [...identity(100)]);
        const same = [
            [2 ** 32 + 100, 90],
            [100.9, 90.5],
            [100, 2 ** 32 + 90],
        ];
        for (const [count, rounds] of same) {
            const instance = new ComputeShuffledIndex(seed, count, rounds);
            assert.deepEqual(answers(instance, [...identity(100)]), at100, `${count}, ${rounds}`);
        }
        // NaN, Infinity and -0 rounds read as 0: every index maps to itself
        for (const rounds of [NaN, Infinity, -0, 2 ** 32]) {
            const instance = new ComputeShuffledIndex(seed, 100, rounds);
            assert.deepEqual(answers(instance, [0, 5, 99, 4000000000]), [0, 5, 99, 4000000000]);
        }
        const instance = new ComputeShuffledIndex(seed, 100, 90);
        assert.equal(instance.get(2 ** 32 + 7), at100[7]);
        assert.equal(instance.get(7.99), at100[7]);
        // -1 reads as 2^32 - 1, an index above the count, which no round flips or only flips below
        const high = instance.get(-1);
        assert.ok(high === 2 ** 32 - 1 || high < 100);
    });

    test('rounds 0 returns every index unchanged, also with an index count of 0', () => {
        const instance = new ComputeShuffledIndex(seed, 0, 0);
        assert.deepEqual(answers(instance, [0, 1, 255, 2 ** 32 - 1]), [0, 1, 255, 2 ** 32 - 1]);
    });

    test('indices at or above the index count return numbers', () => {
        const instance = new ComputeShuffledIndex(seed, 300, 90);
        for (const i of [300, 301, 70000, 2 ** 31, 2 ** 32 - 1]) {
            const r = instance.get(i);
            assert.ok(Number.isInteger(r) && (r === i || r < 300), `get(${i}) = ${r}`);
        }
    });

    test('the seed is copied at construction', () => {
        const s = randomSeed(32);
        const instance = new ComputeShuffledIndex(s, 1000, 90);
        const first = answers(instance, [0, 1, 2, 500, 999]);
        s.fill(0);
        assert.deepEqual(answers(instance, [0, 1, 2, 500, 999]), first);
        assert.deepEqual(answers(new ComputeShuffledIndex(randomSeed(32), 1000, 90), [0, 1, 2, 500, 999]), first);
        // a Buffer and a subarray serve as seeds too
        const wide = new Uint8Array(40);
        wide.set(randomSeed(32), 3);
        assert.deepEqual(answers(new ComputeShuffledIndex(wide.subarray(3, 35), 1000, 90), [0, 1, 2, 500, 999]), first);
        assert.deepEqual(answers(new ComputeShuffledIndex(Buffer.from(randomSeed(32)), 1000, 90), [0, 1, 2, 500, 999]), first);
    });

    test('two instances are independent', () => {
        const a = new ComputeShuffledIndex(seed, 5000, 90);
        const b = new ComputeShuffledIndex(seed, 5000, 90);
        const other = new ComputeShuffledIndex(randomSeed(33), 5000, 90);
        const some = [4999, 0, 1234, 256, 255, 3000];
        const fromB = answers(b, some);
        for (let i = 0; i < 5000; i += 7) {
            a.get(i);
            other.get(i);
        }
        assert.deepEqual(answers(b, some), fromB);
        assert.deepEqual(answers(a, some), fromB);
        assert.notDeepEqual(answers(other, some), fromB);
    });

    test('constructor arguments: conversion failures, in argument order', () => {
        const cases = [
            ...borrowedViewFailures('Uint8', 32).map((c) => ({ ...c, args: [c.value, 10, 90] })),
            ...numberFailures('u32').map((c) => ({ ...c, args: [seed, c.value, 90] })),
            ...numberFailures('u32').map((c) => ({ ...c, args: [seed, 10, c.value] })),
            { label: 'no arguments', args: [], message: messages.typedArrayInfo, code: 'InvalidArg' },
            { label: 'no rounds', args: [seed, 10],
              message: messages.numberConversion('Undefined', 'u32'), code: 'NumberExpected' },
            // the element type is checked before the length, and before later arguments
            { label: 'short Int8Array seed', args: [new Int8Array(31), 'x', 'y'],
              message: messages.elementKind('Uint8', 'Int8'), code: 'InvalidArg' },
            { label: '32 clamped bytes', args: [new Uint8ClampedArray(32), 10, 90],
              message: messages.elementKind('Uint8', 'Uint8Clamped'), code: 'InvalidArg' },
            { label: '16 two-byte elements', args: [new Uint16Array(16), 10, 90],
              message: messages.elementKind('Uint8', 'Uint16'), code: 'InvalidArg' },
            // conversions come before the seed length check
            { label: 'short seed, bad count', args: [new Uint8Array(31), 'x', 90],
              message: messages.numberConversion('String', 'u32'), code: 'NumberExpected' },
        ];
        for (const c of cases) {
            expectAddonError(() => new ComputeShuffledIndex(...c.args), c.message, c.code);
        }
    });

    test('constructor refuses a seed that is not 32 bytes and an index count of 0 with rounds', () => {
        for (const length of [0, 1, 31, 33, 64]) {
            expectAddonError(() => new ComputeShuffledIndex(new Uint8Array(length), 10, 90),
                messages.seedLength, 'GenericFailure');
            // also when rounds 0 would make the seed irrelevant
            expectAddonError(() => new ComputeShuffledIndex(new Uint8Array(length), 10, 0),
                messages.seedLength, 'GenericFailure');
        }
        for (const rounds of [1, 90, 2 ** 32 - 1]) {
            let error = null;
            try {
                new ComputeShuffledIndex(seed, 0, rounds);
            } catch (e) {
                error = e;
            }
            assert.ok(error instanceof Error);
            assert.equal(Object.getPrototypeOf(error), Error.prototype);
            assert.equal(error.code, 'GenericFailure');
            assert.ok(error.message.length > 0);
        }
    });

    test('get: conversion failures leave the instance usable', () => {
        const instance = new ComputeShuffledIndex(seed, 1000, 90);
        const before = answers(instance, [0, 10, 999]);
        const cases = [
            ...numberFailures('u32').map((c) => ({ ...c, args: [c.value] })),
            { label: 'no argument', args: [], message: messages.numberConversion('Undefined', 'u32'), code: 'NumberExpected' },
        ];
        for (const c of cases) {
            expectAddonError(() => instance.get(...c.args), c.message, c.code);
            assert.deepEqual(answers(instance, [0, 10, 999]), before);
        }
        assert.equal(instance.get(10, 'extra'), before[1]);
    });

    test('get on a foreign receiver reports the unwrap failure before the argument', () => {
        const { get } = ComputeShuffledIndex.prototype;
        const message = messages.unwrapComputeShuffledIndex;
        class Lookalike {}
        const receivers = [{}, [], new Lookalike(), Object.create(ComputeShuffledIndex.prototype),
            new Uint8Array(32), () => 0, new Map()];
        if (testhooks) {
            // objects that another addon has wrapped or tagged, and an instance of another build
            receivers.push(new testhooks.ForeignWrapped(7), testhooks.tagAsForeign({}),
                new testhooks.ComputeShuffledIndex(seed, 100, 90));
        }
        // primitives: Node.js hands the method their wrapper objects (globalThis for undefined
        // and null), emnapi the primitives themselves; refused alike
        receivers.push(5, 'str', 5n, true, Symbol('s'), undefined, null);
        for (const receiver of receivers) {
            for (const args of [[1], ['not a number'], []]) {
                expectAddonError(() => get.apply(receiver, args), message, 'InvalidArg');
            }
        }
    });

    test('a call without new is refused before anything is wrapped', () => {
        const message = messages.plainConstructorCall;
        const unwrapMessage = messages.unwrapComputeShuffledIndex;
        const reference = new ComputeShuffledIndex(seed, 100, 90);
        const answer = reference.get(42);
        const receivers = [
            { label: 'no receiver (globalThis)', call: (...args) => ComputeShuffledIndex(...args), receiver: globalThis },
            { label: 'the module object', call: (...args) => addon.ComputeShuffledIndex(...args), receiver: addon },
            { label: 'a plain object', receiver: {} },
            // under the WebAssembly build emnapi takes a receiver that is an instance of the
            // class for a construction: both are refused there as a plain call too
            { label: 'an instance', receiver: reference },
            { label: 'an object of the class\'s prototype', receiver: Object.create(ComputeShuffledIndex.prototype) },
            { label: 'a subclass\'s instance', receiver: Object.create(class extends ComputeShuffledIndex {}.prototype) },
            { label: 'a primitive', receiver: 5 },
        ];
        for (const { label, call, receiver } of receivers) {
            const invoke = call || ((...args) => ComputeShuffledIndex.call(receiver, ...args));
            // refused alike every time, with good arguments, bad ones or none
            for (const args of [[seed, 100, 90], [seed, 100, 90], [new Uint8Array(31), 10, 90], []]) {
                let error = null;
                try {
                    invoke(...args);
                } catch (e) {
                    error = e;
                }
                assert.ok(error instanceof Error, label);
                assert.equal(Object.getPrototypeOf(error), Error.prototype, label);
                assert.equal(error.message, message, label);
                assert.equal(error.code, 'InvalidArg', label);
            }
            if (receiver !== reference && typeof receiver === 'object') {
                expectAddonError(() => ComputeShuffledIndex.prototype.get.call(receiver, 42), unwrapMessage, 'InvalidArg');
            }
        }
        assert.equal(reference.get(42), answer);
    });

    test('subclasses and Reflect.construct with another new target construct fresh instances', () => {
        const expected = new ComputeShuffledIndex(seed, 100, 90).get(42);
        class Derived extends ComputeShuffledIndex {
            constructor(...args) {
                super(...args);
                this.extra = 1;
            }
            twice(i) {
                return [this.get(i), this.get(i)];
            }
        }
        const derived = new Derived(seed, 100, 90);
        assert.ok(derived instanceof ComputeShuffledIndex);
        assert.deepEqual(derived.twice(42), [expected, expected]);
        assert.equal(derived.extra, 1);
        function OtherTarget() {}
        // emnapi infers the new target from the receiver's prototype, so a new target that is no
        // subclass is refused there like a call without new.
        const targets = backend === 'wasm' ? [ComputeShuffledIndex, Derived]
            : [ComputeShuffledIndex, Derived, OtherTarget, class {}];
        for (const target of targets) {
            const object = Reflect.construct(ComputeShuffledIndex, [seed, 100, 90], target);
            assert.equal(Object.getPrototypeOf(object), target.prototype);
            assert.equal(ComputeShuffledIndex.prototype.get.call(object, 42), expected);
        }
        // a subclass's failed construction throws the module's error, not a wrapped receiver
        expectAddonError(() => new Derived(seed, 'x', 90),
            messages.numberConversion('String', 'u32'), 'NumberExpected');
    });
});

describe('ComputeShuffledIndex records', { skip: skipWithoutTestAddons }, () => {
    const Hooked = testhooks && testhooks.ComputeShuffledIndex;

    test('finalizers free the native record of every collected instance', async () => {
        await collectUntil(() => testhooks.liveObjects().shuffledIndexRecords === 0);
        const base = testhooks.liveObjects().shuffledIndexRecords;
        let instances = Array.from({ length: 25 }, (_, i) => new Hooked(randomSeed(i), 1000, 90));
        instances.forEach((x, i) => x.get(i));
        // failed constructions attach nothing
        for (const args of [[new Uint8Array(31), 10, 90], [seed, 0, 90], [seed, 'x', 90]]) {
            assert.throws(() => new Hooked(...args));
        }
        assert.equal(testhooks.liveObjects().shuffledIndexRecords, base + 25);
        instances = null;
        assert.ok(await collectUntil(() => testhooks.liveObjects().shuffledIndexRecords === base),
            `records left: ${JSON.stringify(testhooks.liveObjects())}`);
    });

    // Finalizers run only when the event loop turns, so a loop of large instances gives their
    // memory back only if it lets the loop turn now and then; one turn every ten instances keeps
    // 300 permutations of 4 MiB within 256 MiB of address space.
    test('instances that built their permutation, dropped in a loop that turns every ten, stay within a bounded address space', { skip: skipWithoutAddressLimit }, () => {
        const script = path.join(__dirname, 'support', 'csi_loop.js');
        const builds = [root, path.join(testAddonDir, 'consensus_shuffle_testhooks.node')];
        for (const build of builds) {
            const run = runUnderAddressLimit(script, [build, '300', '10'], 256);
            assert.equal(run.status, 0,
                `${build} under ${run.limitKiB} KiB: exit ${run.status}, signal ${run.signal}\n${run.stderr.slice(-2000)}`);
            assert.match(run.stdout, /^done$/m);
        }
    });

    test('cache growth, the switch to the permutation and release are reported as external memory', async () => {
        const n = 32768;
        const rounds = 90;
        // made before the baseline: array buffers count as external memory too
        const expected = unshuffleList(identity(n), seed, rounds);
        // collections free array buffers on a background thread: the baseline is taken once
        // two collections in a row leave the reported figure where it was
        let base = NaN;
        await collectUntil(() => {
            const now = testhooks.externalMemory();
            const settled = now === base;
            base = now;
            return settled && testhooks.liveObjects().shuffledIndexRecords === 0;
        });
        // the fourth argument of the test addon: the permutation is built at the n-th distinct index
        let instance = new Hooked(seed, n, rounds, n);
        const fresh = testhooks.externalMemory() - base;
        assert.ok(fresh > 0 && fresh < 4096, `fresh instance reported ${fresh} bytes`);
        for (let i = 0; i < n - 1; i++) {
            instance.get(i);
        }
        // at least a 32-byte digest for half of the windows of every round
        const grown = testhooks.externalMemory() - base;
        const floor = rounds * (n / 256 / 2) * 32;
        assert.ok(grown > floor, `filled instance reported ${grown} bytes, expected more than ${floor}`);
        // the last index builds the permutation, 4 bytes an index, and the caches are released
        assert.equal(instance.get(n - 1), expected[n - 1]);
        const switched = testhooks.externalMemory() - base;
        assert.ok(switched >= 4 * n && switched < 4 * n + 4096,
            `after the switch: ${switched} bytes reported, expected about ${4 * n}`);
        assert.equal(instance.get(7), expected[7]);
        instance = null;
        // other tests' garbage may still be freed meanwhile, so only what stays above the
        // baseline counts
        assert.ok(await collectUntil(() => testhooks.liveObjects().shuffledIndexRecords === 0 &&
            testhooks.externalMemory() - base < 1024));
        assert.ok(testhooks.externalMemory() - base < 1024,
            `after release: ${testhooks.externalMemory() - base} bytes still reported`);
        // `expected` is read once more so that its buffer, counted in the baseline, outlives
        // the collections above
        assert.equal(expected.length, n);
    });
});

// Objects that another addon in the process has wrapped or tagged (the test addon's
// ForeignWrapped and tagAsForeign stand in for one), and instances of another build of this
// module, whose record layout may differ: every class refuses them without reading their records.
describe('ComputeShuffledIndex and objects it does not own', { skip: skipWithoutTestAddons }, () => {
    const { ForeignWrapped, tagAsForeign } = testhooks || {};
    const unwrapMessage = messages.unwrapComputeShuffledIndex;
    // Construction is refused before the receiver is looked at: a call with a receiver of its
    // own is a call without `new`.
    const plainCallMessage = messages.plainConstructorCall;
    const readForeign = (object) => ForeignWrapped.prototype.value.call(object);
    const builds = [
        { label: 'addon', Class: addon.ComputeShuffledIndex },
        { label: 'test-hooks addon', Class: testhooks && testhooks.ComputeShuffledIndex },
        { label: 'no-external-buffers addon', Class: noexternal && noexternal.ComputeShuffledIndex },
    ];

    test('a receiver another addon wrapped or tagged: construction fails, get reports the failed unwrap', async () => {
        await collectUntil(() => testhooks.liveObjects().shuffledIndexRecords === 0 &&
            testhooks.foreignRecords() === 0);
        const base = testhooks.liveObjects().shuffledIndexRecords;
        assert.equal(testhooks.foreignRecords(), 0);
        const receivers = [
            {
                label: 'wrapped by another addon',
                make: () => new ForeignWrapped(7),
                // the other addon's record is untouched
                after: (object) => assert.equal(readForeign(object), 7),
            },
            {
                label: 'tagged by another addon',
                make: () => tagAsForeign({}),
                // the refused construction wrapped nothing: the object can still be wrapped
                after: (object) => {
                    assert.equal(ForeignWrapped.call(object, 9), object);
                    assert.equal(readForeign(object), 9);
                },
            },
        ];
        // Made and dropped in a plain function, so that no suspended frame holds a receiver.
        const tryReceivers = () => {
            for (const { label, Class } of builds) {
                for (const receiver of receivers) {
                    const object = receiver.make();
                    assert.doesNotThrow(() => {
                        expectAddonError(() => Class.call(object, seed, 100, 90), plainCallMessage, 'InvalidArg');
                        for (const args of [[5], ['not a number'], []]) {
                            expectAddonError(() => Class.prototype.get.apply(object, args), unwrapMessage,
                                'InvalidArg');
                        }
                        receiver.after(object);
                        // and once more, with the other addon's wrap in place
                        expectAddonError(() => Class.call(object, seed, 100, 90), plainCallMessage, 'InvalidArg');
                        expectAddonError(() => Class.prototype.get.call(object, 5), unwrapMessage, 'InvalidArg');
                    }, `${label}, ${receiver.label}`);
                }
            }
        };
        tryReceivers();
        // Every record made for a failed construction was freed at once, and exactly once: the
        // tagged objects carried our wrap for a moment, and their collection frees nothing of
        // ours (a finalizer left behind would free the record a second time).
        assert.equal(testhooks.liveObjects().shuffledIndexRecords, base);
        // All the receivers end up wrapped by the other addon, whose records count themselves:
        // once they are all freed, every receiver has been collected.
        assert.ok(await collectUntil(() => testhooks.foreignRecords() === 0),
            `foreign records left: ${testhooks.foreignRecords()}`);
        assert.equal(testhooks.liveObjects().shuffledIndexRecords, base);
    });

    // Reflect.construct with a new target of another addon or another build is the one way left
    // for a receiver that does not come from this class: the instance it makes carries our record
    // and our tag whatever its prototype says.
    test('Reflect.construct with another addon\'s or build\'s class as new target: the instance is this build\'s', async () => {
        await collectUntil(() => testhooks.liveObjects().shuffledIndexRecords === 0);
        const base = testhooks.liveObjects().shuffledIndexRecords;
        const expected = new addon.ComputeShuffledIndex(seed, 100, 90).get(42);
        // whether a build's get accepts an instance of the other: the test builds share a layout
        const sharesLayout = (a, b) => a === b || (a !== 'addon' && b !== 'addon');
        const make = () => {
            for (const { label, Class } of builds) {
                const targets = [{ label: 'ForeignWrapped', Target: ForeignWrapped },
                    ...builds.filter((b) => b.Class !== Class).map((b) => ({ label: b.label, Target: b.Class, build: b.label }))];
                for (const { label: targetLabel, Target, build } of targets) {
                    const what = `${label} with new target ${targetLabel}`;
                    const object = Reflect.construct(Class, [seed, 100, 90], Target);
                    assert.equal(Object.getPrototypeOf(object), Target.prototype, what);
                    assert.equal(Class.prototype.get.call(object, 42), expected, what);
                    if (build === undefined) {
                        // the other addon cannot wrap it in its turn
                        expectAddonError(() => ForeignWrapped.call(object, 9), 'ForeignWrapped: napi_wrap failed', 'InvalidArg');
                    } else if (sharesLayout(label, build)) {
                        assert.equal(object.get(42), expected, what);
                    } else {
                        expectAddonError(() => object.get(42), unwrapMessage, 'InvalidArg');
                    }
                    // a construction that fails attaches nothing, whatever the new target
                    expectAddonError(() => Reflect.construct(Class, [new Uint8Array(31), 100, 90], Target),
                        messages.seedLength, 'GenericFailure');
                }
            }
        };
        make();
        // the test-hooks build counts its own records: one per new target it was given (the other
        // two builds and ForeignWrapped), and none for the failed constructions
        assert.equal(testhooks.liveObjects().shuffledIndexRecords, base + builds.length);
        assert.ok(await collectUntil(() => testhooks.liveObjects().shuffledIndexRecords === base),
            `records left: ${JSON.stringify(testhooks.liveObjects())}`);
    });

    test('instances of another build are refused; builds of one version and layout share instances', () => {
        assert.equal(testhooks.packageVersion(), require(`${root}/package.json`).version);
        const shipped = new addon.ComputeShuffledIndex(seed, 100, 90);
        const hooked = new testhooks.ComputeShuffledIndex(seed, 100, 90);
        const expected = shipped.get(42);
        assert.equal(hooked.get(42), expected);
        // The test builds' records count themselves, so their layout differs from the shipped one.
        for (const [Class, other] of [[addon.ComputeShuffledIndex, hooked],
            [testhooks.ComputeShuffledIndex, shipped], [noexternal.ComputeShuffledIndex, shipped]]) {
            expectAddonError(() => Class.prototype.get.call(other, 42), unwrapMessage, 'InvalidArg');
            expectAddonError(() => Class.call(other, seed, 100, 90), plainCallMessage, 'InvalidArg');
        }
        assert.equal(noexternal.ComputeShuffledIndex.prototype.get.call(hooked, 42), expected);
        assert.equal(shipped.get(42), expected);
        assert.equal(hooked.get(42), expected);
    });
});
