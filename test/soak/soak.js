'use strict';
// Soak: a long run of calls of every export, with the process's resident set size sampled after
// garbage collection at regular intervals. Memory that the module failed to give back (a result
// buffer, a class record or an async task record that outlives its JavaScript owner, or native
// scratch memory never freed) shows up as RSS that keeps growing once the run has warmed up.
// Every result is also compared with the result computed for the same inputs at the start.
//
//   node --expose-gc test/soak/soak.js [--calls N] [--samples S] [--bound-mib B] [--no-bound]
//                                      [--addon FILE] [--only NAME,...]
//
// --calls      calls of each export (default 1000000)
// --samples    RSS samples over the run (default 20); the first half is warm-up
// --bound-mib  largest allowed growth from the end of warm-up to the last sample (default 16)
// --no-bound   report the growth without judging it (for builds whose allocator keeps freed
//              memory on purpose, such as AddressSanitizer's quarantine)
// --addon      a .node file to load instead of the package's addon
// --only       a comma-separated list of the exports to run (default: all)
//
// Prints one JSON line with the samples and the verdict; exits 1 on a wrong result or when the
// growth is above the bound.
const assert = require('node:assert/strict');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const {
    proposerCases,
    syncCommitteeCases,
    randomIndices,
    randomSeed,
} = require(path.join(root, 'test', 'js', 'support', 'fixtures'));
const { equal } = require(path.join(root, 'test', 'js', 'support', 'values'));
// collect() waits until the finalizers of collected arrays and instances, which run from the
// event loop, have run.
const { collect } = require(path.join(root, 'test', 'js', 'support', 'gc'));

function parseArgs(argv) {
    const options = { calls: 1000000, samples: 20, boundMiB: 16, bound: true, addon: root };
    for (let i = 0; i < argv.length; i++) {
        const arg = argv[i];
        const next = () => {
            const value = Number(argv[++i]);
            assert.ok(Number.isFinite(value) && value > 0, `${arg} needs a positive number`);
            return value;
        };
        if (arg === '--calls') {
            options.calls = next();
        } else if (arg === '--samples') {
            options.samples = next();
        } else if (arg === '--bound-mib') {
            options.boundMiB = next();
        } else if (arg === '--no-bound') {
            options.bound = false;
        } else if (arg === '--only') {
            options.only = argv[++i].split(',');
        } else if (arg === '--addon') {
            options.addon = path.resolve(argv[++i]);
        } else {
            throw new Error(`unknown argument ${arg}`);
        }
    }
    assert.ok(options.samples >= 5, '--samples must be at least 5');
    return options;
}

const options = parseArgs(process.argv.slice(2));
const addon = require(options.addon);

// A small pool of inputs per export with their results, computed once; call i uses input
// i mod pool size and must reproduce its result.
const k_pool = 8;
const shuffleInputs = Array.from({ length: k_pool }, (_, k) => ({
    list: randomIndices(128 + k, 500 + k),
    seed: randomSeed(600 + k),
    rounds: k % 2 === 0 ? 90 : 10,
}));
const proposer = proposerCases.find((c) => c.name === 'electra_minimal');
const committee = syncCommitteeCases.find((c) => c.name === 'electra_minimal');
const instance = new addon.ComputeShuffledIndex(randomSeed(700), 4096, 90);

function expectEqual(ok, name, i) {
    if (!ok) {
        throw new Error(`${name}: wrong result at call ${i}`);
    }
}

