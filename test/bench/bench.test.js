'use strict';
// The JavaScript benchmark's own parts: the plain JavaScript references it times the addon
// against (each checked on the vectors), the runner's statistics and sampling, and the command
// line with its output files.
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test } = require('node:test');

const {
    fixturesDir, bytes, shuffleCases, computeShuffledIndexCases, proposerCases, syncCommitteeCases,
} = require('../js/support/fixtures');
const root = path.resolve(__dirname, '..', '..');
const { shuffleListJs } = require('../../bench/js/reference_shuffle');
const {
    computeShuffledIndex, computeProposerIndexJs, computeSyncCommitteeIndicesJs,
    computeBalanceWeightedSelectionJs,
} = require('../../bench/js/reference_selection');
const { summarize, sample, formatTime, formatSpread, Runner, standardColumns } = require('../../bench/js/runner');
const { parseArgs, settings, describeRun, loadCheck } = require('../../bench/js/run');
const { shuffleTables } = require('../../bench/js/shuffle_rows');
const { selectionTables } = require('../../bench/js/selection_rows');
const { memoryTable } = require('../../bench/js/memory_rows');

const rawCases = (file) => JSON.parse(fs.readFileSync(path.join(fixturesDir, file), 'utf8')).cases;
const gloasCases = rawCases('gloas_selection.json');
// How far each selection vector's walk goes, by case name.
const walkLength = new Map([
    ...rawCases('proposer.json').map((c) => [`proposer ${c.name}`, Math.max(...c.draw_indices)]),
    ...rawCases('sync_committee.json').map((c) => [`sync ${c.name}`, c.last_draw_index]),
]);

describe('plain JavaScript references', () => {
    test('shuffleListJs gives both directions of every shuffle vector', () => {
        assert.ok(shuffleCases.length > 0);
        for (const c of shuffleCases) {
            assert.deepEqual(shuffleListJs(c.input, c.seed, c.rounds, false), c.unshuffled, c.name);
            assert.deepEqual(shuffleListJs(c.input, c.seed, c.rounds, true), c.shuffled, c.name);
        }
    });

    test('computeShuffledIndex gives the compute_shuffled_index vectors of indices in range', () => {
        // The benchmark asks only for indices below the index count, and for counts up to 2^31,
        // below which the vectors' 32-bit arithmetic is the consensus specification's exact one.
        let checked = 0;
        for (const c of computeShuffledIndexCases.filter((c) => c.indexCount <= 2 ** 31)) {
            c.indices.forEach((index, k) => index < c.indexCount && ++checked && assert.equal(
                computeShuffledIndex(index, c.indexCount, c.seed, c.rounds), c.results[k],
                `${c.name}, index ${index}`));
        }
        assert.ok(checked >= 100, `only ${checked} indices in range`);
    });

    // The parameters the benchmark uses, and no walk longer than a thousand draws (the plain
    // JavaScript takes about half a millisecond a draw).
    const benchParameters = (c) => c.effectiveBalanceIncrement === 1e9 &&
        [32e9, 2048e9].includes(c.maxEffectiveBalance) && c.rounds <= 255;

    test('the selection references give the proposer and sync-committee vectors', () => {
        const proposers = proposerCases.filter((c) => benchParameters(c) &&
            walkLength.get(`proposer ${c.name}`) <= 1000);
        const committees = syncCommitteeCases.filter((c) => benchParameters(c) &&
            walkLength.get(`sync ${c.name}`) <= 1000);
        assert.ok(proposers.length >= 8 && committees.length >= 6);
        for (const c of proposers) {
            c.seeds.forEach((seed, k) => assert.equal(computeProposerIndexJs(seed, c.activeIndices,
                c.increments, c.byteCount, c.maxEffectiveBalance, c.effectiveBalanceIncrement,
                c.rounds), c.results[k], `${c.name}, seed ${k}`));
        }
        for (const c of committees) {
            assert.deepEqual(computeSyncCommitteeIndicesJs(c.seed, c.activeIndices, c.increments,
                c.byteCount, c.size, c.maxEffectiveBalance, c.effectiveBalanceIncrement, c.rounds),
            c.result, c.name);
        }
    });

    test('computeBalanceWeightedSelectionJs gives every Gloas selection vector', () => {
        assert.ok(gloasCases.length > 0);
        for (const c of gloasCases) {
            assert.equal(c.max_effective_balance, 2048e9);
            assert.equal(c.effective_balance_increment, 1e9);
            const result = computeBalanceWeightedSelectionJs(bytes(c.seed),
                Uint32Array.from(c.active_indices), Uint16Array.from(c.increments), c.size,
                c.shuffle_indices, c.rounds);
            assert.deepEqual(result, Uint32Array.from(c.result), c.name);
        }
    });
});

