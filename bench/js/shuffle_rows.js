'use strict';
// Rows of the whole-list shuffle, the asynchronous shuffle and ComputeShuffledIndex, each next
// to the plain JavaScript shuffle of bench/js/reference_shuffle.js or the plain JavaScript
// compute_shuffled_index of bench/js/reference_selection.js.
const { shuffleListJs } = require('./reference_shuffle');
const { computeShuffledIndex } = require('./reference_selection');
const { now, elapsedMs, summarize, equal, check, formatCount } = require('./runner');
const { rounds, seedNumber, identity, distinctQueries, lastOnly } = require('./inputs');

// The identity list of n, a seed, and the addon's unshuffle of it: entry i is also the
// shuffled position of i, i.e. the answer of ComputeShuffledIndex.get(i) for that seed.
const listInputs = lastOnly((n) => {
    const list = identity(n);
    const seed = seedNumber(n);
    return { list, seed, unshuffled: null };
});

function inputsWithResult(addon, n) {
    const inputs = listInputs(n);
    if (!inputs.unshuffled) {
        inputs.unshuffled = addon.unshuffleList(inputs.list, inputs.seed, rounds);
    }
    return inputs;
}

function shuffleTables(runner, addon, cfg) {
    const jsOpts = { count: cfg.jsReps, min: 1, warmup: 0, budgetMs: cfg.jsBudgetMs };
    const addonOpts = { count: cfg.reps, warmup: 1 };
    const jsUnshuffle = new Map(); // n -> stats of the plain JavaScript unshuffle

    const listRows = [];
    for (const n of cfg.shuffleSizes) {
        listRows.push({
            what: 'unshuffleList',
            n,
            async run(m) {
                const { list, seed, unshuffled } = inputsWithResult(addon, n);
                await m.addon(() => addon.unshuffleList(list, seed, rounds), addonOpts);
                let reference = null;
                jsUnshuffle.set(n, await m.js(() => {
                    reference = shuffleListJs(list, seed, rounds, false);
                }, jsOpts));
                check(equal(reference, unshuffled), `plain JS unshuffle at ${n}`);
            },
        });
        listRows.push({
            what: 'shuffleList',
            n,
            async run(m) {
                const { list, seed, unshuffled } = inputsWithResult(addon, n);
                const shuffled = addon.shuffleList(list, seed, rounds);
                check(equal(addon.shuffleList(unshuffled, seed, rounds), list), `round trip at ${n}`);
                await m.addon(() => addon.shuffleList(list, seed, rounds), addonOpts);
                if (n > cfg.jsShuffleListMax) {
                    m.row.jsNote = 'quick: skipped';
                    return;
                }
                let reference = null;
                await m.js(() => {
                    reference = shuffleListJs(list, seed, rounds, true);
                }, jsOpts);
                check(equal(reference, shuffled), `plain JS shuffle at ${n}`);
            },
        });
    }
    if (!cfg.full) {
        runner.skip('shuffle', `the plain JS shuffleList above ${formatCount(cfg.jsShuffleListMax)} ` +
            '(it costs as much as the plain JS unshuffle)');
    }
    runner.table({
        id: 'shuffle',
        title: `Whole-list shuffle, ${rounds} rounds`,
        legend: ['plain JS: bench/js/reference_shuffle.js, one pass per round over the pairs.'],
        rows: listRows,
    });

    const asyncRows = [];
    for (const n of cfg.shuffleSizes) {
        asyncRows.push({
            what: 'asyncUnshuffleList, latency',
            n,
            async run(m) {
                const { list, seed, unshuffled } = inputsWithResult(addon, n);
                check(equal(await addon.asyncUnshuffleList(list, seed, rounds), unshuffled),
                    `asyncUnshuffleList at ${n}`);
                await m.addon(() => addon.asyncUnshuffleList(list, seed, rounds), addonOpts);
                m.row.js = jsUnshuffle.get(n) || null;
            },
        });
        for (const inFlight of [4, 8]) {
            asyncRows.push({
                what: `asyncUnshuffleList, ${inFlight} in flight`,
                n,
                fields: { inFlight },
                async run(m) {
                    const { list, seed, unshuffled } = inputsWithResult(addon, n);
                    const all = () => Promise.all(Array.from({ length: inFlight },
                        () => addon.asyncUnshuffleList(list, seed, rounds)));
                    for (const result of await all()) {
                        check(equal(result, unshuffled), `${inFlight} in flight at ${n}`);
                    }
                    await m.addon(all, { count: Math.max(3, cfg.reps >> 1), perCall: inFlight });
                    m.row.js = jsUnshuffle.get(n) || null;
                },
            });
        }
        asyncRows.push({
            what: 'JS thread per async call',
            n,
            async run(m) {
                // Only the call itself: argument conversion, reference and queueing. Each call
                // is awaited, untimed, before the next.
                const { list, seed } = inputsWithResult(addon, n);
                const samples = [];
                await addon.asyncUnshuffleList(list, seed, rounds);
                for (let i = 0; i < cfg.reps; i++) {
                    const start = now();
                    const pending = addon.asyncUnshuffleList(list, seed, rounds);
                    samples.push(elapsedMs(start));
                    await pending;
                }
                m.row.addon = summarize(samples);
                m.row.jsNote = 'n/a';
            },
        });
        asyncRows.push({
            what: 'Uint32Array slice (for scale)',
            n,
            async run(m) {
                const { list } = inputsWithResult(addon, n);
                await m.addon(() => list.slice(), addonOpts);
                m.row.jsNote = 'n/a';
            },
        });
    }
    runner.table({
        id: 'async',
        title: `Asynchronous shuffle, ${rounds} rounds`,
        legend: [
            'latency: one call awaited at a time. k in flight: k calls started together and',
            'awaited with Promise.all, time per shuffle (the Node.js thread pool has',
            `${process.env.UV_THREADPOOL_SIZE || 4} threads). plain JS: the synchronous unshuffle of the first table.`,
        ],
        rows: asyncRows,
    });

    csiTable(runner, addon, cfg, addonOpts);
}

