'use strict';
// Every export with every argument replaced, one at a time, by each value of one table of
// awkward values. Each call must either return a correct result or throw (or, for the async
// exports, reject) a plain Error whose `code` is a status name, and must leave its typed-array
// inputs as they were.
//
// The expected outcome of each call comes from the conversion rules: a value of the wrong type
// fails its conversion with a known message; a value that converts (a number, a detached or an
// empty typed array of the right kind) must behave exactly as the value it converts to (NaN as 0,
// 2^53 as 0 in 32 bits, a detached array as an empty one), so the call is compared with a call
// given that value; look-alikes (a subclass, a lying length property) must act as the plain array
// they are, a Proxy as the object it is. Every returned value is also checked on its own (a
// shuffle is undone by the other direction, a committee starts with the proposer, and so on).
const assert = require('node:assert/strict');
const { describe, test } = require('./support/runtime').testsFor(__filename);
const { MessageChannel } = require('node:worker_threads');

const { addon, testhooks, skipWithoutTestAddons } = require('./support/addons');
const { proposerCases, identity, randomIndices, randomSeed } = require('./support/fixtures');
const {
    checkErrorShape,
    typedArrayKinds,
    primitiveViewFailure,
    isTypedArray,
    copyOf,
    snapshot,
    assertUnchanged,
} = require('./support/errors');
const messages = require('./support/messages');

const {
    ComputeShuffledIndex,
    shuffleList,
    unshuffleList,
    computeProposerIndex,
    computeProposerIndexElectra,
} = addon;

const statusNames = new Set([
    'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
    'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException',
    'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull',
    'Closing', 'BigintExpected', 'DateExpected', 'ArrayBufferExpected',
    'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
]);

// ---------------------------------------------------------------------------------------------
// Argument slots: how each argument is converted.

const view = (element, referenced) => ({ type: 'view', element, referenced });
const slots = {
    list: view('Uint32', true),
    shuffleSeed: view('Uint8', true),
    seed: view('Uint8', false),
    active: view('Uint32', false),
    increments: view('Uint16', false),
    i32: { type: 'number', target: 'i32' },
    u32: { type: 'number', target: 'u32' },
    i64: { type: 'number', target: 'i64' },
    byteCount: { type: 'byteCount' },
    receiver: { type: 'receiver' },
};

const kindOf = new Map(typedArrayKinds.map(([name, Kind]) => [name, Kind]));

function detachWithStructuredClone(array) {
    structuredClone(array.buffer, { transfer: [array.buffer] });
    assert.equal(array.length, 0);
    return array;
}

function detachWithPostMessage(array) {
    const { port1, port2 } = new MessageChannel();
    port1.postMessage(array.buffer, [array.buffer]);
    port1.close();
    port2.close();
    assert.equal(array.length, 0);
    return array;
}

// A view (Uint8, Uint16 or Uint32) whose resizable buffer has shrunk below it: it reads as empty
// from then on.
function outOfBounds(Kind) {
    const buffer = new ArrayBuffer(256, { maxByteLength: 256 });
    const array = new Kind(buffer, 64, 8).fill(1);
    buffer.resize(32);
    assert.equal(array.length, 0);
    return array;
}

// 32 bytes for a seed, 0 .. 63 otherwise: a valid argument whatever the slot of its kind
// (Uint8, Uint16 or Uint32).
function validContent(Kind) {
    return Array.from({ length: Kind === Uint8Array ? 32 : 64 }, (_, i) => i);
}

