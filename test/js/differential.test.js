'use strict';
// The WebAssembly build against the native addon, both loaded in this process: every export is
// called with the same arguments on both, and what each call did must be the same (returned or
// threw, the error's class, message and code, the result's kind, buffer and values, the inputs
// afterwards). The shapes of the arguments are in support/differential.js; a longer random run
// of the same comparison is scripts/fuzz-differential.js (npm run fuzz:differential).
const assert = require('node:assert/strict');
const path = require('node:path');
const { testsFor, runtime, backend } = require('./support/runtime');
const { addon, root } = require('./support/addons');
const { pseudoRandom } = require('./support/values');
const differential = require('./support/differential');
const { skipWithoutWasmBuild } = require('./support/toolchain');

const { describe, test } = testsFor(__filename);

// Under Bun and Deno the native side is their own Node-API, whose differences from Node.js are
// tested and listed where they are found; the WebAssembly build is held to Node.js's. Without
// the WebAssembly build there is nothing to compare.
const skip = runtime === 'node' ? skipWithoutWasmBuild
    : `the native reference is Node.js's Node-API, not ${runtime}'s`;

// The native addon as the package entry loads it (under the wasm backend, through the entry's
// own loader, node-gyp-build); a fresh WebAssembly instance beside it.
const native = skip ? null : backend === 'native' ? addon : require('node-gyp-build')(root);
const wasm = skip ? null : require(path.join(root, 'lib', 'wasm-loader.js')).instantiate().exports;
const contexts = differential.contextsFor(native, wasm);

async function expectSame(c) {
    const { native: expected, wasm: actual } = await differential.runBoth(contexts, c);
    assert.deepEqual(actual, expected, differential.caseLabel(c));
    return expected;
}

const suite = 'the WebAssembly build behaves as the native addon';
if (skip) {
    // Counted as a skipped test (a skipped suite counts as none), with the reason in its line.
    test(suite, { skip }, () => {});
}

describe(suite, { skip }, () => {
    test('the same exports: names, kinds, arities, prototypes and constants', () => {
        assert.deepEqual(differential.describeExports(wasm), differential.describeExports(native));
    });

    test('every export with each argument shape in turn, extra arguments and missing ones', async () => {
        const cases = differential.tableCases();
        // what the cases reached, so that a table that stops reaching a path fails here
        const seen = { returned: 0, threw: 0, fulfilled: 0, rejected: 0 };
        const codes = new Set();
        for (const c of cases) {
            const outcome = await expectSame(c);
            const call = outcome.call || outcome.construction;
            const error = call.error || (typeof call.sync === 'object' ? call.sync : null);
            if (error) {
                codes.add(error.code);
            }
            seen[call.promise || (call.sync === 'returned' ? 'returned' : 'threw')]++;
        }
        assert.ok(cases.length > 600, `${cases.length} cases`);
        for (const [what, count] of Object.entries(seen)) {
            assert.ok(count > 10, `${what}: ${count} of ${cases.length} cases`);
        }
        assert.deepEqual([...codes].sort(), ['GenericFailure', 'InvalidArg', 'NumberExpected']);
    });

    test('the class called without new and get on odd receivers', async () => {
        const messages = new Set();
        for (const c of differential.receiverCases()) {
            const outcome = await expectSame(c);
            messages.add(outcome.sync.message || outcome.sync);
        }
        // refused for every receiver: the call without new, the failed unwrap, and get's own
        // argument check on the instances of this backend
        assert.ok(messages.has("Class constructor ComputeShuffledIndex cannot be invoked without 'new'"));
        assert.ok(messages.has('Failed to unwrap exclusive reference of `ComputeShuffledIndex` type from napi value'));
        assert.ok(![...messages].includes('Failed to initialize class `constructor`'), [...messages].join('\n'));
    });

    test('subclasses construct alike; AsyncInnerShuffle is refused alike', async () => {
        for (const ctx of [contexts.native, contexts.wasm]) {
            const { ComputeShuffledIndex } = ctx.addon;
            class Derived extends ComputeShuffledIndex {}
            const derived = Reflect.construct(ComputeShuffledIndex, [new Uint8Array(32), 100, 10], Derived);
            assert.equal(Object.getPrototypeOf(derived), Derived.prototype);
            assert.equal(derived.constructor, Derived);
            assert.equal(new Derived(new Uint8Array(32), 100, 10).constructor, Derived);
        }
        for (const thunk of [(a) => new a.AsyncInnerShuffle(), (a) => a.AsyncInnerShuffle(),
            (a) => a.AsyncInnerShuffle.call(Object.create(a.AsyncInnerShuffle.prototype))]) {
            const outcomes = [];
            for (const ctx of [contexts.native, contexts.wasm]) {
                try {
                    thunk(ctx.addon);
                    outcomes.push('returned');
                } catch (error) {
                    outcomes.push([Object.getPrototypeOf(error).constructor.name, error.message, error.code]);
                }
            }
            assert.notEqual(outcomes[0], 'returned');
            assert.deepEqual(outcomes[1], outcomes[0]);
        }
    });

    // The random mode, briefly: CS_DIFFERENTIAL_SEED and CS_DIFFERENTIAL_CALLS set the run.
    test('random argument lists from a fixed seed', async () => {
        const seed = Number(process.env.CS_DIFFERENTIAL_SEED || 23);
        const calls = Number(process.env.CS_DIFFERENTIAL_CALLS || 1500);
        const next = pseudoRandom(seed);
        for (let i = 0; i < calls; i++) {
            const c = differential.randomCase(next);
            const { native: expected, wasm: actual } = await differential.runBoth(contexts, c);
            assert.deepEqual(actual, expected, `seed ${seed}, call ${i}: ${differential.caseLabel(c)}`);
        }
    });
});
