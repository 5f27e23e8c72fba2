'use strict';
// Calls of every export on two backends with the same arguments, and the comparison of what
// each call did: returned or threw (synchronously, or through its promise), the error's class,
// message, `code` and own keys, the result's kind, buffer and values, and the inputs afterwards.
// test/js/differential.test.js runs a table of argument shapes through it, one argument at a
// time; scripts/fuzz-differential.js draws whole argument lists at random from the same shapes.
//
// Every argument is a shape: a label and a function that makes a fresh value, since a call may
// consume what it is given (a detached buffer, a resized one) and each backend gets its own.
// Sizes stay small and every round count that a shape can produce reduces to a small one, so a
// call takes milliseconds on either backend (rounds are read as unsigned 32-bit integers by the
// selectors and the class: -1 would be 2^32 rounds).
const { pseudoRandom } = require('./values');

const hasResizable = typeof ArrayBuffer.prototype.resize === 'function';
const hasGrowableShared = typeof SharedArrayBuffer.prototype.grow === 'function';

// Deterministic contents: element i of a list labelled by `salt`.
function fill(view, salt, modulo) {
    const next = pseudoRandom(salt * 7919 + view.length);
    for (let i = 0; i < view.length; i++) {
        const x = next();
        view[i] = typeof view[0] === 'bigint' ? BigInt(x % modulo) : x % modulo;
    }
    return view;
}

// Views of LENGTH elements of KIND over each kind of buffer, filled by FILLER, labelled by NAME.
function bufferShapes(name, Kind, length, filler) {
    const bytes = length * Kind.BYTES_PER_ELEMENT;
    const shapes = [
        { label: `${name}: detached`, make: () => detach(filler(new Kind(length))) },
        { label: `${name}: SharedArrayBuffer`, make: () => filler(new Kind(new SharedArrayBuffer(bytes))) },
        { label: `${name}: at an offset`, make: () => filler(new Kind(length + 3)).subarray(3) },
    ];
    if (hasResizable) {
        shapes.push(
            { label: `${name}: length-tracking over a resizable buffer`,
              make: () => filler(new Kind(new ArrayBuffer(bytes, { maxByteLength: 2 * bytes + 8 }))) },
            { label: `${name}: fixed length over a resizable buffer`,
              make: () => filler(new Kind(new ArrayBuffer(bytes + 8, { maxByteLength: 4 * bytes + 8 }), 0, length)) },
            { label: `${name}: out of bounds after a shrink`, make: () => {
                const buffer = new ArrayBuffer(bytes + 8, { maxByteLength: 4 * bytes + 8 });
                const view = filler(new Kind(buffer, 8, length));
                buffer.resize(4);
                return view;
            } },
        );
    }
    if (hasGrowableShared) {
        shapes.push({ label: `${name}: growable SharedArrayBuffer`,
                      make: () => filler(new Kind(new SharedArrayBuffer(bytes, { maxByteLength: 2 * bytes + 8 }))) });
    }
    return shapes;
}

function detach(view) {
    structuredClone(view.buffer, { transfer: [view.buffer] });
    return view;
}

// Values that are no typed array, and typed arrays of every kind but EXPECTED.
function notViews() {
    return [
        { label: 'undefined', make: () => undefined },
        { label: 'null', make: () => null },
        { label: 'number', make: () => 5 },
        { label: 'string', make: () => 'abc' },
        { label: 'BigInt', make: () => 5n },
        { label: 'boolean', make: () => true },
        { label: 'symbol', make: () => Symbol('s') },
        { label: 'plain array', make: () => [1, 2, 3] },
        { label: 'plain object', make: () => ({ length: 32 }) },
        { label: 'ArrayBuffer', make: () => new ArrayBuffer(32) },
        { label: 'DataView', make: () => new DataView(new ArrayBuffer(32)) },
        { label: 'function', make: () => () => 0 },
    ];
}

const viewKinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array,
    Uint32Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array];

function otherKinds(Expected, length) {
    return viewKinds.filter((Kind) => Kind !== Expected)
        .map((Kind) => ({ label: `${Kind.name}(${length})`, make: () => fill(new Kind(length), 3, 64) }));
}

