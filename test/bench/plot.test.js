'use strict';
// The benchmark's plot (bench/js/plot.js): axes that fit the data, one list-size range for every
// panel, colours and markers told apart within each row and keyed beside it, the line styles
// keyed once, and a figure narrow enough to be read at the width a README shows it at.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { spec, logDomain, renderSvg, palette } = require('../../bench/js/plot');

const stats = (median) => ({ median, q1: median * 0.9, q3: median * 1.1, count: 5 });
const selectionExports = ['computeProposerIndexElectra', 'computeProposerIndex',
    'computeSyncCommitteeIndicesElectra', 'computeSyncCommitteeIndices'];
const tables = [
    { id: 'shuffle', results: [16384, 1000000].map((n) => ({ what: 'unshuffleList', n, addon: stats(n / 5e4),
                                                             js: stats(n / 1e3) })) },
    { id: 'async', results: [16384, 1000000].flatMap((n) => [
        { what: 'asyncUnshuffleList, latency', n, addon: stats(n / 4e4), js: stats(n / 1e3) },
        { what: 'asyncUnshuffleList, 8 in flight', inFlight: 8, n, addon: stats(n / 1.6e5), js: stats(n / 1e3) },
        { what: 'JS thread per async call', n, addon: stats(n / 1e6), jsNote: 'n/a' },
    ]) },
    { id: 'csi', results: [16384, 2000000].flatMap((n) => [
        { what: 'new + first get', n, addon: stats(0.011), js: stats(0.4) },
        { what: 'get, warm, random order', order: 'random order', n, addon: stats(0.0003), js: stats(0.4) },
        { what: 'get, warm, index order', order: 'index order', n, addon: stats(0.0002), js: stats(0.4) },
    ]) },
    // The selection starts at a larger size than the other groups.
    { id: 'selection', results: [250000, 2000000].flatMap((n) => selectionExports.flatMap((name, k) => [
        { export: name, balances: '32 ETH', n, addon: stats(0.015 * (k + 1)), js: stats(0.47 * (k + 1)) },
        { export: name, balances: 'mixed', n, addon: stats(0.01), js: stats(0.2) },
    ])) },
];
const meta = { cpu: 'Test CPU', cores: 4, node: 'v20.0.0', date: '2026-01-01', mode: 'full', loadAverage: [0.1, 0.2, 0.3] };

// Colour as seen with each common colour-vision deficiency: Machado, Oliveira and Fernandes
// (2009), severity 1, applied to linear RGB, then CIELAB (D65).
const visions = {
    typical: [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    deuteranopia: [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413], [-0.01182, 0.04294, 0.968881]],
    protanopia: [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216], [-0.003882, -0.048116, 1.051998]],
    tritanopia: [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602], [0.004733, 0.691367, 0.3039]],
};
function seenAs(hex, matrix) {
    const linear = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
        .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    const [r, g, b] = matrix.map((row) => Math.min(1, Math.max(0, row.reduce((s, m, j) => s + m * linear[j], 0))));
    const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
    const x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
    const y = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
    const z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
    return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
}