// The awkward values for one slot, each made afresh for every call. `huge` is the slot's own
// large request, when it has one.
function valuesFor(slot, huge) {
    const values = [
        ['undefined', () => undefined],
        ['null', () => null],
        ['true', () => true],
        ['0', () => 0],
        ['-1', () => -1],
        ['NaN', () => NaN],
        ['Infinity', () => Infinity],
        ['2**53', () => 2 ** 53],
        ['a string', () => 'ninety'],
        ['a BigInt', () => 90n],
        ['{}', () => ({})],
        ['[]', () => []],
        ['a DataView', () => new DataView(new ArrayBuffer(64))],
    ];
    const right = slot.type === 'view' ? slot.element : null;
    for (const [name, Kind] of typedArrayKinds) {
        if (name !== right) {
            values.push([`${name}Array(32)`, () => new Kind(32)]);
        }
    }
    const Kind = kindOf.get(right ?? 'Uint8');
    values.push(['detached (structuredClone transfer)', () => detachWithStructuredClone(new Kind(64))]);
    values.push(['detached (postMessage transfer)', () => detachWithPostMessage(new Kind(64))]);
    if (typeof ArrayBuffer.prototype.resize === 'function') {
        values.push(['out of bounds of a shrunk resizable buffer', () => outOfBounds(Kind)]);
    }
    if (right !== null) {
        values.push(['empty', () => new Kind(0)]);
    }
    // Objects that look like an array of the right kind (of valid content: a 32-byte seed,
    // indices and increments below 64) to JavaScript, but only some of them are one natively.
    values.push(['a subclass of the right kind', () => {
        const Sub = class extends Kind {};
        return Sub.from(validContent(Kind));
    }]);
    values.push(['the right kind with a lying length property', () => {
        const array = Kind.from(validContent(Kind));
        Object.defineProperty(array, 'length', { value: 3 });
        return array;
    }]);
    values.push(['a Proxy of the right kind', () => new Proxy(Kind.from(validContent(Kind)), {})]);
    if (huge !== undefined) {
        values.push([`huge (${huge})`, () => huge]);
    }
    return values;
}

// ---------------------------------------------------------------------------------------------
// Expected outcome of one value in one slot: an error, or the value it converts to.

function valueTypeName(value) {
    if (value === null) {
        return 'Null';
    }
    const type = typeof value;
    return type === 'bigint' ? 'BigInt' : type[0].toUpperCase() + type.slice(1);
}

// The element type's name from the engine's own record, whatever the constructor or subclass.
const typedArrayTag = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype),
    Symbol.toStringTag).get;

function typedArrayName(value) {
    return typedArrayTag.call(value).replace(/Array$/, '');
}

const toNumber = {
    i32: (v) => v | 0,
    u32: (v) => v >>> 0,
    i64: (v) => (Number.isFinite(v) ? Math.trunc(v) : 0),
};

function expectation(slot, value) {
    switch (slot.type) {
        case 'view': {
            if (isTypedArray(value)) {
                if (typedArrayName(value) !== slot.element) {
                    return { code: 'InvalidArg', message: `Expected ${slot.element}Array, got ${typedArrayName(value)}Array` };
                }
                // a plain array over the same elements: a detached array reads as an empty one,
                // a subclass or a lying length property changes nothing
                const Kind = kindOf.get(slot.element);
                const length = value.byteLength / Kind.BYTES_PER_ELEMENT;
                return { equivalent: length === 0 ? new Kind(0) : new Kind(value.buffer, value.byteOffset, length) };
            }
            const primitive = value === null || (typeof value !== 'object' && typeof value !== 'function');
            return {
                code: 'InvalidArg',
                message: slot.referenced && primitive ? primitiveViewFailure : messages.typedArrayInfo,
            };
        }
        case 'number':
            if (typeof value !== 'number') {
                return { code: 'NumberExpected', message: messages.numberConversion(valueTypeName(value), slot.target) };
            }
            return { equivalent: toNumber[slot.target](value) };
        case 'byteCount': {
            if (typeof value !== 'number') {
                const inner = messages.numberConversion(valueTypeName(value), 'i32');
                return {
                    code: 'NumberExpected',
                    message: messages.byteCountConversion(`NumberExpected, ${inner}`),
                };
            }
            const n = value | 0;
            if (n === 1 || n === 2) {
                return { equivalent: n };
            }
            return { code: 'InvalidArg', message: messages.byteCountVariant(n) };
        }
        case 'receiver': {
            // No value of the table carries a native record. An object fails the tag check; for
            // a primitive the host's status of that check is passed on.
            const object = value !== null && (typeof value === 'object' || typeof value === 'function');
            return {
                code: object ? 'InvalidArg' : null,
                message: messages.unwrapComputeShuffledIndex,
            };
        }
        default:
            throw new Error(`unknown slot type ${slot.type}`);
    }
}

// ---------------------------------------------------------------------------------------------
// Outcomes of calls, and their comparison.

// The module's error shape, with a code that is a Node-API status name.
function checkError(error, where) {
    checkErrorShape(error, where);
    assert.ok(statusNames.has(error.code), `${where}: code ${error.code} is not a status name`);
}

function syncOutcome(call) {
    try {
        return { ok: true, value: call() };
    } catch (error) {
        return { ok: false, error, thrown: true };
    }
}