// Numbers and non-numbers for an integer argument; `valid` are the values of its usual range,
// `wrapping` large or odd numbers that the conversion reduces to safe values.
function numberShapes(valid, wrapping) {
    const numbers = [...valid, ...wrapping].map((value) => ({
        label: Object.is(value, -0) ? '-0' : String(value), make: () => value,
    }));
    return [
        ...numbers,
        { label: 'NaN', make: () => NaN },
        { label: 'Infinity', make: () => Infinity },
        { label: '-Infinity', make: () => -Infinity },
        { label: 'numeric string', make: () => '2' },
        { label: 'BigInt 2n', make: () => 2n },
        { label: 'undefined', make: () => undefined },
        { label: 'null', make: () => null },
        { label: 'boolean', make: () => true },
        { label: 'object with valueOf', make: () => ({ valueOf: () => 2 }) },
        { label: 'Number object', make: () => Object(2) },
        { label: 'symbol', make: () => Symbol('n') },
    ];
}

const seedShape = (salt) => ({ label: `seed ${salt}`, make: () => fill(new Uint8Array(32), salt, 256) });
const listShape = (length, salt, modulo = 2 ** 32) => ({
    label: `Uint32Array(${length}) #${salt}`, make: () => fill(new Uint32Array(length), salt, modulo),
});

// Each role: the shapes an argument of that role takes; the first `valid` of them are values the
// export accepts, from which the other arguments of a table case are taken.
const roles = {
    seed: {
        valid: 3,
        shapes: [
            seedShape(1), seedShape(2),
            { label: 'Buffer(32)', make: () => fill(Buffer.alloc(32), 4, 256) },
            { label: 'Uint8Array(31)', make: () => fill(new Uint8Array(31), 1, 256) },
            { label: 'Uint8Array(33)', make: () => fill(new Uint8Array(33), 1, 256) },
            { label: 'Uint8Array(0)', make: () => new Uint8Array(0) },
            { label: 'Uint8Array(64)', make: () => fill(new Uint8Array(64), 1, 256) },
            ...bufferShapes('Uint8Array(32)', Uint8Array, 32, (v) => fill(v, 1, 256)),
            ...otherKinds(Uint8Array, 32),
            ...notViews(),
        ],
    },
    // Lists for the whole-list shuffles: any values.
    list: {
        valid: 5,
        shapes: [
            listShape(17, 1), listShape(0, 1), listShape(1, 2), listShape(2, 3), listShape(100, 4),
            ...bufferShapes('Uint32Array(9)', Uint32Array, 9, (v) => fill(v, 5, 2 ** 32)),
            ...otherKinds(Uint32Array, 9),
            ...notViews(),
        ],
    },
    // Candidates for the selectors: validator indices below the balance list's 64 entries, and
    // lists that reach past it.
    candidates: {
        valid: 3,
        shapes: [
            listShape(12, 1, 64), listShape(1, 2, 64), listShape(40, 3, 64),
            { label: 'empty Uint32Array', make: () => new Uint32Array(0) },
            { label: 'an index past the balances', make: () => Uint32Array.of(3, 1_000_000, 5) },
            { label: 'index 2^32 - 1', make: () => Uint32Array.of(4294967295) },
            ...bufferShapes('Uint32Array(7)', Uint32Array, 7, (v) => fill(v, 6, 64)),
            ...otherKinds(Uint32Array, 7),
            ...notViews(),
        ],
    },
    // Balance increments, indexed by validator index (64 entries).
    balances: {
        valid: 2,
        shapes: [
            { label: 'Uint16Array(64) of 1 to 2048', make: () => fill(new Uint16Array(64), 7, 2048).map((x) => x + 1) },
            { label: 'Uint16Array(64) of 32', make: () => new Uint16Array(64).fill(32) },
            { label: 'Uint16Array(64) up to 65535', make: () => fill(new Uint16Array(64), 8, 65536) },
            { label: 'Uint16Array(64) of zeros', make: () => new Uint16Array(64) },
            { label: 'Uint16Array(2)', make: () => Uint16Array.of(5, 9) },
            { label: 'empty Uint16Array', make: () => new Uint16Array(0) },
            ...bufferShapes('Uint16Array(64)', Uint16Array, 64, (v) => fill(v, 9, 2049)),
            ...otherKinds(Uint16Array, 64),
            ...notViews(),
        ],
    },
    // shuffleList's rounds, a signed 32-bit integer checked to be 0 to 255.
    roundsI32: {
        valid: 3,
        shapes: numberShapes([10, 0, 90, 1, 255], [256, -1, -0, 2.7, 2 ** 31, -(2 ** 31), 2 ** 32 + 10, 2 ** 53, 1e300, -1e300]),
    },
    // The selectors' and the class's rounds, unsigned 32-bit and unchecked: every shape wraps to
    // a count at most 300.
    roundsU32: {
        valid: 3,
        shapes: numberShapes([10, 0, 90, 1, 256, 300], [-0, 2.7, 2 ** 32 + 10, -(2 ** 32) + 6, 2 ** 53, 1e300, -1e300,
            Number.MAX_VALUE, Number.MIN_VALUE]),
    },
    byteCount: {
        valid: 2,
        shapes: numberShapes([2, 1], [0, 3, -1, 1.5, 2.9, 257, 2 ** 32 + 1, -(2 ** 32) + 2, 1e300]),
    },
    committeeSize: {
        valid: 3,
        shapes: numberShapes([4, 0, 1, 3], [2 ** 26 + 1, -1, 2 ** 32 + 2, 2.5, 1e300]),
    },
    maxBalance: {
        valid: 2,
        shapes: numberShapes([2048e9, 32e9, 0, 1, -1, 1e9 - 1, 2 ** 53 + 2],
                             [2 ** 63, -(2 ** 63), 1e300, -1e300, 0.5, -0]),
    },
    increment: {
        valid: 2,
        shapes: numberShapes([1e9, 1e9 + 7, 1, -1, 0, 2 ** 40], [2 ** 63, -(2 ** 63), 1e300, 0.5, -0]),
    },
    indexCount: {
        valid: 3,
        shapes: numberShapes([100, 1, 2, 0, 1000, 2 ** 31 + 5, 4294967295],
                             [-1, 2.5, 2 ** 32 + 7, 1e300]),
    },
    index: {
        valid: 3,
        shapes: numberShapes([0, 42, 99, 100, 4294967295], [-1, 2.5, 2 ** 32 + 7, 1e300]),
    },
};