// The figure: the key of the line styles, then a grid of rows of three cells (time panel,
// speed-up panel, the row's key).
const grid = (s) => {
    const [styleKey, body] = s.vconcat;
    assert.equal(body.columns, 3);
    const rows = [];
    for (let i = 0; i < body.concat.length; i += 3) rows.push(body.concat.slice(i, i + 3));
    return { styleKey, rows };
};
const layers = (view) => view.layer || [view];
// The colour and marker of each series drawn in a view, from its points; a series drawn in two
// styles would show up as a second entry.
const styleOf = (view) => {
    const seen = new Map();
    for (const v of view.data.values) {
        const style = `${v.colour} ${v.shape}`;
        seen.set(v.series, [...new Set([...(seen.get(v.series) || []), style])]);
    }
    return seen;
};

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

    test('one row per group: its time panel, its speed-up panel and its key beside them', () => {
        const { rows } = grid(spec(tables, meta));
        assert.deepEqual(rows.map(([time, gains]) => [time.title.text, gains.title.text]), [
            ['Whole-list shuffle', 'speed-up against plain JS'],
            ['ComputeShuffledIndex', 'speed-up against plain JS'],
            ['Selection, 32 ETH', 'speed-up against plain JS']]);
        for (const [time, gains, key] of rows) {
            // Every series drawn in the row is in the key beside it, in the style it is drawn in.
            const keyed = styleOf(key);
            for (const [series, style] of [...styleOf(time), ...styleOf(gains)]) {
                assert.deepEqual(style, keyed.get(series), `${time.title.text}: ${series}`);
            }
        }
        const [, selection] = rows.map(([time]) => time);
        assert.deepEqual([...styleOf(rows[2][0]).keys()], selectionExports, 'the 32 ETH rows only');
        assert.ok(!selection.data.values.some((v) => v.median === 0.01), 'no mixed row');
        const y = layers(rows[1][0])[0].encoding.y;
        assert.ok(y.scale.domain[0] < 0.0002 * 0.9 && y.scale.domain[1] > 0.4 * 1.1, String(y.scale.domain));
        assert.match(y.axis.labelExpr, /' ns'/);
        assert.match(y.axis.labelExpr, /' µs'/);

        const speedups = rows[1][1].data.values;
        const csiGet = speedups.filter((v) => v.series === 'get, warm, random order');
        assert.deepEqual(csiGet.map((v) => Math.round(v.speedup)), [1333, 1333]);
        assert.ok(!rows[0][1].data.values.some((v) => v.series.startsWith('JS thread')), 'not plotted');
    });

    test('within a row every series has a colour and a marker of its own, from a colour-blind safe palette', () => {
        const { rows } = grid(spec(tables, meta));
        for (const [time, gains, key] of rows) {
            const styles = [...styleOf(key).values()].map(([style]) => style);
            assert.equal(styles.length, key.data.values.length, `${time.title.text}: one style a series`);
            const colours = styles.map((style) => style.split(' ')[0]);
            const markers = styles.map((style) => style.split(' ')[1]);
            assert.equal(new Set(colours).size, colours.length, `${time.title.text}: ${colours}`);
            assert.equal(new Set(markers).size, markers.length, `${time.title.text}: ${markers}`);
            for (const c of colours) assert.ok(palette.includes(c) || c === '#000000', c);
            assert.ok([time, gains].every((v) => layers(v).every((l) => l.encoding.color.scale === null)),
                'the colours are the points\' own');
        }
        // The plain JavaScript compute_shuffled_index figure, the same for every get, is drawn once.
        const csiJs = rows[1][0].data.values.filter((v) => v.impl === 'plain JavaScript');
        assert.deepEqual([...new Set(csiJs.map((v) => v.series))], ['plain JS compute_shuffled_index']);
    });

    test('every panel spans the same list sizes, from the smallest measured to the largest', () => {
        const { rows } = grid(spec(tables, meta));
        const xs = rows.flatMap(([time, gains]) => [time, gains]).flatMap((v) => layers(v)
            .map((l) => l.encoding.x));
        assert.equal(xs.length, 3 * 3 + 3 * 2, 'every layer of the three time and three speed-up panels');
        for (const x of xs) assert.deepEqual(x.scale, xs[0].scale);
        assert.deepEqual(xs[0].axis.values, [16384, 250000, 1000000, 2000000]);
        const [lo, hi] = xs[0].scale.domain;
        assert.ok(lo < 16384 && lo > 16384 / 1.5 && hi > 2000000 && hi < 2000000 * 1.5, String([lo, hi]));
    });

    test('the line styles are keyed once, above the panels, and the subtitle says the load', () => {
        const { styleKey } = grid(spec(tables, meta));
        assert.deepEqual(styleKey.data.values.map((v) => v.label), ['the addon',
            'plain JavaScript, the same computation with node:crypto', 'bars: interquartile range']);
        const cases = [[[0.1, 0.2, 0.3], /load average 0\.1 0\.2 0\.3;/],
            [[2, 1, 1], /load average 2\.0 1\.0 1\.0 \(a busy machine\)/]];
        for (const [loadAverage, subtitle] of cases) {
            assert.match(spec(tables, { ...meta, loadAverage }).title.subtitle, subtitle);
        }
    });

    test('a row whose series have no plain JavaScript figure keeps its key in the third column', () => {
        const asyncOnly = [{ id: 'async', results: tables[1].results.map((r) => ({ ...r, js: undefined })) }];
        const { rows } = grid(spec(asyncOnly, meta));
        assert.equal(rows.length, 1);
        const [time, empty, key] = rows[0];
        assert.equal(time.title.text, 'Whole-list shuffle');
        assert.deepEqual(empty.data.values, []);
        assert.ok(key.data.values.some((v) => v.series === 'asyncUnshuffleList, 8 in flight'));
    });

    test('the colours stay apart with each common colour-vision deficiency, and dark enough on white', () => {
        // Not safe: tableau10, whose ten colours the figure once shared out among its ten series
        // (its red and green come within 1 of each other under deuteranopia), and Okabe & Ito's
        // blue, orange, bluish green and reddish purple (17 apart under tritanopia).
        const tableau10 = ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f', '#edc948', '#b07aa1',
            '#ff9da7', '#9c755f', '#bab0ac'];
        const cases = [[[...palette, '#000000'], true], [tableau10, false],
            [['#0072B2', '#E69F00', '#009E73', '#CC79A7'], false]];
        for (const [colours, safe] of cases) {
            let closest = Infinity;
            let lightest = 0;
            for (const matrix of Object.values(visions)) {
                const seen = colours.map((c) => seenAs(c, matrix));
                lightest = Math.max(lightest, ...seen.map(([l]) => l));
                seen.forEach((a, i) => seen.slice(i + 1).forEach((b) => {
                    closest = Math.min(closest, Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
                }));
            }
            assert.equal(closest >= 25 && lightest <= 75, safe, `${colours}: closest ${closest}, lightest ${lightest}`);
        }
    });

    test('the figure is at most 1000 pixels wide, with text of 12 pixels or more, in the palette', async () => {
        const svg = await renderSvg(tables, meta);
        const [, width] = /^<svg[^>]* width="(\d+)"/.exec(svg);
        assert.ok(Number(width) <= 1000 && Number(width) >= 700, width);
        const sizes = [...svg.matchAll(/font-size="(\d+(?:\.\d+)?)px"/g)].map((m) => Number(m[1]));
        assert.ok(sizes.length > 20 && Math.min(...sizes) >= 12, String([...new Set(sizes)]));
        for (const c of palette) assert.match(svg, new RegExp(`stroke="${c}"`), c);
    });
});