const syncExports = [
    ['shuffleList', () => {
        const results = shuffleInputs.map((x) => addon.shuffleList(x.list, x.seed, x.rounds));
        return (i) => {
            const x = shuffleInputs[i % k_pool];
            expectEqual(equal(addon.shuffleList(x.list, x.seed, x.rounds), results[i % k_pool]), 'shuffleList', i);
        };
    }],
    ['unshuffleList', () => {
        const results = shuffleInputs.map((x) => addon.unshuffleList(x.list, x.seed, x.rounds));
        return (i) => {
            const x = shuffleInputs[i % k_pool];
            expectEqual(equal(addon.unshuffleList(x.list, x.seed, x.rounds), results[i % k_pool]), 'unshuffleList', i);
        };
    }],
    ['computeProposerIndexElectra', () => {
        const c = proposer;
        const call = (seed) => addon.computeProposerIndexElectra(seed, c.activeIndices, c.increments,
            c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds);
        return (i) => expectEqual(call(c.seeds[i % c.seeds.length]) === c.results[i % c.seeds.length],
            'computeProposerIndexElectra', i);
    }],
    ['computeProposerIndex', () => {
        const c = proposer;
        const call = (seed) => addon.computeProposerIndex(seed, c.activeIndices, c.increments, c.byteCount,
            c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds);
        return (i) => expectEqual(call(c.seeds[i % c.seeds.length]) === c.results[i % c.seeds.length],
            'computeProposerIndex', i);
    }],
    ['computeSyncCommitteeIndicesElectra', () => {
        const c = committee;
        return (i) => expectEqual(equal(addon.computeSyncCommitteeIndicesElectra(c.seed, c.activeIndices, c.increments,
            c.size, c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds), c.result),
        'computeSyncCommitteeIndicesElectra', i);
    }],
    ['computeSyncCommitteeIndices', () => {
        const c = committee;
        return (i) => expectEqual(equal(addon.computeSyncCommitteeIndices(c.seed, c.activeIndices, c.increments,
            c.byteCount, c.size, c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds), c.result),
        'computeSyncCommitteeIndices', i);
    }],
    ['new ComputeShuffledIndex', () => {
        const seeds = shuffleInputs.map((x) => x.seed);
        const first = seeds.map((s) => new addon.ComputeShuffledIndex(s, 1000, 90).get(7));
        return (i) => expectEqual(new addon.ComputeShuffledIndex(seeds[i % k_pool], 1000, 90).get(7) === first[i % k_pool],
            'new ComputeShuffledIndex', i);
    }],
    ['ComputeShuffledIndex.prototype.get', () => {
        // one long-lived instance: its caches fill during warm-up and stay as they are
        const answers = Array.from({ length: 4096 }, (_, k) => instance.get(k));
        return (i) => expectEqual(instance.get(i % 4096) === answers[i % 4096], 'get', i);
    }],
];

const asyncExports = [
    ['asyncShuffleList', 'shuffleList'],
    ['asyncUnshuffleList', 'unshuffleList'],
].map(([name, syncName]) => [name, () => {
    const results = shuffleInputs.map((x) => addon[syncName](x.list, x.seed, x.rounds));
    return async (from, to) => {
        const pending = [];
        for (let i = from; i < to; i++) {
            const x = shuffleInputs[i % k_pool];
            pending.push(addon[name](x.list, x.seed, x.rounds)
                .then((r) => expectEqual(equal(r, results[i % k_pool]), name, i)));
        }
        await Promise.all(pending);
    };
}]);

const k_async_batch = 500;

// The sync calls yield to the event loop every k_yield calls, as a server does between requests.
// Node-API runs the finalizers of collected instances and arrays from the event loop, so a loop
// that never yields keeps every collected record's memory until it ends: 50 000 instances of
// ComputeShuffledIndex built in one synchronous loop took RSS to about 390 MiB, which the C
// allocator then kept. Such peaks would hide the slow growth that a leak causes.
const k_yield = 1000;

async function main() {
    const chosen = ([name]) => !options.only || options.only.includes(name);
    const sync = syncExports.filter(chosen).map(([name, make]) => [name, make()]);
    const asyncCalls = asyncExports.filter(chosen).map(([name, make]) => [name, make()]);
    assert.ok(sync.length + asyncCalls.length > 0, 'no export chosen');
    const perSample = Math.ceil(options.calls / options.samples);
    const started = Date.now();

    await collect();
    const initialMiB = process.memoryUsage().rss / 2 ** 20;
    const samples = [];
    for (let s = 0; s < options.samples; s++) {
        const from = s * perSample;
        const to = Math.min(options.calls, from + perSample);
        for (const [, call] of sync) {
            for (let i = from; i < to; i++) {
                call(i);
                if (i % k_yield === k_yield - 1) {
                    await new Promise((resolve) => setImmediate(resolve));
                }
            }
        }
        for (const [, run] of asyncCalls) {
            for (let i = from; i < to; i += k_async_batch) {
                await run(i, Math.min(to, i + k_async_batch));
            }
        }
        await collect();
        samples.push(process.memoryUsage().rss / 2 ** 20);
    }

    // RSS climbs in steps over the first part of a run, as the allocator's arenas (one per
    // thread-pool thread that allocates results) and the engine's heap settle; from then on a
    // leak is a steady climb, and the second half of the run is judged.
    const warmUp = Math.floor(options.samples / 2);
    const afterWarmUp = samples[warmUp - 1];
    const last = samples[samples.length - 1];
    const growth = last - afterWarmUp;
    const report = {
        exports: [...sync, ...asyncCalls].map(([name]) => name),
        callsPerExport: options.calls,
        seconds: (Date.now() - started) / 1000,
        rssMiB: { initial: round(initialMiB), afterWarmUp: round(afterWarmUp), last: round(last),
                  max: round(Math.max(...samples.slice(warmUp - 1))) },
        samplesMiB: samples.map(round),
        growthMiB: round(growth),
        boundMiB: options.bound ? options.boundMiB : null,
        flat: options.bound ? growth < options.boundMiB : null,
    };
    console.log(JSON.stringify(report));
    if (options.bound && !report.flat) {
        process.exitCode = 1;
    }
}

function round(x) {
    return Math.round(x * 10) / 10;
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