async function asyncOutcome(call) {
    let promise;
    try {
        promise = call();
    } catch (error) {
        return { ok: false, error, thrown: true };
    }
    assert.ok(promise instanceof Promise, 'an async export returned no promise');
    try {
        return { ok: true, value: await promise };
    } catch (error) {
        return { ok: false, error, thrown: false };
    }
}

// Comparable form of a result: arrays as plain arrays, instances as their answers.
function comparable(value) {
    if (value instanceof Uint32Array) {
        return { uint32: Array.from(value) };
    }
    if (value instanceof ComputeShuffledIndex) {
        return { instance: probeAnswers(value) };
    }
    return value;
}

function assertSameOutcome(got, expected, where) {
    if (!expected.ok) {
        assert.ok(!got.ok, `${where}: returned ${got.value}, expected "${expected.error.message}"`);
        assert.equal(got.error.message, expected.error.message, where);
        assert.equal(got.error.code, expected.error.code, where);
        return;
    }
    assert.ok(got.ok, `${where}: threw "${got.ok ? '' : got.error.message}", expected a result`);
    assert.deepEqual(comparable(got.value), comparable(expected.value), where);
}

// ---------------------------------------------------------------------------------------------
// Checks of returned values on their own.

// get is probed only on instances whose get stays cheap.
const k_probe_round_limit = 2 ** 17;

function probeIndices(count) {
    const n = count >>> 0;
    return [...new Set([0, 1, 2, 255, 256, n - 1, n, 2 ** 32 - 1].map((i) => i >>> 0))];
}

// The answers that each instance built by the table gave to its probe indices.
const probesOf = new WeakMap();

function probeAnswers(instance) {
    return probesOf.get(instance) ?? null;
}

function probeInstance(instance, count, rounds, seed) {
    const n = count >>> 0;
    const r = rounds >>> 0;
    if (r > k_probe_round_limit) {
        return null;  // a valid instance whose get would run for hours
    }
    const answers = probeIndices(n).map((i) => [i, instance.get(i)]);
    for (const [i, got] of answers) {
        assert.ok(Number.isInteger(got) && got >= 0 && got < 2 ** 32, `get(${i}) = ${got}`);
        if (r === 0) {
            assert.equal(got, i, `rounds 0: get(${i})`);
        } else if (i < n) {
            assert.ok(got < n, `get(${i}) = ${got} is not below ${n}`);
        } else {
            assert.ok(got === i || got < n, `get(${i}) = ${got}`);
        }
    }
    if (r >= 1 && r <= 255 && n >= 2 && n <= 4096) {
        // the whole permutation, against the whole-list shuffle
        const expected = unshuffleList(identity(n), seed, r);
        for (let i = 0; i < n; i++) {
            assert.equal(instance.get(i), expected[i], `get(${i}) against unshuffleList`);
        }
    }
    return answers;
}

function checkShuffleResult(result, [list, seed, rounds], forwards) {
    assert.ok(result instanceof Uint32Array);
    assert.notEqual(result.buffer, list.buffer);
    assert.equal(result.length, list.length);
    const r = rounds | 0;
    if (r === 0 || list.length < 2) {
        assert.deepEqual(result, list);
    } else {
        const undo = forwards ? unshuffleList : shuffleList;
        assert.deepEqual(undo(result, seed, r), list, 'the other direction does not undo the result');
    }
}

function checkProposer(result, args) {
    const active = args[1];
    assert.ok(Number.isInteger(result) && result >= 0 && result < 2 ** 32, `proposer ${result}`);
    assert.ok(active.includes(result), `proposer ${result} is not an active index`);
}

function checkCommittee(result, args, size, proposer) {
    const active = args[1];
    assert.ok(result instanceof Uint32Array);
    assert.equal(result.length, size >>> 0);
    assert.equal(result.buffer.byteLength, result.length * 4);
    const members = new Set(active);
    assert.ok(result.every((x) => members.has(x)), 'a member is not an active index');
    if (result.length > 0) {
        // the committee's walk draws the proposer's sequence and goes on longer
        assert.equal(result[0], proposer(), 'the first member is not the proposer');
    }
}

// ---------------------------------------------------------------------------------------------
// The exports, their argument slots and valid arguments.

