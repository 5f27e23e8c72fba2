'use strict';
// Rows of the four selection exports at mainnet scale, the Electra committee against one
// unshuffleList of the same list, and the Gloas payload-timeliness committee, each next to the
// plain JavaScript selection of bench/js/reference_selection.js.
//
// Electra rows use (2048e9, 1e9) and two random bytes per draw; phase0 rows use ByteCount.One
// and (32e9, 1e9).
const {
    computeProposerIndexJs,
    computeSyncCommitteeIndicesJs,
    computeBalanceWeightedSelectionJs,
} = require('./reference_selection');
const {
    now, elapsedMs, summarize, equal, check, formatTime, formatSpread, formatRatio, formatCount,
} = require('./runner');
const { rounds, seedNumber, population, distinctQueries, lastOnly } = require('./inputs');

const committeeSize = 512;
const electra = { max: 2048e9, increment: 1e9, byteCount: 2 };
const phase0 = { max: 32e9, increment: 1e9, byteCount: 1 };
const balanceSets = ['32 ETH', 'mixed'];

function selectionTables(runner, addon, cfg) {
    const populationOf = lastOnly(population);
    const jsOpts = { count: cfg.jsReps, min: 1, warmup: 0, budgetMs: cfg.jsBudgetMs };
    const seeds = Array.from({ length: cfg.proposerSeeds }, (_, k) => seedNumber(k));
    const committeeSeed = seedNumber(1 << 20);

    const forms = {
        computeProposerIndexElectra: {
            addon: (p, seed) => addon.computeProposerIndexElectra(seed, p.active, p.increments,
                electra.max, electra.increment, rounds),
            js: (p, seed) => computeProposerIndexJs(seed, p.active, p.increments, 2, electra.max,
                electra.increment, rounds),
        },
        computeProposerIndex: {
            addon: (p, seed) => addon.computeProposerIndex(seed, p.active, p.increments,
                addon.ByteCount.One, phase0.max, phase0.increment, rounds),
            js: (p, seed) => computeProposerIndexJs(seed, p.active, p.increments, 1, phase0.max,
                phase0.increment, rounds),
        },
        computeSyncCommitteeIndicesElectra: {
            addon: (p, seed) => addon.computeSyncCommitteeIndicesElectra(seed, p.active,
                p.increments, committeeSize, electra.max, electra.increment, rounds),
            js: (p, seed) => computeSyncCommitteeIndicesJs(seed, p.active, p.increments, 2,
                committeeSize, electra.max, electra.increment, rounds),
        },
        computeSyncCommitteeIndices: {
            addon: (p, seed) => addon.computeSyncCommitteeIndices(seed, p.active, p.increments,
                addon.ByteCount.One, committeeSize, phase0.max, phase0.increment, rounds),
            js: (p, seed) => computeSyncCommitteeIndicesJs(seed, p.active, p.increments, 1,
                committeeSize, phase0.max, phase0.increment, rounds),
        },
    };

    // Proposers: per call, over every seed in turn.
    const proposerRow = (name, n, balances) => ({
        what: `${shortNames[name]}, ${balances}`,
        n,
        fields: { export: name, balances },
        async run(m) {
            const p = populationOf(n, balances);
            const form = forms[name];
            const results = new Array(seeds.length);
            const expected = seeds.map((seed) => form.addon(p, seed));
            await m.addon(() => {
                for (let s = 0; s < seeds.length; s++) {
                    results[s] = form.addon(p, seeds[s]);
                }
            }, { count: cfg.reps, perCall: seeds.length });
            check(equal(results, expected), `${name} is deterministic at ${n}`);
            await m.js(() => {
                for (let s = 0; s < seeds.length; s++) {
                    results[s] = form.js(p, seeds[s]);
                }
            }, { ...jsOpts, perCall: seeds.length });
            check(equal(results, expected), `plain JS ${name} at ${n}, ${balances}`);
        },
    });

    // Committees. The Electra committee alternates with one unshuffleList of the same active
    // list, so that both see the same machine load; the ratio of each pair is kept.
    const committeeRow = (name, n, balances) => ({
        what: `${shortNames[name]}, ${balances}`,
        n,
        fields: { export: name, balances },
        async run(m) {
            const p = populationOf(n, balances);
            const form = forms[name];
            const expected = form.addon(p, committeeSeed);
            if (name === 'computeSyncCommitteeIndicesElectra') {
                addon.unshuffleList(p.active, committeeSeed, rounds);
                const committee = [];
                const unshuffle = [];
                const ratio = [];
                for (let r = 0; r < cfg.reps; r++) {
                    let start = now();
                    form.addon(p, committeeSeed);
                    committee.push(elapsedMs(start));
                    start = now();
                    addon.unshuffleList(p.active, committeeSeed, rounds);
                    unshuffle.push(elapsedMs(start));
                    ratio.push(committee[r] / unshuffle[r]);
                }
                m.row.addon = summarize(committee);
                m.series('unshuffleList', summarize(unshuffle));
                m.series('ratio', summarize(ratio));
            } else {
                await m.addon(() => form.addon(p, committeeSeed), { count: cfg.reps });
            }
            if (name === 'computeSyncCommitteeIndicesElectra' && balances === '32 ETH' &&
                !cfg.electraCommitteeJs) {
                m.row.jsNote = 'quick: skipped';
                return;
            }
            let reference = null;
            await m.js(() => {
                reference = form.js(p, committeeSeed);
            }, jsOpts);
            check(equal(reference, expected), `plain JS ${name} at ${n}, ${balances}`);
        },
    });

    const rows = [];
    for (const n of cfg.selectionSizes) {
        for (const balances of balanceSets) {
            rows.push(proposerRow('computeProposerIndexElectra', n, balances));
            rows.push(proposerRow('computeProposerIndex', n, balances));
            rows.push(committeeRow('computeSyncCommitteeIndicesElectra', n, balances));
            rows.push(committeeRow('computeSyncCommitteeIndices', n, balances));
        }
    }
    if (!cfg.electraCommitteeJs) {
        runner.skip('selection', 'the plain JS Electra committee at 32 ETH (about 32 000 draws, each a ' +
            `${rounds}-round compute_shuffled_index: some 15 s a run)`);
    }
    const selection = runner.table({
        id: 'selection',
        title: `Proposer and sync-committee selection, ${rounds} rounds`,
        legend: [
            'proposer: computeProposerIndex, per call, over the same seeds for both; committee:',
            'computeSyncCommitteeIndices, 512 members; both with ByteCount.One and',
            'MAX_EFFECTIVE_BALANCE 32 ETH. Electra: the Electra exports, two bytes and 2048 ETH.',
            'n active validators of n + n/16; "mixed": balances spread over 16 .. 2048 ETH.',
            'plain JS: the consensus specification\'s loops, one compute_shuffled_index per draw.',
        ],
        rows,
    });

    runner.table({
        id: 'ratio',
        title: 'Electra sync committee against one unshuffleList of the same list, same run',
        columns: ratioColumns,
        rows: [],
        after(table) {
            table.results = selection.results.filter((r) =>
                r.export === 'computeSyncCommitteeIndicesElectra' && r.series);
        },
    });

    gloasTable(runner, addon, cfg, jsOpts);
}

