'use strict';
// Assertions on the module's errors, and the tables of bad argument values shared by the
// export groups.
const assert = require('node:assert/strict');
const messages = require('./messages');
const { backend } = require('./runtime');

// A plain Error (not a TypeError or RangeError) with an own `code` and a string message; `where`
// prefixes the assertion messages.
function checkErrorShape(error, where = 'error') {
    assert.ok(error instanceof Error, `${where}: not an Error: ${error}`);
    assert.equal(Object.getPrototypeOf(error), Error.prototype, `${where}: ${error.name}: ${error.message}`);
    assert.ok(Object.hasOwn(error, 'code'), `${where}: no own code property`);
    assert.equal(typeof error.message, 'string', `${where}: message`);
}

// That shape, with exactly this message and code.
function checkAddonError(error, message, code) {
    checkErrorShape(error);
    assert.equal(error.message, message);
    assert.equal(error.code, code);
}

function expectAddonError(thunk, message, code) {
    let thrown = null;
    let returned;
    try {
        returned = thunk();
    } catch (error) {
        thrown = error;
    }
    assert.ok(thrown !== null, `expected "${message}" to be thrown, got ${returned}`);
    checkAddonError(thrown, message, code);
}

async function expectAddonRejection(promise, message, code) {
    assert.ok(promise instanceof Promise, 'expected a promise');
    await assert.rejects(promise, (error) => {
        checkAddonError(error, message, code);
        return true;
    });
}

// The message of a referenced view of a primitive (undefined included). Node.js and Bun refuse
// to reference a primitive, as Node-API 8 allows them to, so the view fails at its first step;
// Deno references any value (as Node-API 10 does for every module), and the view fails at the
// typed-array query instead. Under the wasm backend the host is emnapi on every runtime, which
// refuses as Node.js does.
const primitiveViewFailure = process.versions.deno && backend !== 'wasm'
    ? messages.typedArrayInfo
    : messages.createReference;

// Values that are not typed arrays. `primitive` values cannot be referenced by a Node-API 8 host
// (see primitiveViewFailure); the others are objects that are not typed arrays.
const notTypedArrays = [
    { label: 'number', value: 5, primitive: true },
    { label: 'string', value: 'abc', primitive: true },
    { label: 'BigInt', value: 5n, primitive: true },
    { label: 'boolean', value: true, primitive: true },
    { label: 'undefined', value: undefined, primitive: true },
    { label: 'null', value: null, primitive: true },
    { label: 'plain array', value: [1, 2, 3], primitive: false },
    { label: 'DataView', value: new DataView(new ArrayBuffer(32)), primitive: false },
    { label: 'ArrayBuffer', value: new ArrayBuffer(32), primitive: false },
    { label: 'plain object', value: { length: 32 }, primitive: false },
    { label: 'symbol', value: Symbol('x'), primitive: false },
    { label: 'function', value: () => 0, primitive: false },
];

// Typed arrays of every element type, by the name the errors use.
const typedArrayKinds = [
    ['Int8', Int8Array],
    ['Uint8', Uint8Array],
    ['Uint8Clamped', Uint8ClampedArray],
    ['Int16', Int16Array],
    ['Uint16', Uint16Array],
    ['Int32', Int32Array],
    ['Uint32', Uint32Array],
    ['Float32', Float32Array],
    ['Float64', Float64Array],
    ['BigInt64', BigInt64Array],
    ['BigUint64', BigUint64Array],
];

function wrongKinds(expected, length) {
    return typedArrayKinds
        .filter(([name]) => name !== expected)
        .map(([name, Kind]) => ({
            label: `${name}Array`,
            value: new Kind(length),
            message: messages.elementKind(expected, name),
        }));
}

// A referenced view of `kind`: primitives fail with primitiveViewFailure, other objects fail the
// typed-array query, other typed arrays fail the element check.
function referencedViewFailures(kind, length) {
    return [
        ...notTypedArrays.map(({ label, value, primitive }) => ({
            label,
            value,
            message: primitive ? primitiveViewFailure : messages.typedArrayInfo,
            code: 'InvalidArg',
        })),
        ...wrongKinds(kind, length).map((c) => ({ ...c, code: 'InvalidArg' })),
    ];
}

// A borrowed view takes no reference: everything that is not a typed array fails the query.
function borrowedViewFailures(kind, length) {
    return [
        ...notTypedArrays.map(({ label, value }) => ({
            label,
            value,
            message: messages.typedArrayInfo,
            code: 'InvalidArg',
        })),
        ...wrongKinds(kind, length).map((c) => ({ ...c, code: 'InvalidArg' })),
    ];
}

// Values that are not numbers, with the type name the conversion errors use.
const notNumbers = [
    { label: 'string', value: '90', type: 'String' },
    { label: 'BigInt', value: 90n, type: 'BigInt' },
    { label: 'undefined', value: undefined, type: 'Undefined' },
    { label: 'null', value: null, type: 'Null' },
    { label: 'boolean', value: true, type: 'Boolean' },
    { label: 'object', value: { valueOf: () => 90 }, type: 'Object' },
    { label: 'array', value: [90], type: 'Object' },
    { label: 'Number object', value: Object(90), type: 'Object' },
    { label: 'symbol', value: Symbol('90'), type: 'Symbol' },
    { label: 'function', value: () => 90, type: 'Function' },
];

function numberFailures(target) {
    return notNumbers.map(({ label, value, type }) => ({
        label,
        value,
        message: messages.numberConversion(type, target),
        code: 'NumberExpected',
    }));
}

function isTypedArray(value) {
    return ArrayBuffer.isView(value) && !(value instanceof DataView);
}

// The elements of a typed array; a detached one (which most array methods refuse) has none.
function elementsOf(array) {
    return array.length === 0 ? [] : Array.from(array);
}

// A copy of a typed array; a detached one (length 0, slice refused) copies as an empty array.
function copyOf(array) {
    return array.length === 0 ? new array.constructor(0) : array.slice();
}

// Copies of the typed arrays among `args` (other arguments as null), to show afterwards that a
// call left them unchanged.
function snapshot(args) {
    return args.map((a) => (isTypedArray(a) ? copyOf(a) : null));
}

function assertUnchanged(args, before, where = 'call') {
    args.forEach((a, i) => {
        if (before[i] !== null) {
            assert.deepEqual(elementsOf(a), elementsOf(before[i]), `${where}: argument ${i} was modified`);
        }
    });
}

module.exports = {
    checkErrorShape,
    checkAddonError,
    expectAddonError,
    expectAddonRejection,
    primitiveViewFailure,
    isTypedArray,
    notTypedArrays,
    typedArrayKinds,
    referencedViewFailures,
    borrowedViewFailures,
    numberFailures,
    copyOf,
    snapshot,
    assertUnchanged,
};