const sample = proposerCases.find((c) => c.name === 'phase0_minimal');
const shuffleBaseline = () => [randomIndices(300, 41), randomSeed(42), 90];
const selectionSeed = () => sample.seeds[3].slice();
const selectionActive = () => sample.activeIndices.slice();
const selectionIncrements = () => sample.increments.slice();
const balances = [sample.maxEffectiveBalance, sample.effectiveBalanceIncrement];

// Selections whose work would not end in a test: a committee of more than 2^20 members, or more
// than 2^16 rounds (per-index shuffling then runs every round for every position). Committees
// above 2^26 members are refused before any work, so they are bounded again.
const k_committee_limit = 2 ** 20;
const k_max_committee = 2 ** 26;
const k_selection_round_limit = 2 ** 16;
const committeeBounded = (size) => (size >>> 0) <= k_committee_limit || (size >>> 0) > k_max_committee;
const roundsBounded = (rounds) => (rounds >>> 0) <= k_selection_round_limit;

const csiSeed = randomSeed(43);
const getReceiver = new ComputeShuffledIndex(csiSeed, 1000, 90);
const getTable = unshuffleList(identity(1000), csiSeed, 90);

const exportsUnderTest = [
    ...[['shuffleList', true], ['unshuffleList', false]].flatMap(([name, forwards]) => {
        const asyncName = `async${name[0].toUpperCase()}${name.slice(1)}`;
        const params = [
            { name: 'activeIndices', slot: slots.list },
            { name: 'seed', slot: slots.shuffleSeed },
            { name: 'rounds', slot: slots.i32, huge: 2 ** 31 - 1 },
        ];
        const check = (result, args) => checkShuffleResult(result, args, forwards);
        return [
            { name, params, baseline: shuffleBaseline, call: (args) => addon[name](...args), check },
            { name: asyncName, params, baseline: shuffleBaseline, call: (args) => addon[asyncName](...args),
              check, async: true, syncTwin: (args) => addon[name](...args) },
        ];
    }),
    {
        name: 'computeProposerIndexElectra',
        params: [
            { name: 'seed', slot: slots.seed },
            { name: 'activeIndices', slot: slots.active },
            { name: 'effectiveBalanceIncrements', slot: slots.increments },
            { name: 'maxEffectiveBalance', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'effectiveBalanceIncrement', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'rounds', slot: slots.u32, huge: k_selection_round_limit, bounded: roundsBounded },
        ],
        baseline: () => [selectionSeed(), selectionActive(), selectionIncrements(), ...balances, 10],
        call: (args) => computeProposerIndexElectra(...args),
        check: checkProposer,
    },
    {
        name: 'computeProposerIndex',
        params: [
            { name: 'seed', slot: slots.seed },
            { name: 'activeIndices', slot: slots.active },
            { name: 'effectiveBalanceIncrements', slot: slots.increments },
            { name: 'byteCount', slot: slots.byteCount },
            { name: 'maxEffectiveBalance', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'effectiveBalanceIncrement', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'rounds', slot: slots.u32, huge: k_selection_round_limit, bounded: roundsBounded },
        ],
        baseline: () => [selectionSeed(), selectionActive(), selectionIncrements(), 1, ...balances, 10],
        call: (args) => computeProposerIndex(...args),
        check: checkProposer,
    },
    {
        name: 'computeSyncCommitteeIndicesElectra',
        params: [
            { name: 'seed', slot: slots.seed },
            { name: 'activeIndices', slot: slots.active },
            { name: 'effectiveBalanceIncrements', slot: slots.increments },
            { name: 'syncCommitteeSize', slot: slots.u32, huge: k_committee_limit, bounded: committeeBounded },
            { name: 'maxEffectiveBalance', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'effectiveBalanceIncrement', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'rounds', slot: slots.u32, huge: k_selection_round_limit, bounded: roundsBounded },
        ],
        baseline: () => [selectionSeed(), selectionActive(), selectionIncrements(), 16, ...balances, 10],
        call: (args) => addon.computeSyncCommitteeIndicesElectra(...args),
        check: (result, args) => checkCommittee(result, args, args[3], () => computeProposerIndexElectra(
            args[0], args[1], args[2], args[4], args[5], args[6])),
    },
    {
        name: 'computeSyncCommitteeIndices',
        params: [
            { name: 'seed', slot: slots.seed },
            { name: 'activeIndices', slot: slots.active },
            { name: 'effectiveBalanceIncrements', slot: slots.increments },
            { name: 'byteCount', slot: slots.byteCount },
            { name: 'syncCommitteeSize', slot: slots.u32, huge: k_committee_limit, bounded: committeeBounded },
            { name: 'maxEffectiveBalance', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'effectiveBalanceIncrement', slot: slots.i64, huge: Number.MAX_SAFE_INTEGER },
            { name: 'rounds', slot: slots.u32, huge: k_selection_round_limit, bounded: roundsBounded },
        ],
        baseline: () => [selectionSeed(), selectionActive(), selectionIncrements(), 2, 16, ...balances, 10],
        call: (args) => addon.computeSyncCommitteeIndices(...args),
        check: (result, args) => checkCommittee(result, args, args[4], () => computeProposerIndex(
            args[0], args[1], args[2], args[3], args[5], args[6], args[7])),
    },
    {
        name: 'new ComputeShuffledIndex',
        params: [
            { name: 'seed', slot: slots.seed },
            { name: 'indexCount', slot: slots.u32, huge: 2 ** 32 - 1 },
            // Instances are built with any round count; get is probed up to 2^17 rounds. 2^16 +
            // 300 rounds reach past the depth of the caches (2^16 rounds).
            { name: 'rounds', slot: slots.u32, huge: 2 ** 16 + 300 },
        ],
        baseline: () => [randomSeed(44), 300, 90],
        call: (args) => {
            const instance = new ComputeShuffledIndex(...args);
            const seed = copyOf(args[0]);
            probesOf.set(instance, probeInstance(instance, args[1], args[2], seed));
            return instance;
        },
        check: (result) => {
            assert.ok(result instanceof ComputeShuffledIndex);
            assert.deepEqual(Reflect.ownKeys(result), []);
        },
    },
    {
        name: 'ComputeShuffledIndex.prototype.get',
        params: [
            { name: 'this', slot: slots.receiver },
            { name: 'index', slot: slots.u32, huge: 2 ** 32 - 1 },
        ],
        baseline: () => [getReceiver, 17],
        call: ([receiver, index]) => ComputeShuffledIndex.prototype.get.call(receiver, index),
        check: (result, [receiver, index]) => {
            assert.ok(Number.isInteger(result) && result >= 0 && result < 2 ** 32);
            const i = index >>> 0;
            if (i < 1000) {
                assert.equal(result, getTable[i], `get(${i}) against unshuffleList`);
            } else {
                assert.ok(result === i || result < 1000, `get(${i}) = ${result}`);
            }
            assert.equal(receiver, getReceiver);
        },
    },
];

