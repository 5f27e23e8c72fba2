'use strict';
// npm run bench, second part: the selection exports at mainnet scale, 90 rounds, next to a plain
// JavaScript implementation of the same selection (reference_selection.js). Prints one table of
// medians, one row per list size and balance set.
//
// Populations: n active validators out of n + n / 16 (the others exited), listed in ascending
// order as a beacon state lists them; "all 32" gives every validator 32 increments, "mixed"
// spreads them evenly over 16 .. 2048. Electra rows use (2048e9, 1e9) and two random bytes per
// draw; phase0 rows use ByteCount.One and (32e9, 1e9).
//
// Columns:
//   proposer: per call, the mean over the same seeds for the addon and the plain JavaScript
//     version (the addon's figure is the median of CS_BENCH_REPS passes over the seeds);
//   sync committee (512 members): median of CS_BENCH_REPS calls; the Electra committee
//     alternates with one unshuffleList of the same list, so that both see the same machine load,
//     and `/ unshuffle` is the ratio of the two medians. The plain JavaScript committee is timed
//     CS_BENCH_JS_SYNC_REPS times (an Electra committee of all-32 validators takes about 32 000
//     draws, each a 90-round shuffle of one index: some 15 seconds).
//
// Every addon result is checked against the plain JavaScript result before anything is reported.
//
// Environment: CS_BENCH_SIZES, CS_BENCH_REPS (as for the shuffle part), CS_BENCH_SEEDS (proposer
// seeds), CS_BENCH_JS_SYNC_REPS (repetitions of the plain JavaScript committees).
const os = require('node:os');
const path = require('node:path');

const addon = require(path.resolve(__dirname, '..', '..'));
const { computeProposerIndexJs, computeSyncCommitteeIndicesJs } = require('./reference_selection');
const { now, ms, median, timeSync, equal, check, format, printTable } = require('./bench_support');

const sizes = (process.env.CS_BENCH_SIZES || '250000,1000000,2000000').split(',').map(Number);
const reps = Number(process.env.CS_BENCH_REPS || 11);
const seedCount = Number(process.env.CS_BENCH_SEEDS || 64);
const jsSyncReps = Number(process.env.CS_BENCH_JS_SYNC_REPS || 1);
const rounds = 90;
const committeeSize = 512;

const electra = { maxEffectiveBalance: 2048e9, effectiveBalanceIncrement: 1e9 };
const phase0 = { maxEffectiveBalance: 32e9, effectiveBalanceIncrement: 1e9 };

// Deterministic pseudo-random values (xorshift32).
function pseudoRandom(seed) {
    let x = seed >>> 0 || 1;
    return () => {
        x ^= x << 13;
        x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5;
        x >>>= 0;
        return x;
    };
}

function population(n, balances) {
    const next = pseudoRandom(n * 2 + (balances === 'mixed' ? 1 : 0));
    const validators = n + Math.floor(n / 16);
    const increments = new Uint16Array(validators);
    for (let v = 0; v < validators; v++) {
        increments[v] = balances === 'mixed' ? 16 + (next() % 2033) : 32;
    }
    const exited = new Uint8Array(validators);
    for (let k = 0; k < validators - n;) {
        const v = next() % validators;
        if (!exited[v]) {
            exited[v] = 1;
            k++;
        }
    }
    const active = new Uint32Array(n);
    for (let v = 0, k = 0; v < validators; v++) {
        if (!exited[v]) {
            active[k++] = v;
        }
    }
    return { active, increments };
}

function seedNumber(k) {
    const next = pseudoRandom(0x5eed + k * 7919);
    return Uint8Array.from({ length: 32 }, () => next() & 0xff);
}

// Mean milliseconds per call of fn over every seed, and the results.
function perSeed(fn, seeds) {
    const results = [];
    const start = now();
    for (const seed of seeds) {
        results.push(fn(seed));
    }
    return { perCall: ms(start) / seeds.length, results };
}

function measureProposers(p, seeds, row) {
    const { active, increments } = p;
    const forms = {
        electra: {
            addon: (seed) => addon.computeProposerIndexElectra(seed, active, increments,
                electra.maxEffectiveBalance, electra.effectiveBalanceIncrement, rounds),
            js: (seed) => computeProposerIndexJs(seed, active, increments, 2,
                electra.maxEffectiveBalance, electra.effectiveBalanceIncrement, rounds),
        },
        phase0: {
            addon: (seed) => addon.computeProposerIndex(seed, active, increments, addon.ByteCount.One,
                phase0.maxEffectiveBalance, phase0.effectiveBalanceIncrement, rounds),
            js: (seed) => computeProposerIndexJs(seed, active, increments, 1,
                phase0.maxEffectiveBalance, phase0.effectiveBalanceIncrement, rounds),
        },
    };
    for (const [name, form] of Object.entries(forms)) {
        const passes = [];
        let results = null;
        for (let r = 0; r < reps; r++) {
            const pass = perSeed(form.addon, seeds);
            passes.push(pass.perCall);
            results = pass.results;
        }
        const js = perSeed(form.js, seeds);
        check(equal(results, js.results), `${name} proposers at ${row.n}, ${row.balances}`);
        row[`${name}Proposer`] = median(passes);
        row[`${name}ProposerJs`] = js.perCall;
    }
}

