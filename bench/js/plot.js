'use strict';
// --plot FILE.svg: median time against list size on log-log axes, one panel per group of
// exports, each next to its plain JavaScript counterpart, and a panel of the speed-ups against
// plain JavaScript; the bars are the interquartile ranges. One colour per computation in every
// panel; solid lines are the addon, dashed ones plain JavaScript. Sized to be read at about
// 900 pixels wide, the width a README shows it at. Rendered headless with vega-lite and vega
// (devDependencies, ES modules).
const fs = require('node:fs');

// Time panels: [title, table ids, row => [series of the addon figure, series of the plain
// JavaScript figure] (the same series draws both in one colour, solid and dashed)].
const panels = [
    ['Whole-list shuffle, 90 rounds, time per list', ['shuffle', 'async'], (r) => {
        if (r.what === 'unshuffleList') return ['unshuffleList', 'unshuffleList'];
        if (r.what.endsWith('latency')) return ['asyncUnshuffleList, one at a time'];
        if (r.inFlight === 8) return ['asyncUnshuffleList, 8 in flight, time per shuffle'];
        return [];
    }],
    ['ComputeShuffledIndex, 90 rounds, time per get', ['csi'], (r) => {
        if (r.what === 'new + first get') return ['ComputeShuffledIndex: new + first get', 'ComputeShuffledIndex: new + first get'];
        if (r.order === 'random order') return ['ComputeShuffledIndex.get, warm, random order'];
        if (r.order) return ['ComputeShuffledIndex.get, warm, index order'];
        return [];
    }],
    ['Selection, 90 rounds, 32 ETH, time per call', ['selection'], (r) => {
        if (r.balances !== '32 ETH') return [];
        return [r.export, r.export];
    }],
];
const speedupTitle = 'Speed-up against plain JavaScript';

// The plain JavaScript figure a row's speed-up is taken against, when it has one.
function points(tables) {
    const byId = Object.fromEntries(tables.map((t) => [t.id, t.results]));
    const times = [];
    const speedups = [];
    panels.forEach(([title, ids, name], panel) => {
        for (const id of ids) {
            for (const r of byId[id] || []) {
                const [addonName, jsName] = name(r);
                const add = (series, impl, s) => times.push({
                    panel, title, series, impl, n: r.n, median: s.median, q1: s.q1, q3: s.q3,
                });
                if (addonName) add(addonName, 'the addon', r.addon);
                if (jsName && r.js) add(jsName, 'plain JavaScript', r.js);
                if (addonName && r.js) {
                    speedups.push({ series: addonName, n: r.n, speedup: r.js.median / r.addon.median });
                }
            }
        }
    });
    return { times, speedups };
}

// A log axis over the data's range, with the 1-2-5 ticks inside it.
function logDomain(values, pad = 1.25) {
    const lo = Math.min(...values) / pad;
    const hi = Math.max(...values) * pad;
    const ticks = [];
    for (let e = Math.floor(Math.log10(lo)); e <= Math.ceil(Math.log10(hi)); e++) {
        for (const m of [1, 2, 5]) {
            const v = m * 10 ** e;
            if (v >= lo && v <= hi) ticks.push(v);
        }
    }
    return { domain: [lo, hi], ticks };
}

// Tick labels in the unit that fits each value (values in milliseconds).
const timeLabel = "datum.value >= 1000 ? format(datum.value / 1000, '~g') + ' s' : " +
    "datum.value >= 1 ? format(datum.value, '~g') + ' ms' : " +
    "datum.value >= 0.001 ? format(datum.value * 1000, '~g') + ' µs' : format(datum.value * 1e6, '~g') + ' ns'";
const countLabel = "datum.value >= 1e6 ? format(datum.value / 1e6, '~g') + 'M' : " +
    "datum.value >= 1e3 ? format(datum.value / 1e3, '~g') + 'k' : format(datum.value, '~g')";

function xEncoding(ns) {
    const { domain, ticks } = logDomain(ns, 1.3);
    return {
        field: 'n', type: 'quantitative', title: 'list size (indices)',
        scale: { type: 'log', domain, nice: false },
        axis: { values: ticks, labelExpr: countLabel, grid: true },
    };
}

const width = 330;
const height = 220;

function timePanel(values, title, color, dash) {
    const ys = values.flatMap((v) => [v.q1, v.q3, v.median]).filter((v) => v > 0);
    const { domain, ticks } = logDomain(ys);
    const x = xEncoding(values.map((v) => v.n));
    const y = {
        field: 'median', type: 'quantitative', title: 'median time',
        scale: { type: 'log', domain, nice: false },
        axis: { values: ticks, labelExpr: timeLabel, grid: true },
    };
    return {
        title: { text: title },
        width, height,
        data: { values },
        layer: [
            {
                mark: { type: 'line', point: { filled: true, size: 40 }, strokeWidth: 2.5, clip: true },
                encoding: { x, y, color, strokeDash: dash },
            },
            {
                mark: { type: 'rule', strokeWidth: 2, clip: true },
                encoding: {
                    x,
                    y: { field: 'q1', type: 'quantitative', scale: { type: 'log', domain, nice: false } },
                    y2: { field: 'q3' },
                    color,
                },
            },
        ],
    };
}

function speedupPanel(values, color) {
    const { domain, ticks } = logDomain(values.map((v) => v.speedup));
    return {
        title: { text: speedupTitle },
        width, height,
        data: { values },
        layer: [{
            mark: { type: 'line', point: { filled: true, size: 40 }, strokeWidth: 2.5, clip: true },
            encoding: {
                x: xEncoding(values.map((v) => v.n)),
                y: {
                    field: 'speedup', type: 'quantitative', title: 'times faster than plain JS',
                    scale: { type: 'log', domain, nice: false },
                    axis: { values: ticks, labelExpr: "format(datum.value, '~g') + '×'", grid: true },
                },
                color,
            },
        }],
    };
}