// ---------------------------------------------------------------------------------------------

async function run(entry, args) {
    return entry.async ? asyncOutcome(() => entry.call(args)) : syncOutcome(() => entry.call(args));
}

async function tryCombination(entry, position, label, makeValue) {
    const param = entry.params[position];
    const where = `${entry.name}(${param.name} = ${label})`;
    const args = entry.baseline();
    args[position] = makeValue();
    const expected = expectation(param.slot, args[position]);
    const canonical = 'equivalent' in expected ? expected.equivalent : null;
    if (canonical !== null && param.bounded && !param.bounded(canonical)) {
        return { skipped: `${where}: reads as ${canonical}, work without end in a test` };
    }

    const before = snapshot(args);
    const got = await run(entry, args);
    assertUnchanged(args, before, where);

    if (!got.ok) {
        checkError(got.error, where);
    }
    if ('equivalent' in expected) {
        // The value must act exactly as the value it converts to.
        const equivalentArgs = entry.baseline();
        equivalentArgs[position] = canonical;
        assertSameOutcome(got, await run(entry, equivalentArgs), where);
        if (got.ok) {
            entry.check(got.value, equivalentArgs);
        }
    } else {
        assert.ok(!got.ok, `${where}: returned ${got.value}, expected "${expected.message}"`);
        assert.equal(got.error.message, expected.message, where);
        if (expected.code !== null) {
            assert.equal(got.error.code, expected.code, where);
        }
    }
    if (entry.async && !got.ok) {
        // Conversion failures throw at the call; failures of the shuffle reject the promise.
        assert.equal(got.thrown, got.error.code !== 'GenericFailure', `${where}: thrown or rejected`);
    }
    if (entry.syncTwin) {
        assertSameOutcome(got, syncOutcome(() => entry.syncTwin(args)), `${where} against the sync export`);
    }
    return { tried: true };
}

