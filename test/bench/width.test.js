'use strict';
// `npm run bench` in a terminal of 100 columns: every table as the benchmark declares it, filled
// with figures of the widest form each column takes, and every line of a real run, fit.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { describe, test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const { Runner, wrapText, terminalWidth } = require('../../bench/js/runner');
const { parseArgs, settings } = require('../../bench/js/run');
const { shuffleTables } = require('../../bench/js/shuffle_rows');
const { selectionTables } = require('../../bench/js/selection_rows');
const addon = require(root);

const tooLong = (text) => text.split('\n').filter((l) => l.length > terminalWidth)
    .map((l) => `${l.length}: ${l}`);

describe('bench output width', () => {
    test('text wraps at spaces, keeps its indent, and leaves long words whole', () => {
        const cases = [
            ['a b c', 3, '', 'a b\nc'],
            ['  a b c', 5, '  ', '  a b\n  c'],
            ['abc def ghi', 7, '', 'abc def\nghi'],
            [`${'x'.repeat(12)} y`, 10, ' ', `${'x'.repeat(12)}\n y`],
            ['fits as it is', 100, '  ', 'fits as it is'],
        ];
        for (const [text, width, indent, expected] of cases) {
            assert.equal(wrapText(text, width, indent), expected, JSON.stringify(text));
        }
        assert.equal(terminalWidth, 100);
    });

    for (const mode of [[], ['--full']]) {
        test(`every table of the ${mode.length ? 'full' : 'quick'} run, with its widest figures, fits`, () => {
            const runner = new Runner({ full: mode.length > 0, progress: () => {} });
            const cfg = settings(parseArgs(mode));
            shuffleTables(runner, addon, cfg);
            selectionTables(runner, addon, cfg);
            // Widest forms: times "99.9 µs" and "99.9 ms", spreads "99.8–99.9", two-digit sample
            // counts and a four-digit ratio.
            const addonStats = { median: 0.0999, q1: 0.0998, q3: 0.0999, count: 99 };
            const jsStats = { median: 99.9, q1: 99.8, q3: 99.9, count: 99 };
            const byId = {};
            for (const table of runner.tables) {
                table.results = table.rows.map((spec) => ({
                    what: spec.what, n: spec.n, ...spec.fields, addon: addonStats, js: jsStats,
                    series: { unshuffleList: jsStats, ratio: { median: 1.23, q1: 1.11, q3: 1.35, count: 99 } },
                }));
                byId[table.id] = table;
            }
            assert.ok(byId.selection.results.length > 0 && byId.gloas.results.length > 0);
            assert.deepEqual(tooLong(runner.keyText()), [], 'the key above the tables');
            for (const table of runner.tables) {
                if (table.after) table.after(table);
                assert.ok(table.results.length > 0, table.id);
                assert.deepEqual(tooLong(runner.textOf(table)), [], table.id);
            }
        });
    }

    test('every line of a run fits, on stdout and stderr', () => {
        const run = spawnSync(process.execPath, [path.join(root, 'bench', 'js', 'run.js'), '--only', 'gloas',
            '--reps', '1'], { encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        assert.match(run.stdout, /^consensus-shuffle benchmark/);
        assert.deepEqual(tooLong(run.stdout), []);
        assert.deepEqual(tooLong(run.stderr), []);
    });
});