describe('runner statistics', () => {
    test('summarize gives the median and the interpolated quartiles', () => {
        const cases = [
            { samples: [7], median: 7, q1: 7, q3: 7 },
            { samples: [4, 1, 3, 2], median: 2.5, q1: 1.75, q3: 3.25 },
            { samples: [5, 1, 9, 3, 7], median: 5, q1: 3, q3: 7 },
        ];
        for (const c of cases) {
            const s = summarize(c.samples);
            assert.deepEqual([s.median, s.q1, s.q3, s.count], [c.median, c.q1, c.q3,
                c.samples.length], String(c.samples));
            assert.deepEqual(s.samples, c.samples, 'the samples are kept as taken');
        }
    });

    test('a measurement without samples is an error, not NaN', () => {
        assert.throws(() => summarize([]), /at least one sample/);
    });

    test('sample warms up untimed, divides by perCall and awaits promises', async () => {
        let calls = 0;
        const stats = await sample(() => {
            calls++;
            return new Promise((resolve) => setTimeout(resolve, 5));
        }, { count: 3, warmup: 2, perCall: 1000 });
        assert.equal(calls, 5);
        assert.equal(stats.count, 3);
        // 5 ms a call over 1000 operations: a few microseconds each, never the 5 ms itself.
        assert.ok(stats.median >= 0.004 && stats.median < 0.5, String(stats.median));
    });

    test('sample stops at the budget once it has its minimum', async () => {
        const stats = await sample(() => {
            const end = Date.now() + 3;
            while (Date.now() < end) {
                // busy for 3 ms
            }
        }, { count: 1000, min: 2, warmup: 0, budgetMs: 1 });
        assert.equal(stats.count, 2);
    });

    test('times and spreads are written in the unit of their size', () => {
        const cases = [[2500, '2.50 s'], [31.25, '31.3 ms'], [0.1234, '123 µs'], [4.2e-5, '42.0 ns']];
        for (const [ms, text] of cases) {
            assert.equal(formatTime(ms), text);
        }
        assert.equal(formatSpread(summarize([0.0012, 0.0013, 0.0014, 0.0015, 0.0016])), '1.30–1.50');
        assert.equal(formatSpread(summarize([3])), '');
    });
});