// The exports that take arguments, with the role of each parameter.
const signatures = {
    shuffleList: ['list', 'seed', 'roundsI32'],
    unshuffleList: ['list', 'seed', 'roundsI32'],
    asyncShuffleList: ['list', 'seed', 'roundsI32'],
    asyncUnshuffleList: ['list', 'seed', 'roundsI32'],
    computeProposerIndexElectra: ['seed', 'candidates', 'balances', 'maxBalance', 'increment', 'roundsU32'],
    computeProposerIndex: ['seed', 'candidates', 'balances', 'byteCount', 'maxBalance', 'increment', 'roundsU32'],
    computeSyncCommitteeIndicesElectra: ['seed', 'candidates', 'balances', 'committeeSize', 'maxBalance', 'increment', 'roundsU32'],
    computeSyncCommitteeIndices: ['seed', 'candidates', 'balances', 'byteCount', 'committeeSize', 'maxBalance', 'increment', 'roundsU32'],
    // new ComputeShuffledIndex(seed, indexCount, rounds), then get with each of `indexProbes`
    'new ComputeShuffledIndex': ['seed', 'indexCount', 'roundsU32'],
};

// What get is asked on every instance a case constructs.
const indexProbes = roles.index.shapes;

// Receivers of a call of the class without new, and of get. `instance` and `other instance`
// are made by the backend under test (the latter by the other backend's class).
const receivers = [
    { label: 'undefined', make: () => undefined },
    { label: 'null', make: () => null },
    { label: 'number 5', make: () => 5 },
    { label: 'string', make: () => 'str' },
    { label: 'symbol', make: () => Symbol('r') },
    { label: 'BigInt', make: () => 5n },
    { label: 'globalThis', make: () => globalThis },
    { label: 'the module object', make: (ctx) => ctx.addon },
    { label: 'plain object', make: () => ({}) },
    { label: 'array', make: () => [] },
    { label: 'function', make: () => () => 0 },
    { label: 'Uint8Array(32)', make: () => new Uint8Array(32) },
    { label: 'object of the class\'s prototype', make: (ctx) => Object.create(ctx.addon.ComputeShuffledIndex.prototype) },
    { label: 'object of a subclass\'s prototype', make: (ctx) => Object.create(class extends ctx.addon.ComputeShuffledIndex {}.prototype) },
    { label: 'instance', make: (ctx) => new ctx.addon.ComputeShuffledIndex(fill(new Uint8Array(32), 1, 256), 100, 10) },
    { label: 'subclass instance', make: (ctx) => new (class extends ctx.addon.ComputeShuffledIndex {})(fill(new Uint8Array(32), 1, 256), 100, 10) },
    { label: 'the other backend\'s instance', make: (ctx) => new ctx.other.ComputeShuffledIndex(fill(new Uint8Array(32), 1, 256), 100, 10) },
];

