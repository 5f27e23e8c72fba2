'use strict';
// computeProposerIndex(Electra) and computeSyncCommitteeIndices(Electra): the vectors, and the
// conversion of every argument in position order. Skipped while the selection exports are not
// part of the build.
const assert = require('node:assert/strict');
const { describe, test } = require('./support/runtime').testsFor(__filename);

const { addon } = require('./support/addons');
const { proposerCases, syncCommitteeCases } = require('./support/fixtures');
const {
    expectAddonError,
    borrowedViewFailures,
    numberFailures,
    conversionMessage,
    snapshot,
    assertUnchanged,
} = require('./support/errors');

const selectionNames = [
    'computeProposerIndexElectra',
    'computeProposerIndex',
    'computeSyncCommitteeIndicesElectra',
    'computeSyncCommitteeIndices',
];

// Parameters of each export, in argument order.
const layouts = {
    computeProposerIndexElectra: ['seed', 'activeIndices', 'increments', 'maxEffectiveBalance',
        'effectiveBalanceIncrement', 'rounds'],
    computeProposerIndex: ['seed', 'activeIndices', 'increments', 'byteCount', 'maxEffectiveBalance',
        'effectiveBalanceIncrement', 'rounds'],
    computeSyncCommitteeIndicesElectra: ['seed', 'activeIndices', 'increments', 'size',
        'maxEffectiveBalance', 'effectiveBalanceIncrement', 'rounds'],
    computeSyncCommitteeIndices: ['seed', 'activeIndices', 'increments', 'byteCount', 'size',
        'maxEffectiveBalance', 'effectiveBalanceIncrement', 'rounds'],
};

const byteCountPrefix = 'Failed to convert napi value into enum `ByteCount`. ';
const byteCountFailures = [
    ...numberFailures('i32').map((c) => ({ ...c, message: `${byteCountPrefix}${c.code}, ${c.message}` })),
    ...[0, 3, -1, 255, 2 ** 31 - 1, -(2 ** 31), 2 ** 32 + 3].map((n) => ({
        label: `number ${n}`,
        value: n,
        message: `value \`${n | 0}\` does not match any variant of enum \`ByteCount\``,
        code: 'InvalidArg',
    })),
];

const failuresOf = {
    seed: borrowedViewFailures('Uint8', 32),
    activeIndices: borrowedViewFailures('Uint32', 4),
    increments: borrowedViewFailures('Uint16', 4),
    byteCount: byteCountFailures,
    size: numberFailures('u32'),
    maxEffectiveBalance: numberFailures('i64'),
    effectiveBalanceIncrement: numberFailures('i64'),
    rounds: numberFailures('u32'),
};

// The error of `undefined` in each position, as when the argument is missing.
function missingArgumentError(param) {
    const failure = failuresOf[param].find((f) => f.label === 'undefined');
    assert.ok(failure, param);
    return failure;
}

// Valid arguments for every export, from a vector case.
function validArgs(name, c, seed, size = 16) {
    const values = {
        seed,
        activeIndices: c.activeIndices,
        increments: c.increments,
        byteCount: c.byteCount,
        size,
        maxEffectiveBalance: c.maxEffectiveBalance,
        effectiveBalanceIncrement: c.effectiveBalanceIncrement,
        rounds: c.rounds,
    };
    return layouts[name].map((param) => values[param]);
}

const sample = proposerCases.find((c) => c.name === 'phase0_minimal');