function csiTable(runner, addon, cfg, addonOpts) {
    const jsPerIndex = new Map(); // n -> stats of one plain JavaScript compute_shuffled_index
    const seedFor = (n) => seedNumber(n + 1);
    const expectedFor = lastOnly((n) => addon.unshuffleList(identity(n), seedFor(n), rounds));

    // The plain JavaScript compute_shuffled_index, per index over a fixed set of queries; the
    // same figure stands beside every row of its size.
    async function jsFor(m, n) {
        if (!jsPerIndex.has(n)) {
            const expected = expectedFor(n);
            const queries = distinctQueries(n, Math.min(n, cfg.csiJsQueries), 3);
            const results = new Uint32Array(queries.length);
            const seed = seedFor(n);
            const stats = await m.js(() => {
                for (let k = 0; k < queries.length; k++) {
                    results[k] = computeShuffledIndex(queries[k], n, seed, rounds);
                }
            }, { count: cfg.jsReps, warmup: 0, perCall: queries.length, budgetMs: cfg.jsBudgetMs });
            for (let k = 0; k < queries.length; k++) {
                check(results[k] === expected[queries[k]], `plain JS compute_shuffled_index at ${n}`);
            }
            jsPerIndex.set(n, stats);
        }
        m.row.js = jsPerIndex.get(n);
    }

    const rows = [];
    for (const n of cfg.csiSizes) {
        rows.push({
            what: 'new + first get',
            n,
            async run(m) {
                const expected = expectedFor(n);
                const seed = seedFor(n);
                const queries = distinctQueries(n, Math.min(n, 64), 1);
                let k = 0;
                check(new addon.ComputeShuffledIndex(seed, n, rounds).get(queries[0]) ===
                    expected[queries[0]], `first get at ${n}`);
                await m.addon(() => {
                    const csi = new addon.ComputeShuffledIndex(seed, n, rounds);
                    return csi.get(queries[k++ % queries.length]) < 0;
                }, addonOpts);
                await jsFor(m, n);
            },
        });
        // The costliest single get among the first 4n / 1024 + 64 distinct queries of a fresh
        // instance: the one that builds the permutation table (at n / 1024 distinct queries, at
        // least 16), which costs about one unshuffleList.
        rows.push({
            what: 'get that builds the table',
            n,
            async run(m) {
                const expected = expectedFor(n);
                const seed = seedFor(n);
                const queries = distinctQueries(n, Math.min(n, Math.floor((4 * n) / 1024) + 64), 5);
                const samples = [];
                for (let s = 0; s < cfg.reps; s++) {
                    const csi = new addon.ComputeShuffledIndex(seed, n, rounds);
                    let costliest = 0;
                    for (const q of queries) {
                        const start = now();
                        const got = csi.get(q);
                        costliest = Math.max(costliest, elapsedMs(start));
                        check(got === expected[q], `get at ${n}`);
                    }
                    samples.push(costliest);
                }
                m.row.addon = summarize(samples);
            },
        });
        // Per call over the first K distinct queries of a fresh instance, the switch to the table
        // included once K reaches it.
        for (const k of cfg.csiFirstK.filter((k) => k <= n)) {
            rows.push({
                what: `get, first ${formatCount(k)} distinct`,
                n,
                fields: { firstK: k },
                async run(m) {
                    const expected = expectedFor(n);
                    const seed = seedFor(n);
                    const queries = distinctQueries(n, k, 2);
                    const checked = new addon.ComputeShuffledIndex(seed, n, rounds);
                    for (const q of queries) {
                        check(checked.get(q) === expected[q], `first ${k} gets at ${n}`);
                    }
                    const samples = [];
                    for (let s = 0; s < cfg.reps; s++) {
                        const csi = new addon.ComputeShuffledIndex(seed, n, rounds);
                        let sum = 0;
                        const start = now();
                        for (let i = 0; i < k; i++) {
                            sum += csi.get(queries[i]);
                        }
                        samples.push(elapsedMs(start) / k);
                        check(sum >= 0, 'sum');
                    }
                    m.row.addon = summarize(samples);
                    await jsFor(m, n);
                },
            });
        }
        for (const order of ['index order', 'random order']) {
            rows.push({
                what: `get, warm, ${order}`,
                n,
                fields: { order },
                async run(m) {
                    const expected = expectedFor(n);
                    const seed = seedFor(n);
                    const w = Math.min(n, cfg.csiWorkingSet);
                    const queries = order === 'index order'
                        ? Uint32Array.from({ length: w }, (_, i) => (n - w) / 2 + i)
                        : distinctQueries(n, w, 4);
                    const csi = new addon.ComputeShuffledIndex(seed, n, rounds);
                    // The warm-up pass, checked.
                    for (const q of queries) {
                        check(csi.get(q) === expected[q], `warm get at ${n}`);
                    }
                    let sum = 0;
                    await m.addon(() => {
                        for (let i = 0; i < queries.length; i++) {
                            sum += csi.get(queries[i]);
                        }
                    }, { count: cfg.reps, warmup: 0, perCall: queries.length });
                    check(sum > 0, 'warm get sum');
                    await jsFor(m, n);
                },
            });
        }
    }
    runner.table({
        id: 'csi',
        title: `ComputeShuffledIndex, ${rounds} rounds (time per get)`,
        legend: [
            'new + first get: a fresh instance and one get. get that builds the table: the costliest',
            'single get of a fresh instance, the one after which it answers from the whole permutation',
            '(at n / 1024 distinct queries, at least 16). first K distinct: a fresh instance',
            'answering K distinct queries in a random order, per call. warm: repeated passes over',
            `the same ${formatCount(cfg.csiWorkingSet)} queries (all n when smaller) after one untimed pass.`,
            'plain JS: one compute_shuffled_index, nothing cached, per index (the same figure on',
            'every row of a size).',
        ],
        rows,
    });
}

module.exports = { shuffleTables };