// --- outcomes

function describeValue(value) {
    if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
        const { buffer } = value;
        return {
            kind: Object.getPrototypeOf(value).constructor.name,
            length: value.length,
            byteOffset: value.byteOffset,
            buffer: Object.getPrototypeOf(buffer).constructor.name,
            bufferBytes: buffer.byteLength,
            resizable: Boolean(buffer.resizable || buffer.growable),
            values: Array.from(value, String),
        };
    }
    if (typeof value === 'number') {
        return { kind: 'number', value: Object.is(value, -0) ? '-0' : String(value) };
    }
    if (value !== null && typeof value === 'object') {
        return { kind: 'object', constructor: value.constructor && value.constructor.name, keys: Object.keys(value) };
    }
    return { kind: typeof value, value: String(value) };
}

function describeError(error) {
    if (!(error instanceof Error)) {
        return { threw: 'non-error', value: String(error) };
    }
    return {
        threw: Object.getPrototypeOf(error).constructor.name,
        message: error.message,
        code: error.code,
        keys: Object.keys(error).sort(),
    };
}

// The inputs after the call: a typed array's values (or that it is detached or out of bounds).
function describeInputs(args) {
    return args.map((arg) => {
        if (!ArrayBuffer.isView(arg) || arg instanceof DataView) {
            return null;
        }
        try {
            return Array.from(arg, String).join(',');
        } catch (error) {
            return `unreadable: ${error.message}`; // detached, or out of bounds
        }
    });
}

// The outcome of THUNK (which may return a promise): what it returned or threw, in plain data.
async function outcomeOf(thunk) {
    let value;
    try {
        value = thunk();
    } catch (error) {
        return { sync: describeError(error) };
    }
    if (!(value instanceof Promise)) {
        return { sync: 'returned', value: describeValue(value) };
    }
    try {
        return { promise: 'fulfilled', value: describeValue(await value) };
    } catch (error) {
        return { promise: 'rejected', error: describeError(error) };
    }
}

// --- calls

// One call: EXPORT_NAME with the arguments made from SHAPES (one shape per argument, in order),
// on CTX.addon. A constructed instance is asked get with every index probe.
async function runCall(ctx, exportName, shapes) {
    const args = shapes.map((shape) => shape.make(ctx));
    if (exportName === 'new ComputeShuffledIndex') {
        const Class = ctx.addon.ComputeShuffledIndex;
        let instance = null;
        const construction = await outcomeOf(() => {
            instance = new Class(...args);
            return Number(instance instanceof Class) + 2 * Number(instance.constructor === Class);
        });
        const answers = [];
        if (instance) {
            for (const probe of indexProbes) {
                answers.push(await outcomeOf(() => instance.get(probe.make(ctx))));
            }
        }
        return { construction, answers, inputs: describeInputs(args) };
    }
    const fn = ctx.addon[exportName];
    const call = await outcomeOf(() => fn(...args));
    return { call, inputs: describeInputs(args) };
}

// Calls of the class without new, and get, on each receiver.
async function runReceiverCall(ctx, kind, receiver, argShapes) {
    const Class = ctx.addon.ComputeShuffledIndex;
    const self = receiver.make(ctx);
    const args = argShapes.map((shape) => shape.make(ctx));
    if (kind === 'call without new') {
        return outcomeOf(() => Class.call(self, ...args));
    }
    return outcomeOf(() => Class.prototype.get.call(self, ...args));
}

// --- the exports as values