describe('committee selection', () => {
    test('proposer vectors, both forms', () => {
        let electraChecked = 0;
        for (const c of proposerCases) {
            c.seeds.forEach((seed, k) => {
                const args = [seed, c.activeIndices, c.increments];
                const before = snapshot(args);
                const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
                assert.equal(addon.computeProposerIndex(...args, c.byteCount, ...tail), c.results[k], `${c.name}[${k}]`);
                if (c.byteCount === 2) {
                    assert.equal(addon.computeProposerIndexElectra(...args, ...tail), c.results[k], `${c.name}[${k}]`);
                    electraChecked++;
                }
                assertUnchanged(args, before);
            });
        }
        assert.ok(electraChecked > 0);
    });

    test('sync-committee vectors, both forms, in fresh arrays', () => {
        let electraChecked = 0;
        for (const c of syncCommitteeCases) {
            const args = [c.seed, c.activeIndices, c.increments];
            const before = snapshot(args);
            const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
            const result = addon.computeSyncCommitteeIndices(...args, c.byteCount, c.size, ...tail);
            assert.ok(result instanceof Uint32Array);
            assert.deepEqual(result, c.result, c.name);
            assert.equal(result.buffer.byteLength, c.size * 4);
            if (c.byteCount === 2) {
                assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(...args, c.size, ...tail), c.result, c.name);
                electraChecked++;
            }
            assertUnchanged(args, before);
        }
        assert.ok(electraChecked > 0);
    });

    test('ByteCount members and numbers that read as 1 or 2 select one and two bytes', () => {
        const one = proposerCases.find((c) => c.name === 'phase0_mainnet');
        const two = proposerCases.find((c) => c.name === 'electra_mainnet');
        for (const [c, values] of [[one, [addon.ByteCount.One, 1.9, 1, 2 ** 32 + 1]], [two, [addon.ByteCount.Two, 2.5, 2 ** 32 + 2]]]) {
            assert.equal(c.byteCount, values[0]);
            c.seeds.forEach((seed, k) => {
                for (const byteCount of values) {
                    const got = addon.computeProposerIndex(seed, c.activeIndices, c.increments, byteCount,
                        c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds);
                    assert.equal(got, c.results[k], `${c.name}[${k}] with ${byteCount}`);
                }
            });
            // the other byte count gives other answers on these inputs
            const other = values[0] === 1 ? 2 : 1;
            const differ = c.seeds.some((seed, k) => addon.computeProposerIndex(seed, c.activeIndices, c.increments,
                other, c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds) !== c.results[k]);
            assert.ok(differ, `${c.name}: byte counts 1 and 2 agree on every seed`);
        }
    });

    test('a sync committee of size 0 is an empty array', () => {
        const c = syncCommitteeCases.find((x) => x.size > 0);
        for (const result of [
            addon.computeSyncCommitteeIndices(c.seed, c.activeIndices, c.increments, 1, 0,
                c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds),
            addon.computeSyncCommitteeIndicesElectra(c.seed, new Uint32Array(0), new Uint16Array(0), 0,
                c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds),
        ]) {
            assert.ok(result instanceof Uint32Array);
            assert.equal(result.length, 0);
            assert.equal(result.buffer.byteLength, 0);
        }
    });

    test('selections outside the limits throw an Error instead of ending the process', () => {
        const seed = sample.seeds[0];
        const throwsAddonError = (thunk) => {
            let error = null;
            try {
                thunk();
            } catch (e) {
                error = e;
            }
            assert.ok(error instanceof Error, 'nothing thrown');
            assert.equal(Object.getPrototypeOf(error), Error.prototype);
            assert.equal(typeof error.code, 'string');
        };
        const { maxEffectiveBalance: max, effectiveBalanceIncrement: inc } = sample;
        throwsAddonError(() => addon.computeProposerIndexElectra(seed, new Uint32Array(0), sample.increments, max, inc, 10));
        throwsAddonError(() => addon.computeProposerIndexElectra(new Uint8Array(31), sample.activeIndices, sample.increments, max, inc, 10));
        throwsAddonError(() => addon.computeProposerIndex(seed, sample.activeIndices, sample.increments, 1, max, 0, 10));
        throwsAddonError(() => addon.computeSyncCommitteeIndices(seed, Uint32Array.of(5000), sample.increments, 2, 4, max, inc, 10));
    });

    for (const name of selectionNames) {
        const layout = layouts[name];

        test(`${name}: each argument's conversion failure, first failure wins`, () => {
            let checked = 0;
            layout.forEach((param, position) => {
                for (const failure of failuresOf[param]) {
                    const args = validArgs(name, sample, sample.seeds[0]);
                    args[position] = failure.value;
                    expectAddonError(() => addon[name](...args), failure.message, failure.code);
                    // later arguments are not looked at
                    for (let later = position + 1; later < layout.length; later++) {
                        args[later] = Symbol('bad');
                    }
                    expectAddonError(() => addon[name](...args), failure.message, failure.code);
                    checked++;
                }
            });
            assert.ok(checked > 50);
        });

        test(`${name}: the seed's element type is checked before any other argument`, () => {
            const args = layout.map(() => 'bad');
            args[0] = new Uint16Array(16);
            expectAddonError(() => addon[name](...args), 'Expected Uint8Array, got Uint16Array', 'InvalidArg');
            args[0] = Buffer.alloc(32);
            const second = failuresOf.activeIndices.find((f) => f.label === 'string');
            expectAddonError(() => addon[name](...args), second.message, second.code);
        });

        test(`${name}: too few arguments fail at the first missing one, extra ones are ignored`, () => {
            const args = validArgs(name, sample, sample.seeds[0]);
            for (let count = 0; count < layout.length; count++) {
                const { message, code } = missingArgumentError(layout[count]);
                expectAddonError(() => addon[name](...args.slice(0, count)), message, code);
            }
            const expected = addon[name](...args);
            assert.deepEqual(addon[name](...args, 'extra', new Int8Array(2)), expected);
        });
    }

    test('numbers are read by the host rules: fractions dropped, i64 and u32 wrap', () => {
        const c = syncCommitteeCases.find((x) => x.name === 'altair_mainnet_0');
        const expected = c.result;
        const call = (size, max, inc, rounds) => addon.computeSyncCommitteeIndices(c.seed, c.activeIndices,
            c.increments, c.byteCount, size, max, inc, rounds);
        assert.deepEqual(call(c.size + 0.9, c.maxEffectiveBalance + 0.5, c.effectiveBalanceIncrement, c.rounds), expected);
        assert.deepEqual(call(2 ** 32 + c.size, c.maxEffectiveBalance, c.effectiveBalanceIncrement, 2 ** 32 + c.rounds), expected);
        assert.equal(conversionMessage('String', 'i64'), 'Failed to convert napi value String into a signed 64-bit integer (i64)');
    });
});
