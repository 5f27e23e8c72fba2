'use strict';
// The benchmark's plot (bench/js/plot.js): axes that fit the data, one colour per series in every
// panel, the line styles in the key, the speed-up panel, and a figure narrow enough to be read at
// the width a README shows it at.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { spec, logDomain, renderSvg } = require('../../bench/js/plot');

const stats = (median) => ({ median, q1: median * 0.9, q3: median * 1.1, count: 5 });
const tables = [
    { id: 'shuffle', results: [16384, 1000000].map((n) => ({ what: 'unshuffleList', n, addon: stats(n / 5e4),
                                                             js: stats(n / 1e3) })) },
    { id: 'async', results: [16384, 1000000].flatMap((n) => [
        { what: 'asyncUnshuffleList, latency', n, addon: stats(n / 4e4) },
        { what: 'asyncUnshuffleList, 8 in flight', inFlight: 8, n, addon: stats(n / 1.6e5) },
    ]) },
    { id: 'csi', results: [16384, 2000000].flatMap((n) => [
        { what: 'new + first get', n, addon: stats(0.011), js: stats(0.4) },
        { what: 'get, warm, random order', order: 'random order', n, addon: stats(0.0003), js: stats(0.4) },
    ]) },
    { id: 'selection', results: [250000, 2000000].flatMap((n) => [
        { export: 'computeProposerIndex', balances: '32 ETH', n, addon: stats(0.015), js: stats(0.47) },
        { export: 'computeProposerIndex', balances: 'mixed', n, addon: stats(0.01), js: stats(0.2) },
    ]) },
];
const meta = { cpu: 'Test CPU', cores: 4, node: 'v20.0.0', date: '2026-01-01', mode: 'full', loadAverage: [0.1, 0.2, 0.3] };

// The views of the figure: the panels row by row, then the key.
const views = (s) => s.vconcat.flatMap((row) => row.hconcat || [row]);
const layers = (view) => view.layer || [view];

describe('bench plot', () => {
    test('log axes span the data and a little more, with 1-2-5 ticks inside', () => {
        const cases = [[[250000, 2000000], 1.3], [[0.0003, 0.4], 1.25], [[16384, 16384], 1.3], [[20, 2500], 1.25]];
        for (const [values, pad] of cases) {
            const { domain, ticks } = logDomain(values, pad);
            const [lo, hi] = [Math.min(...values), Math.max(...values)];
            assert.ok(Math.abs(domain[0] - lo / pad) < 1e-12 * lo && Math.abs(domain[1] - hi * pad) < 1e-9 * hi,
                `${values}: ${domain}`);
            assert.ok(ticks.length >= 1, `${values}: a tick`);
            for (const t of ticks) {
                assert.ok(t >= domain[0] && t <= domain[1], `${values}: tick ${t} outside ${domain}`);
                assert.match(t.toExponential(), /^[125]e/, `${values}: tick ${t}`);
            }
        }
    });

    test('every panel has its own axes, one shared colour per series, and a speed-up panel', () => {
        const s = spec(tables, meta);
        const all = views(s);
        const panels = all.filter((v) => v.title);
        assert.deepEqual(panels.map((p) => p.title.text.split(',')[0]), ['Whole-list shuffle',
            'ComputeShuffledIndex', 'Selection', 'Speed-up against plain JavaScript']);
        const colors = panels.flatMap((p) => layers(p).map((l) => l.encoding.color));
        const domain = colors[0].scale.domain;
        assert.equal(new Set(domain).size, domain.length, 'each series once');
        for (const c of colors) assert.equal(c.scale.domain, domain, 'one colour scale everywhere');
        assert.ok(domain.includes('asyncUnshuffleList, 8 in flight, time per shuffle'), domain.join('; '));

        const selection = panels[2];
        const x = layers(selection)[0].encoding.x.scale.domain;
        assert.ok(x[0] >= 250000 / 1.5 && x[0] < 250000 && x[1] > 2000000 && x[1] <= 2000000 * 1.5, String(x));
        assert.deepEqual([...new Set(selection.data.values.map((v) => v.series))], ['computeProposerIndex'],
            'the 32 ETH rows only');
        const y = layers(panels[1])[0].encoding.y;
        assert.ok(y.scale.domain[0] < 0.0003 * 0.9 && y.scale.domain[1] > 0.4 * 1.1, String(y.scale.domain));
        assert.match(y.axis.labelExpr, /' ns'/);
        assert.match(y.axis.labelExpr, /' µs'/);

        const speedups = panels[3].data.values;
        const csiGet = speedups.filter((v) => v.series === 'ComputeShuffledIndex.get, warm, random order');
        assert.deepEqual(csiGet.map((v) => Math.round(v.speedup)), [1333, 1333]);
        assert.ok(!speedups.some((v) => v.series.startsWith('asyncUnshuffleList')), 'no plain JS, no speed-up');

        const key = all[all.length - 1].data.values.map((v) => v.label);
        assert.ok(key.includes('solid: the addon') && key.some((l) => l.startsWith('dashed: plain JavaScript')));
        for (const series of domain) assert.ok(key.includes(series), series);
    });

    test('the figure is at most 1000 pixels wide, with text of 12 pixels or more', async () => {
        const svg = await renderSvg(tables, meta);
        const [, width] = /^<svg[^>]* width="(\d+)"/.exec(svg);
        assert.ok(Number(width) <= 1000 && Number(width) >= 700, width);
        const sizes = [...svg.matchAll(/font-size="(\d+(?:\.\d+)?)px"/g)].map((m) => Number(m[1]));
        assert.ok(sizes.length > 20 && Math.min(...sizes) >= 12, String([...new Set(sizes)]));
    });
});
