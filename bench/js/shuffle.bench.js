'use strict';
// npm run bench: the JavaScript-side cost of the shuffle exports at mainnet scale, with a plain
// JavaScript implementation of the same shuffle as reference. Prints a table of medians.
//
// Environment: CS_BENCH_SIZES (comma-separated list sizes), CS_BENCH_REPS (native repetitions),
// CS_BENCH_JS_REPS (repetitions of the JavaScript reference), CS_BENCH_GET_PASSES (warm passes
// of ComputeShuffledIndex.get over all indices).
const os = require('node:os');
const path = require('node:path');

const addon = require(path.resolve(__dirname, '..', '..'));
const { shuffleListJs } = require('./reference_shuffle');
const { now, ms, median, timeSync, timeAsync, equal, check, format, printTable } = require('./bench_support');

const sizes = (process.env.CS_BENCH_SIZES || '250000,1000000,2000000').split(',').map(Number);
const reps = Number(process.env.CS_BENCH_REPS || 11);
const jsReps = Number(process.env.CS_BENCH_JS_REPS || 3);
const getPasses = Number(process.env.CS_BENCH_GET_PASSES || 3);
const rounds = 90;

function seedFor(n) {
    const seed = new Uint8Array(32);
    for (let i = 0; i < 32; i++) {
        seed[i] = (n * 31 + i * 97) & 0xff;
    }
    return seed;
}

async function measure(n) {
    const list = Uint32Array.from({ length: n }, (_, i) => i);
    const seed = seedFor(n);
    const row = { n };

    // Results are checked once against each other and against the JavaScript reference.
    const unshuffled = addon.unshuffleList(list, seed, rounds);
    check(equal(addon.shuffleList(unshuffled, seed, rounds), list), `round trip at ${n}`);
    check(equal(await addon.asyncUnshuffleList(list, seed, rounds), unshuffled), `async at ${n}`);

    row.unshuffle = timeSync(() => addon.unshuffleList(list, seed, rounds), reps);
    row.shuffle = timeSync(() => addon.shuffleList(list, seed, rounds), reps);

    let reference = null;
    row.js = timeSync(() => {
        reference = shuffleListJs(list, seed, rounds, false);
    }, jsReps);
    check(equal(reference, unshuffled), `JavaScript reference at ${n}`);
    row.ratio = row.js / row.unshuffle;

    row.asyncLatency = await timeAsync(() => addon.asyncUnshuffleList(list, seed, rounds), reps);
    for (const inFlight of [4, 8]) {
        const total = await timeAsync(
            () => Promise.all(Array.from({ length: inFlight }, () => addon.asyncUnshuffleList(list, seed, rounds))),
            Math.max(3, reps >> 1));
        row[`perShuffle${inFlight}`] = total / inFlight;
    }

    // Time the JavaScript thread spends inside one async call: the argument conversion, the copy
    // of the indices and the queueing. Each call is awaited before the next one.
    const blocked = [];
    for (let i = 0; i < reps; i++) {
        const start = now();
        const pending = addon.asyncUnshuffleList(list, seed, rounds);
        blocked.push(ms(start));
        await pending;
    }
    row.blocked = median(blocked);
    row.copy = timeSync(() => list.slice(), reps);

    const csiSeed = seedFor(n + 1);
    const constructions = [];
    let csi = null;
    for (let i = 0; i < 3; i++) {
        const start = now();
        csi = new addon.ComputeShuffledIndex(csiSeed, n, rounds);
        csi.get(0);
        constructions.push(ms(start));
    }
    row.csiFirst = median(constructions);
    // one pass fills the caches; then warm passes over every index
    for (let i = 0; i < n; i++) {
        csi.get(i);
    }
    const warm = [];
    let sum = 0;
    for (let pass = 0; pass < getPasses; pass++) {
        const start = now();
        for (let i = 0; i < n; i++) {
            sum += csi.get(i);
        }
        warm.push((ms(start) * 1e6) / n);
    }
    check(sum === getPasses * ((n * (n - 1)) / 2), `ComputeShuffledIndex permutation at ${n}`);
    row.getWarm = median(warm);
    return row;
}

async function main() {
    const cpu = os.cpus()[0];
    console.log(`consensus-shuffle JavaScript benchmark: node ${process.version}, ${cpu ? cpu.model : 'unknown CPU'}`);
    console.log(`rounds ${rounds}; medians of ${reps} runs (JavaScript reference: ${jsReps}); times in ms unless noted\n`);
    const rows = [];
    for (const n of sizes) {
        rows.push(await measure(n));
    }
    const columns = [
        ['n', (r) => String(r.n)],
        ['unshuffleList', (r) => format(r.unshuffle)],
        ['shuffleList', (r) => format(r.shuffle)],
        ['plain JS unshuffle', (r) => format(r.js, 1)],
        ['JS / native', (r) => `${format(r.ratio, 1)}x`],
        ['async latency', (r) => format(r.asyncLatency)],
        ['async, 4 in flight (per shuffle)', (r) => format(r.perShuffle4)],
        ['async, 8 in flight (per shuffle)', (r) => format(r.perShuffle8)],
        ['JS thread blocked per async call', (r) => format(r.blocked, 3)],
        ['Uint32Array copy (slice)', (r) => format(r.copy, 3)],
        ['ComputeShuffledIndex new + first get', (r) => format(r.csiFirst, 3)],
        ['get, warm (ns/call)', (r) => format(r.getWarm, 0)],
    ];
    printTable(columns, rows);
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