// The key, drawn as a chart of its own so that it spans the figure: the two line styles, then
// one line sample per series in its colour, two columns.
function legendPanel(series, color, figureWidth) {
    const column = figureWidth / 2;
    const entries = [
        { label: 'solid: the addon', impl: 'the addon', key: 'style' },
        { label: 'dashed: plain JavaScript, the same computation with node:crypto', impl: 'plain JavaScript', key: 'style' },
        ...series.map((name) => ({ label: name, series: name, impl: 'the addon', key: 'series' })),
    ].map((e, i) => {
        // The styles on the first line, the series from the second on.
        const k = e.key === 'style' ? i : i - 2;
        const row = e.key === 'style' ? 0 : 1 + Math.floor(k / 2);
        return { ...e, x: (k % 2) * column, y: row * 20 + (row > 0 ? 8 : 0) };
    });
    const rows = Math.max(...entries.map((e) => e.y)) + 12;
    const pos = (field, extra = 0) => ({ field, type: 'quantitative', scale: null, ...(extra ? {} : {}) });
    return {
        width: figureWidth, height: rows,
        data: { values: entries.map((e) => ({ ...e, x2: e.x + 32, tx: e.x + 40 })) },
        view: { stroke: null },
        layer: [
            {
                transform: [{ filter: "datum.key === 'style'" }],
                mark: { type: 'rule', strokeWidth: 2.5, color: '#444' },
                encoding: { x: pos('x'), x2: { field: 'x2' }, y: pos('y'), strokeDash: { ...color.dash } },
            },
            {
                transform: [{ filter: "datum.key === 'series'" }],
                mark: { type: 'rule', strokeWidth: 3 },
                encoding: { x: pos('x'), x2: { field: 'x2' }, y: pos('y'), color: color.series },
            },
            {
                mark: { type: 'text', align: 'left', baseline: 'middle', fontSize: 13 },
                encoding: { x: pos('tx'), y: pos('y'), text: { field: 'label' } },
            },
        ],
    };
}

function spec(tables, meta) {
    const { times, speedups } = points(tables);
    // One colour per series, the same in every panel, in the order the panels name them.
    const series = [...new Set([...times.map((v) => v.series), ...speedups.map((v) => v.series)])];
    const color = {
        field: 'series', type: 'nominal', title: null,
        scale: { domain: series, scheme: 'tableau10' },
        legend: null, // legendPanel

    };
    const dash = {
        field: 'impl', type: 'nominal', title: null,
        scale: { domain: ['the addon', 'plain JavaScript'], range: [[1, 0], [6, 4]] },
        legend: null, // legendPanel

    };
    const cells = panels.map(([title], panel) => ({ title, values: times.filter((v) => v.panel === panel) }))
        .filter((p) => p.values.length)
        .map((p) => timePanel(p.values, p.title, color, dash));
    if (speedups.length) cells.push(speedupPanel(speedups, color));
    const rows = [];
    for (let i = 0; i < cells.length; i += 2) rows.push({ hconcat: cells.slice(i, i + 2) });
    rows.push(legendPanel(series, { series: color, dash }, 2 * width + 120));
    const load = meta.loadAverage ? `, load average ${meta.loadAverage.map((l) => l.toFixed(1)).join(' ')}` : '';
    return {
        $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
        title: {
            text: 'consensus-shuffle against plain JavaScript',
            subtitle: `${meta.cpu} (${meta.cores} logical cores), Node.js ${meta.node}, ${meta.date}, ` +
                `${meta.mode} run${load}; bars: interquartile range`,
            anchor: 'start', fontSize: 18, subtitleFontSize: 13, offset: 16,
        },
        vconcat: rows,
        resolve: { scale: { color: 'shared', strokeDash: 'shared', x: 'independent', y: 'independent' } },
        config: {
            font: 'DejaVu Sans, Helvetica, Arial, sans-serif',
            background: 'white',
            view: { stroke: '#bbb' },
            title: { fontSize: 14, anchor: 'start', offset: 8 },
            axis: { labelFontSize: 12, titleFontSize: 13, gridColor: '#e4e4e4' },
            legend: { labelFontSize: 13 },
            concat: { spacing: 36 },
        },
    };
}

// Text widths for the layout, close to DejaVu Sans's advances (in ems). Without a canvas vega
// guesses 0.8 em a character, which leaves wide empty margins around every label.
function textWidth(text, fontSize, bold) {
    let ems = 0;
    for (const ch of String(text)) {
        if ('ijlI.,:;\'|!()[] '.includes(ch)) ems += 0.32;
        else if ('mwMW@%'.includes(ch)) ems += 0.9;
        else if (/[A-Z]/.test(ch)) ems += 0.7;
        else ems += 0.6;
    }
    return ems * fontSize * (bold ? 1.1 : 1);
}

async function renderSvg(tables, meta) {
    const vega = await import('vega');
    const vl = await import('vega-lite');
    vega.textMetrics.width = (item, text) => textWidth(text ?? item.text, item.fontSize || 11,
        item.fontWeight === 'bold' || item.fontWeight >= 600);
    const view = new vega.View(vega.parse(vl.compile(spec(tables, meta)).spec), { renderer: 'none' });
    const svg = await view.toSVG();
    view.finalize();
    return svg;
}

async function writePlot(file, tables, meta) {
    fs.writeFileSync(file, await renderSvg(tables, meta));
}

module.exports = { writePlot, renderSvg, spec, logDomain };