function measureCommittees(p, row) {
    const { active, increments } = p;
    const seed = seedNumber(1 << 20);
    const electraCommittee = () => addon.computeSyncCommitteeIndicesElectra(seed, active, increments,
        committeeSize, electra.maxEffectiveBalance, electra.effectiveBalanceIncrement, rounds);
    const phase0Committee = () => addon.computeSyncCommitteeIndices(seed, active, increments,
        addon.ByteCount.One, committeeSize, phase0.maxEffectiveBalance,
        phase0.effectiveBalanceIncrement, rounds);

    const committeeTimes = [];
    const unshuffleTimes = [];
    let committee = null;
    for (let r = 0; r < reps; r++) {
        let start = now();
        committee = electraCommittee();
        committeeTimes.push(ms(start));
        start = now();
        addon.unshuffleList(active, seed, rounds);
        unshuffleTimes.push(ms(start));
    }
    row.electraSync = median(committeeTimes);
    row.unshuffle = median(unshuffleTimes);
    let reference = null;
    row.electraSyncJs = timeSync(() => {
        reference = computeSyncCommitteeIndicesJs(seed, active, increments, 2, committeeSize,
            electra.maxEffectiveBalance, electra.effectiveBalanceIncrement, rounds);
    }, jsSyncReps);
    check(equal(committee, reference), `Electra committee at ${row.n}, ${row.balances}`);

    const phase0Result = phase0Committee();
    row.phase0Sync = timeSync(phase0Committee, reps);
    row.phase0SyncJs = timeSync(() => {
        reference = computeSyncCommitteeIndicesJs(seed, active, increments, 1, committeeSize,
            phase0.maxEffectiveBalance, phase0.effectiveBalanceIncrement, rounds);
    }, jsSyncReps);
    check(equal(phase0Result, reference), `phase0 committee at ${row.n}, ${row.balances}`);
}

function ratio(js, native) {
    return `${format(js / native, js / native >= 100 ? 0 : 1)}x`;
}

function main() {
    const cpu = os.cpus()[0];
    console.log(`consensus-shuffle selection benchmark: node ${process.version}, ${cpu ? cpu.model : 'unknown CPU'}`);
    console.log(`rounds ${rounds}; addon: medians of ${reps} runs, proposers as the mean per call over ${seedCount} seeds; ` +
        `plain JS: proposers over the same seeds, committees ${jsSyncReps} run(s); times in ms\n`);
    const seeds = Array.from({ length: seedCount }, (_, k) => seedNumber(k));
    const rows = [];
    for (const n of sizes) {
        for (const balances of ['all 32', 'mixed']) {
            const p = population(n, balances === 'mixed' ? 'mixed' : 'all32');
            const row = { n, balances };
            measureProposers(p, seeds, row);
            measureCommittees(p, row);
            rows.push(row);
        }
    }
    printTable([
        ['n', (r) => String(r.n)],
        ['balances', (r) => r.balances],
        ['computeProposerIndexElectra (per call)', (r) => format(r.electraProposer, 3)],
        ['plain JS', (r) => format(r.electraProposerJs, 1)],
        ['JS / addon', (r) => ratio(r.electraProposerJs, r.electraProposer)],
        ['computeSyncCommitteeIndicesElectra (512)', (r) => format(r.electraSync)],
        ['unshuffleList (same run)', (r) => format(r.unshuffle)],
        ['committee / unshuffle', (r) => `${format(r.electraSync / r.unshuffle)}x`],
        ['plain JS', (r) => format(r.electraSyncJs, 0)],
        ['JS / addon', (r) => ratio(r.electraSyncJs, r.electraSync)],
        ['computeProposerIndex, One (per call)', (r) => format(r.phase0Proposer, 3)],
        ['plain JS', (r) => format(r.phase0ProposerJs, 1)],
        ['JS / addon', (r) => ratio(r.phase0ProposerJs, r.phase0Proposer)],
        ['computeSyncCommitteeIndices, One (512)', (r) => format(r.phase0Sync)],
        ['plain JS', (r) => format(r.phase0SyncJs, 0)],
        ['JS / addon', (r) => ratio(r.phase0SyncJs, r.phase0Sync)],
    ], rows);
}

try {
    main();
} catch (error) {
    console.error(error);
    process.exitCode = 1;
}