const ratioColumns = {
    header: ['balances', 'n', 'committee', 'IQR', 'unshuffleList', 'IQR', 'ratio', 'IQR', '#'],
    textColumns: 1,
    cells(r) {
        const u = r.series.unshuffleList;
        const q = r.series.ratio;
        return [r.balances, formatCount(r.n), formatTime(r.addon.median), formatSpread(r.addon),
            formatTime(u.median), formatSpread(u), formatRatio(q.median),
            q.count > 1 ? `${q.q1.toFixed(2)}–${q.q3.toFixed(2)}` : '', String(q.count)];
    },
    legend: [
        'Each committee call is followed by one unshuffleList of its active list; ratio: the',
        'median of the pairs\' ratios, IQR its 25th–75th percentile; #: pairs.',
    ],
};

// The Gloas payload-timeliness committee: compute_balance_weighted_selection with
// shuffle_indices=False is computeSyncCommitteeIndicesElectra at rounds 0.
function gloasTable(runner, addon, cfg, jsOpts) {
    const candidatesCount = 31250;
    const ptcSize = 512;
    const seed = seedNumber(0x6105);
    const rows = balanceSets.map((balances) => ({
        what: balances,
        n: candidatesCount,
        fields: { export: 'computeSyncCommitteeIndicesElectra', balances, rounds: 0 },
        async run(m) {
            // One slot's candidates: 31 250 validators of a 1M population, in committee order.
            const p = population(1000000, balances);
            const picks = distinctQueries(p.active.length, candidatesCount, 5);
            const candidates = picks.map((k) => p.active[k]);
            const ptc = () => addon.computeSyncCommitteeIndicesElectra(seed, candidates,
                p.increments, ptcSize, electra.max, electra.increment, 0);
            const expected = ptc();
            const reference = computeBalanceWeightedSelectionJs(seed, candidates, p.increments,
                ptcSize, false, 0);
            check(equal(reference, expected), `plain JS payload-timeliness committee, ${balances}`);
            await m.addon(ptc, { count: cfg.reps * 4, warmup: 2 });
            let result = null;
            await m.js(() => {
                result = computeBalanceWeightedSelectionJs(seed, candidates, p.increments,
                    ptcSize, false, 0);
            }, { ...jsOpts, count: cfg.jsReps * 4, warmup: 1 });
            check(equal(result, expected), 'plain JS payload-timeliness committee, timed');
        },
    }));
    runner.table({
        id: 'gloas',
        title: 'Gloas payload-timeliness committee: 512 of 31 250 candidates, rounds 0',
        legend: [
            'computeSyncCommitteeIndicesElectra(seed, candidates, increments, 512, 2048e9, 1e9, 0);',
            'rows: the candidates\' balances, 32 ETH each or spread over 16 .. 2048 ETH (mixed).',
            'plain JS: compute_balance_weighted_selection with shuffle_indices=False, node:crypto.',
        ],
        rows,
    });
}

// Row labels short enough for a 100-column terminal; the table's legend names the exports.
const shortNames = {
    computeProposerIndex: 'proposer',
    computeProposerIndexElectra: 'proposer Electra',
    computeSyncCommitteeIndices: 'committee',
    computeSyncCommitteeIndicesElectra: 'committee Electra',
};

module.exports = { selectionTables };