describe('bad input, every export and argument', () => {
    const totals = { tried: 0, skipped: [] };

    for (const entry of exportsUnderTest) {
        test(`${entry.name}: each argument replaced by each awkward value`, async () => {
            // the valid arguments themselves give a result
            const baseline = await run(entry, entry.baseline());
            assert.ok(baseline.ok, `${entry.name}: baseline threw ${baseline.ok || baseline.error.message}`);
            entry.check(baseline.value, entry.baseline());

            let tried = 0;
            for (const [position, param] of entry.params.entries()) {
                for (const [label, makeValue] of valuesFor(param.slot, param.huge)) {
                    const r = await tryCombination(entry, position, label, makeValue);
                    if (r.skipped) {
                        totals.skipped.push(r.skipped);
                    } else {
                        tried++;
                    }
                }
            }
            assert.ok(tried >= 20 * entry.params.length, `${entry.name}: only ${tried} combinations`);
            totals.tried += tried;
        });
    }

    // Committees larger than 2^26 members are refused before their storage is reserved, also
    // where the reservation would succeed (under overcommit, filling it ended the process). The
    // first round of calls gives no validator an increment, so that a walk that started anyway
    // would stop at its first draw with another reason. Only once those are refused come the
    // calls as a user made them, in which every draw is accepted and would fill the storage:
    // 32 ETH validators at a maximum of 32 ETH, and the size and maximum swapped (32e9 members
    // reads as 1 935 228 928; a maximum of 512 gwei is 0 increments).
    test('a committee above 2^26 members is refused before anything is reserved', () => {
        const seed = selectionSeed();
        const calls = [
            ['computeSyncCommitteeIndicesElectra', (a) =>
                addon.computeSyncCommitteeIndicesElectra(seed, a.active, a.increments, a.size, a.max, 1e9, 90)],
            ['computeSyncCommitteeIndices', (a) =>
                addon.computeSyncCommitteeIndices(seed, a.active, a.increments, 1, a.size, a.max, 1e9, 90)],
        ];
        const sizes = [
            { size: 2 ** 26 + 1, members: 67108865, max: 32e9 },
            { size: 2 ** 32 - 1, members: 4294967295, max: 32e9 },
            { size: -1, members: 4294967295, max: 32e9 },
            { size: 32e9, members: 1935228928, max: 512 },
        ];
        const validators = [
            { label: 'no increments', active: Uint32Array.of(0), increments: new Uint16Array(0) },
            { label: 'every draw accepted', active: Uint32Array.of(0), increments: Uint16Array.of(32) },
        ];
        for (const v of validators) {
            for (const [name, call] of calls) {
                for (const { size, members, max } of sizes) {
                    const where = `${name}, size ${size}, ${v.label}`;
                    const got = syncOutcome(() => call({ ...v, size, max }));
                    assert.ok(!got.ok, `${where}: returned`);
                    checkError(got.error, where);
                    assert.equal(got.error.message, messages.selectedStorage(members), where);
                    assert.equal(got.error.code, 'GenericFailure', where);
                    totals.tried++;
                }
            }
        }
    });

    // rounds -1 reads as 2^32 - 1. Its first get would take hours, and used to grow the caches
    // by about 80 bytes per round until the process ended on exhausted memory; the caches now
    // stop at a fixed depth of rounds. Shown with 2^20 rounds, whose caches used to report 76 MiB
    // after one get (4.8 MiB now), through the test-hooks build's external memory total.
    test('a huge round count: the caches stop growing at their depth', { skip: skipWithoutTestAddons }, () => {
        const Hooked = testhooks.ComputeShuffledIndex;
        const rounds = 2 ** 20;
        const base = testhooks.externalMemory();
        const deep = new Hooked(csiSeed, 1000, rounds);
        const first = deep.get(999);
        const weight = testhooks.externalMemory() - base;
        assert.ok(weight < 8 * 2 ** 20, `one get of ${rounds} rounds: ${weight} bytes reported`);
        assert.equal(deep.get(999), first);
        assert.ok(first < 1000);
        totals.tried++;
    });

    test('totals', (t) => {
        assert.ok(totals.tried > 0);
        t.diagnostic(`bad-input combinations tried: ${totals.tried}`);
        t.diagnostic(`not run (valid, but unbounded work): ${totals.skipped.length}`);
        for (const s of totals.skipped) {
            t.diagnostic(`  ${s}`);
        }
    });
});