function describeExports(addon) {
    return Object.keys(addon).map((key) => {
        const value = addon[key];
        const descriptor = Object.getOwnPropertyDescriptor(addon, key);
        const entry = { key, type: typeof value, writable: descriptor.writable, enumerable: descriptor.enumerable };
        if (typeof value === 'function') {
            entry.name = value.name;
            entry.length = value.length;
            entry.prototype = value.prototype ? Reflect.ownKeys(value.prototype).map(String).sort() : null;
        } else if (typeof value === 'object') {
            entry.value = JSON.stringify(value);
            entry.frozen = Object.isFrozen(value);
        } else {
            entry.value = value;
        }
        return entry;
    });
}

// --- the table

// Every table case: each export with its valid arguments, then with one argument replaced by
// each shape of its role; with extra arguments; with the trailing arguments missing.
function tableCases() {
    const cases = [];
    for (const [exportName, params] of Object.entries(signatures)) {
        const valid = params.map((role) => roles[role].shapes[0]);
        cases.push({ exportName, shapes: valid });
        params.forEach((role, position) => {
            for (const shape of roles[role].shapes.slice(1)) {
                cases.push({ exportName, shapes: valid.map((s, i) => (i === position ? shape : s)) });
            }
        });
        const extras = [{ label: 'extra 7', make: () => 7 }, { label: 'extra object', make: () => ({}) },
            { label: 'extra seed', make: () => new Uint8Array(31) }];
        cases.push({ exportName, shapes: [...valid, ...extras] });
        for (let count = 0; count < params.length; count++) {
            cases.push({ exportName, shapes: valid.slice(0, count) });
        }
    }
    return cases;
}

function receiverCases() {
    const seed = roles.seed.shapes[0];
    const constructorArgs = [[seed, { label: '100', make: () => 100 }, { label: '10', make: () => 10 }],
        [roles.seed.shapes[3], { label: '100', make: () => 100 }, { label: '10', make: () => 10 }], []];
    const getArgs = [[{ label: '1', make: () => 1 }], [{ label: 'string', make: () => 'x' }], []];
    const cases = [];
    for (const receiver of receivers) {
        for (const argShapes of constructorArgs) {
            cases.push({ kind: 'call without new', receiver, argShapes });
        }
        for (const argShapes of getArgs) {
            cases.push({ kind: 'get', receiver, argShapes });
        }
    }
    return cases;
}

// --- random cases

// A random case from NEXT (a pseudoRandom generator): an export, and for each parameter a valid
// shape most of the time, any shape of its role otherwise; now and then arguments are added or
// left out.
function randomCase(next) {
    const pick = (list) => list[next() % list.length];
    const names = Object.keys(signatures);
    const roll = next() % 100;
    if (roll < 8) {
        const kind = next() % 2 ? 'get' : 'call without new';
        const args = kind === 'get' ? [pick(roles.index.shapes)]
            : [pick(roles.seed.shapes.slice(0, 4)), pick(roles.indexCount.shapes.slice(0, 4)), pick(roles.roundsU32.shapes.slice(0, 3))];
        return { kind, receiver: pick(receivers), argShapes: args };
    }
    const exportName = pick(names);
    const shapes = signatures[exportName].map((role) => {
        const { valid, shapes: all } = roles[role];
        return next() % 100 < 80 ? all[next() % valid] : pick(all);
    });
    const arity = next() % 100;
    if (arity < 6) {
        shapes.length = next() % shapes.length;
    } else if (arity < 12) {
        shapes.push(pick(roles.seed.shapes), pick(roles.index.shapes));
    }
    return { exportName, shapes };
}

function caseLabel(c) {
    if (c.kind) {
        return `${c.kind} on ${c.receiver.label} (${c.argShapes.map((s) => s.label).join(', ')})`;
    }
    return `${c.exportName}(${c.shapes.map((s) => s.label).join(', ')})`;
}

// Runs case C on both backends; CONTEXTS are { native, wasm }, each { addon, other }.
async function runBoth(contexts, c) {
    const run = (ctx) => (c.kind ? runReceiverCall(ctx, c.kind, c.receiver, c.argShapes)
        : runCall(ctx, c.exportName, c.shapes));
    return { native: await run(contexts.native), wasm: await run(contexts.wasm) };
}

function contextsFor(native, wasm) {
    return { native: { addon: native, other: wasm }, wasm: { addon: wasm, other: native } };
}

module.exports = {
    roles,
    signatures,
    receivers,
    tableCases,
    receiverCases,
    randomCase,
    caseLabel,
    runBoth,
    contextsFor,
    describeExports,
};