describe('command line', () => {
    const run = (...args) => spawnSync(process.execPath, [path.join(root, 'bench', 'js', 'run.js'),
        ...args], { encoding: 'utf8' });

    test('bad options are refused with a message', () => {
        const cases = [
            [['--reps', '0'], /--reps must be a whole number of at least 1, got 0/],
            [['--reps', '1.5'], /--reps must be a whole number/],
            [['--json'], /--json needs a value/],
            [['--fast'], /unknown option --fast/],
            [['--only', 'nothing'], /--only: no table nothing/],
            [['--replot', 'saved.json'], /--replot takes --plot and nothing else; see --help/],
            [['--replot', 'saved.json', '--plot', 'x.svg', '--full', '--reps', '3'],
                /--replot takes --plot and nothing else, not --reps, --full/],
        ];
        for (const [args, message] of cases) {
            const result = run(...args);
            assert.equal(result.status, 1, args.join(' '));
            assert.match(result.stderr, message);
            assert.doesNotMatch(result.stderr, /\n\s+at /, 'a mistake in the command line, without a stack');
            assert.doesNotMatch(result.stdout, /NaN/);
        }
    });

    test('a busy machine refuses the figure files unless allowed, and warns a run that only prints', () => {
        const busy = [2, 0.5, 0.5];
        const cases = [
            [[], [0.3, 3, 3], null, null],
            [['--readme', 'README.md'], [1.99, 9, 9], null, null],
            [[], busy, null, /^warning: load average 2\.0 at the start \(2 or more\)/],
            [['--json', 'out.json'], busy, null, /^warning: /],
            [['--plot', 'x.svg'], busy, /^load average 2\.0 .*pass --allow-busy/, null],
            [['--markdown', 'x.md'], [30, 30, 30], /^load average 30\.0 /, null],
            [['--readme', 'README.md', '--allow-busy'], busy, null, /^warning: /],
        ];
        for (const [argv, load, refuse, warning] of cases) {
            const got = loadCheck(parseArgs(argv), load);
            const what = `${argv.join(' ')} at ${load[0]}`;
            for (const [value, expected] of [[got.refuse, refuse], [got.warning, warning]]) {
                if (expected) assert.match(value, expected, what);
                else assert.equal(value, null, what);
            }
        }
    });

    test('the note beside the figures says the load and whether the machine was busy', () => {
        const meta = { cpu: 'Test CPU', cores: 2, node: 'v20.0.0', platform: 'linux-x64', date: '2027-01-01' };
        const cases = [
            [[0.4, 0.36, 0.3], true,
                /load average at the start 0\.4, 0\.4, 0\.3 \(1, 5, 15 min\): a quiet machine \(below 2\)$/],
            [[2, 1, 1], true, /2\.0, 1\.0, 1\.0 \(1, 5, 15 min\): a busy machine \(2 or more\), whose other work/],
            [[29.9, 29.3, 26.3], false,
                /`npm run bench`; load average at the start 29\.9, 29\.3, 26\.3 .*a busy machine/],
        ];
        for (const [loadAverage, full, note] of cases) {
            assert.match(describeRun({ ...meta, loadAverage }, { full }), note);
        }
    });

    test('the key of the shared columns comes once, above the tables, not under each', () => {
        const cfg = settings(parseArgs(['--full']));
        const runner = new Runner({ full: true, progress: () => {} });
        shuffleTables(runner, {}, cfg);
        selectionTables(runner, {}, cfg);
        memoryTable(runner, cfg);
        const standard = runner.tables.filter((t) => t.columns === standardColumns);
        assert.ok(standard.length >= 5, String(standard.length));
        const text = [runner.keyText(), ...runner.tables.map((t) => runner.textOf(t))].join('\n\n');
        const markdown = [runner.keyMarkdown(), ...runner.tables.map((t) => runner.markdownOf(t))].join('\n\n');
        for (const out of [text, markdown]) {
            assert.equal(out.split('median time per operation').length - 1, 1);
            assert.equal(out.split('its result checked against').length - 1, 1);
            assert.ok(out.indexOf('median time per operation') < out.indexOf('Whole-list shuffle'));
        }
        // Tables with columns of their own keep their notes under them, and their own legends stay.
        assert.match(runner.textOf(runner.tables.find((t) => t.id === 'ratio')), /#: pairs\.$/);
        assert.match(runner.markdownOf(runner.tables.find((t) => t.id === 'gloas')),
            /\n\ncomputeSyncCommitteeIndicesElectra\(seed, candidates/);
    });

    test('one table writes its tables, samples, plot and README summary', () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-bench-'));
        try {
            const readme = path.join(dir, 'README.md');
            fs.writeFileSync(readme, 'before\n<!-- bench-summary:start -->\nold\n' +
                '<!-- bench-summary:end -->\nafter\n');
            const files = ['out.json', 'out.svg', 'out.md'].map((f) => path.join(dir, f));
            const stdout = execFileSync(process.execPath, [path.join(root, 'bench', 'js', 'run.js'),
                '--only', 'gloas', '--reps', '1', '--json', files[0], '--plot', files[1],
                '--markdown', files[2], '--readme', readme, '--allow-busy'], { encoding: 'utf8', stdio: 'pipe' });
            // The Gloas rows are named by their balances.
            assert.match(stdout, /\n32 ETH\s+31 250\s/);
            assert.doesNotMatch(stdout, /NaN|undefined/);

            const json = JSON.parse(fs.readFileSync(files[0], 'utf8'));
            assert.deepEqual(json.tables.map((t) => t.id), ['gloas']);
            for (const row of json.tables[0].rows) {
                assert.ok(row.addon.samples.length >= 1 && row.js.samples.length >= 1, row.what);
                assert.ok(row.addon.samples.every((s) => s > 0), row.what);
            }
            assert.match(fs.readFileSync(files[1], 'utf8'), /^<svg[^>]*>/);
            assert.match(fs.readFileSync(files[2], 'utf8'), /\| mixed \| 31 250 \|/);

            // The notes say the load the run started at, as the JSON has it.
            const load = json.meta.loadAverage.map((l) => l.toFixed(1)).join(', ');
            const state = json.meta.loadAverage[0] >= 2 ? 'a busy machine' : 'a quiet machine';
            for (const file of [files[2], readme]) {
                const text = fs.readFileSync(file, 'utf8');
                assert.ok(text.includes(`load average at the start ${load} (1, 5, 15 min): ${state}`), file);
            }
            assert.equal(fs.readFileSync(files[2], 'utf8').split('median time per operation').length - 1, 1);

            // --replot draws the same figure from the saved samples.
            const replot = path.join(dir, 'replot.svg');
            execFileSync(process.execPath, [path.join(root, 'bench', 'js', 'run.js'), '--replot', files[0],
                '--plot', replot], { stdio: 'pipe' });
            assert.equal(fs.readFileSync(replot, 'utf8'), fs.readFileSync(files[1], 'utf8'));

            const rewritten = fs.readFileSync(readme, 'utf8');
            assert.match(rewritten, /^before\n<!-- bench-summary:start -->\n/);
            assert.match(rewritten, /\| Gloas payload-timeliness committee, 32 ETH \| 31 250 \|/);
            assert.doesNotMatch(rewritten, /\nold\n/);
            assert.match(rewritten, /<!-- bench-summary:end -->\nafter\n$/);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});
