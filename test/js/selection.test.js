'use strict';
// computeProposerIndex(Electra) and computeSyncCommitteeIndices(Electra): the vectors, and the
// conversion of every argument in position order.
const assert = require('node:assert/strict');
const { describe, test } = require('./support/runtime').testsFor(__filename);

const { addon } = require('./support/addons');
const { proposerCases, syncCommitteeCases, gloasSelectionCases, randomSeed } = require('./support/fixtures');
const { pseudoRandom } = require('./support/values');
const {
    expectAddonError,
    borrowedViewFailures,
    numberFailures,
    snapshot,
    assertUnchanged,
} = require('./support/errors');
const messages = require('./support/messages');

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

const byteCountFailures = [
    ...numberFailures('i32').map((c) => ({ ...c, message: messages.byteCountConversion(`${c.code}, ${c.message}`) })),
    ...[0, 3, -1, 255, 2 ** 31 - 1, -(2 ** 31), 2 ** 32 + 3].map((n) => ({
        label: `number ${n}`,
        value: n,
        message: messages.byteCountVariant(n | 0),
        code: 'InvalidArg',
    })),
    // A string that would read as a valid byte count is still not a number.
    {
        label: 'string "1"',
        value: '1',
        message: messages.byteCountConversion(`NumberExpected, ${messages.numberConversion('String', 'i32')}`),
        code: 'NumberExpected',
    },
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

// n active validators, shuffled out of a set a quarter larger so that positions and validator
// indices differ, with increments 16 + (0 .. spread - 1) for the whole set.
function population(n, tag, spread) {
    const next = pseudoRandom(tag * 2654435761);
    const validators = n + (n >> 2) + 1;
    const all = Array.from({ length: validators }, (_, v) => v);
    for (let i = validators - 1; i > 0; i--) {
        const j = next() % (i + 1);
        [all[i], all[j]] = [all[j], all[i]];
    }
    return {
        active: Uint32Array.from(all.slice(0, n)),
        increments: Uint16Array.from({ length: validators }, () => 16 + (next() % spread)),
    };
}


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

    test('Gloas vectors: the payload-timeliness committee at rounds 0, proposer and sync committee as Electra', () => {
        let unshuffled = 0;
        for (const c of gloasSelectionCases) {
            const args = [c.seed, c.activeIndices, c.increments];
            const before = snapshot(args);
            const balance = [c.maxEffectiveBalance, c.effectiveBalanceIncrement];
            assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(...args, c.size, ...balance, c.rounds), c.result,
                c.name);
            assert.deepEqual(addon.computeSyncCommitteeIndices(...args, addon.ByteCount.Two, c.size, ...balance, c.rounds),
                c.result, c.name);
            if (c.size === 1) {
                assert.equal(addon.computeProposerIndexElectra(...args, ...balance, c.rounds), c.result[0], c.name);
            }
            if (!c.shuffleIndices) {
                assert.equal(c.rounds, 0, c.name);
                unshuffled++;
                if (c.activeIndices.length > 1) {
                    // the walk in list order is not the shuffled one
                    assert.notDeepEqual(addon.computeSyncCommitteeIndicesElectra(...args, c.size, ...balance, 90),
                        c.result, c.name);
                }
            }
            assertUnchanged(args, before);
        }
        assert.ok(unshuffled > 0 && unshuffled < gloasSelectionCases.length);
    });

    test('proposer vectors through the sync-committee exports, committee vectors through the proposer exports', () => {
        // A committee of one is the proposer; the proposer is a committee's first member.
        let checked = 0;
        for (const c of proposerCases) {
            const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
            c.seeds.forEach((seed, k) => {
                const args = [seed, c.activeIndices, c.increments];
                const expected = Uint32Array.of(c.results[k]);
                assert.deepEqual(addon.computeSyncCommitteeIndices(...args, c.byteCount, 1, ...tail), expected,
                    `${c.name}[${k}]`);
                if (c.byteCount === 2) {
                    assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(...args, 1, ...tail), expected,
                        `${c.name}[${k}]`);
                }
                checked++;
            });
        }
        for (const c of syncCommitteeCases.filter((x) => x.size > 0)) {
            const args = [c.seed, c.activeIndices, c.increments];
            const tail = [c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds];
            assert.equal(addon.computeProposerIndex(...args, c.byteCount, ...tail), c.result[0], c.name);
            if (c.byteCount === 2) {
                assert.equal(addon.computeProposerIndexElectra(...args, ...tail), c.result[0], c.name);
            }
            checked++;
        }
        assert.ok(checked > 100);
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

    test('selections outside the limits are refused with the core\'s reason, on every export', () => {
        const seed = sample.seeds[0];
        const { activeIndices: active, increments } = sample;
        const reasons = {
            seed: messages.seedLength,
            divisor: messages.incrementZero,
            overflow: messages.maxIncrementsOverflow,
            empty: messages.activeIndicesEmpty,
        };
        // size applies to the sync-committee exports; the proposer exports always select one.
        const base = { seed, active, increments, size: 4, max: 2048e9, inc: 1e9, rounds: 10 };
        const refusals = [
            { label: 'seed of 31 bytes', change: { seed: seed.subarray(0, 31) }, message: reasons.seed },
            { label: 'seed of 33 bytes', change: { seed: new Uint8Array(33) }, message: reasons.seed },
            { label: 'empty seed', change: { seed: new Uint8Array(0) }, message: reasons.seed },
            { label: 'seed of 31 bytes, size 0', change: { seed: seed.subarray(1), size: 0 }, message: reasons.seed },
            {
                label: 'seed of 33 bytes, size 0, nothing else valid either',
                change: { seed: new Uint8Array(33), size: 0, active: new Uint32Array(0), inc: 0 },
                message: reasons.seed,
            },
            { label: 'increment 0', change: { inc: 0 }, message: reasons.divisor },
            { label: 'increment 0, size 0', change: { inc: 0, size: 0 }, message: reasons.divisor },
            // -(2 ** 63) is exactly representable, and to_i64 reads it as INT64_MIN.
            { label: '(-2^63, -1)', change: { max: -(2 ** 63), inc: -1 }, message: reasons.overflow },
            { label: '(-2^63, -1), size 0', change: { max: -(2 ** 63), inc: -1, size: 0 }, message: reasons.overflow },
            { label: 'empty active list', change: { active: new Uint32Array(0) }, message: reasons.empty },
            { label: 'empty active list, 512 members', change: { active: new Uint32Array(0), size: 512 }, message: reasons.empty },
            {
                label: 'candidate beyond the increments',
                change: { active: new Uint32Array(6).fill(7), increments: new Uint16Array(5) },
                message: messages.missingIncrement(7, 5),
            },
            {
                label: 'no increments at all',
                change: { active: Uint32Array.of(2, 2), increments: new Uint16Array(0) },
                message: messages.missingIncrement(2, 0),
            },
        ];
        let checked = 0;
        for (const refusal of refusals) {
            const a = { ...base, ...refusal.change };
            // The proposer exports select one index whatever the size; the Electra forms take no
            // byte count and run twice alike.
            const calls = [
                (bc) => addon.computeProposerIndex(a.seed, a.active, a.increments, bc, a.max, a.inc, a.rounds),
                () => addon.computeProposerIndexElectra(a.seed, a.active, a.increments, a.max, a.inc, a.rounds),
                (bc) => addon.computeSyncCommitteeIndices(a.seed, a.active, a.increments, bc, a.size, a.max, a.inc,
                    a.rounds),
                () => addon.computeSyncCommitteeIndicesElectra(a.seed, a.active, a.increments, a.size, a.max, a.inc,
                    a.rounds),
            ];
            for (const call of calls) {
                for (const bc of [addon.ByteCount.One, addon.ByteCount.Two]) {
                    assert.doesNotThrow(() => {
                        expectAddonError(() => call(bc), refusal.message, 'GenericFailure');
                    }, refusal.label);
                    checked++;
                }
            }
        }
        assert.equal(checked, refusals.length * 8);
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
            expectAddonError(() => addon[name](...args), messages.elementKind('Uint8', 'Uint16'), 'InvalidArg');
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

    test('Electra forms equal the general forms with ByteCount.Two; the first member is the proposer', () => {
        const shapes = [
            { n: 1, rounds: 90, max: 2048e9, spread: 2033 },
            { n: 2, rounds: 10, max: 32e9, spread: 33 },
            { n: 300, rounds: 90, max: 2048e9, spread: 2033 },
            { n: 3000, rounds: 90, max: 2048e9, spread: 1 }, // all 16: one draw in 128 accepted
            { n: 500, rounds: 300, max: 32e9, spread: 33 },
        ];
        shapes.forEach((shape, k) => {
            const { active, increments } = population(shape.n, k, shape.spread);
            for (const seed of [randomSeed(100 + k), randomSeed(200 + k)]) {
                const label = `n ${shape.n} rounds ${shape.rounds}`;
                const tail = [shape.max, 1e9, shape.rounds];
                for (const bc of [addon.ByteCount.One, addon.ByteCount.Two]) {
                    const proposer = addon.computeProposerIndex(seed, active, increments, bc, ...tail);
                    const committee = addon.computeSyncCommitteeIndices(seed, active, increments, bc, 40, ...tail);
                    assert.equal(committee.length, 40, label);
                    assert.equal(committee[0], proposer, label);
                    if (bc === addon.ByteCount.Two) {
                        assert.equal(addon.computeProposerIndexElectra(seed, active, increments, ...tail), proposer,
                            label);
                        assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(seed, active, increments, 40,
                            ...tail), committee, label);
                    }
                }
            }
        });
    });

    test('one active validator is selected again and again', () => {
        const active = Uint32Array.of(3);
        const increments = Uint16Array.of(0, 0, 0, 1); // one draw in 32 or so accepted
        for (const bc of [addon.ByteCount.One, addon.ByteCount.Two]) {
            assert.deepEqual(addon.computeSyncCommitteeIndices(randomSeed(7), active, increments, bc, 7, 32e9, 1e9, 90),
                new Uint32Array(7).fill(3));
            assert.equal(addon.computeProposerIndex(randomSeed(8), active, increments, bc, 32e9, 1e9, 90), 3);
        }
        assert.equal(addon.computeProposerIndexElectra(randomSeed(9), active, increments, 2048e9, 1e9, 90), 3);
    });

    test('a zero or negative maximum in increments accepts every draw, in shuffled order', () => {
        // Every increment is 0, so only the maximum's sign lets the draws through. The committee is
        // the unshuffled list, going round it twice.
        const n = 9;
        const { active } = population(n, 11, 1);
        const increments = new Uint16Array(active.reduce((m, v) => Math.max(m, v), 0) + 1);
        const seed = randomSeed(12);
        const order = addon.unshuffleList(active, seed, 90);
        const expected = Uint32Array.from({ length: 2 * n + 3 }, (_, i) => order[i % n]);
        const balances = [
            [0, 1e9], // 0 / 1e9 = 0
            [0.999e9, 1e9], // truncates to 0
            [-32e9, 1e9],
            [32e9, -1e9],
            [-(2 ** 63), 1],
        ];
        for (const [max, inc] of balances) {
            for (const bc of [addon.ByteCount.One, addon.ByteCount.Two]) {
                assert.deepEqual(addon.computeSyncCommitteeIndices(seed, active, increments, bc, expected.length, max,
                    inc, 90), expected, `${max} / ${inc}`);
                assert.equal(addon.computeProposerIndex(seed, active, increments, bc, max, inc, 90), order[0]);
            }
            assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(seed, active, increments, expected.length, max,
                inc, 90), expected, `${max} / ${inc}`);
        }
    });

    test('increments are looked up by validator index, not by position', () => {
        // Relabelling the validators (and moving their increments with them) relabels the
        // committee; increments read by position would not follow the relabelling.
        const { active, increments } = population(60, 13, 33);
        const validators = increments.length;
        const relabel = Uint32Array.from({ length: validators }, (_, v) => (v * 37 + 5) % validators);
        assert.equal(new Set(relabel).size, validators);
        const relabelled = active.map((v) => relabel[v]);
        const moved = new Uint16Array(validators);
        increments.forEach((inc, v) => {
            moved[relabel[v]] = inc;
        });
        const seed = randomSeed(14);
        for (const bc of [addon.ByteCount.One, addon.ByteCount.Two]) {
            const committee = addon.computeSyncCommitteeIndices(seed, active, increments, bc, 64, 32e9, 1e9, 10);
            const again = addon.computeSyncCommitteeIndices(seed, relabelled, moved, bc, 64, 32e9, 1e9, 10);
            assert.deepEqual(again, committee.map((v) => relabel[v]));
            // The same validators with the increments left at their old labels select otherwise.
            const misread = addon.computeSyncCommitteeIndices(seed, relabelled, increments, bc, 64, 32e9, 1e9, 10);
            assert.notDeepEqual(misread, again);
        }
    });

    test('numbers are read by the host rules: fractions dropped, i64 and u32 wrap', () => {
        const c = syncCommitteeCases.find((x) => x.name === 'altair_mainnet_0');
        const expected = c.result;
        const call = (size, max, inc, rounds) => addon.computeSyncCommitteeIndices(c.seed, c.activeIndices,
            c.increments, c.byteCount, size, max, inc, rounds);
        assert.deepEqual(call(c.size + 0.9, c.maxEffectiveBalance + 0.5, c.effectiveBalanceIncrement, c.rounds), expected);
        assert.deepEqual(call(2 ** 32 + c.size, c.maxEffectiveBalance, c.effectiveBalanceIncrement, 2 ** 32 + c.rounds), expected);
        expectAddonError(() => call(c.size, String(c.maxEffectiveBalance), c.effectiveBalanceIncrement, c.rounds),
            messages.numberConversion('String', 'i64'), 'NumberExpected');
    });
});
