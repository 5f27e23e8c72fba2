'use strict';
// --plot FILE.svg: median time against list size on log-log axes, one row of panels per group
// of exports: the times of the addon next to its plain JavaScript counterpart, the speed-up
// against plain JavaScript, and the row's key beside them. The bars are the interquartile ranges;
// solid lines are the addon, dashed ones plain JavaScript. Within a row each series has its own
// colour, from Paul Tol's colour-blind safe palettes, and its own marker; every panel spans the
// same list sizes. Sized to be read at about 900
// pixels wide, the width a README shows it at. Rendered headless with vega-lite and vega
// (devDependencies, ES modules).
const fs = require('node:fs');

// Four of Paul Tol's 'muted' colours (indigo, teal, olive, wine), in the order a row names its
// series, and a marker each, so that no series is told by its colour alone. Of the sets of four
// from his bright, vibrant and muted palettes and from Okabe & Ito's that are dark enough for
// thin lines on white, these keep the largest smallest CIELAB distance between two of them
// under simulated deuteranopia, protanopia and tritanopia: 27 or more, black included.
const palette = ['#332288', '#44AA99', '#999933', '#882255'];
const shapes = ['circle', 'square', 'triangle-up', 'diamond'];
// A plain JavaScript figure shared by several series: black, its own marker.
const shared = { colour: '#000000', shape: 'cross' };

// Each series' colour and marker within its row.
function styles(group) {
    let k = 0;
    return Object.fromEntries(group.series.map(([name, , kind]) => [name,
        kind === 'js' ? shared : { colour: palette[k], shape: shapes[k++] }]));
}

// Rows: the group's title, what its times are per, the table ids it draws from, its series in
// key order ([name, key label (one line per element), 'js' for a plain JavaScript figure that
// several series share]), and row => [series of the addon figure, series of the plain JavaScript
// figure] (the same series draws both, solid and dashed). A row's speed-ups are those of its
// addon series that have a plain JavaScript figure.
const groups = [
    {
        title: 'Whole-list shuffle', per: 'list', ids: ['shuffle', 'async'],
        series: [
            ['unshuffleList', ['unshuffleList']],
            ['asyncUnshuffleList, one at a time', ['asyncUnshuffleList,', 'one at a time']],
            ['asyncUnshuffleList, 8 in flight', ['asyncUnshuffleList, 8 in', 'flight, time per shuffle']],
        ],
        name(r) {
            if (r.what === 'unshuffleList') return ['unshuffleList', 'unshuffleList'];
            if (r.what.endsWith('latency')) return ['asyncUnshuffleList, one at a time'];
            if (r.inFlight === 8) return ['asyncUnshuffleList, 8 in flight'];
            return [];
        },
    },
    {
        title: 'ComputeShuffledIndex', per: 'get', ids: ['csi'],
        // Every row of a size has the same plain JavaScript figure (one compute_shuffled_index,
        // nothing cached), drawn once, in a neutral colour of its own.
        series: [
            ['new + first get', ['new + first get']],
            ['get, warm, random order', ['get, warm, random order']],
            ['get, warm, index order', ['get, warm, index order']],
            ['plain JS compute_shuffled_index', ['plain JS: one', 'compute_shuffled_index'], 'js'],
        ],
        name(r) {
            if (r.what === 'new + first get') return ['new + first get', 'plain JS compute_shuffled_index'];
            if (r.order === 'random order') return ['get, warm, random order'];
            if (r.order === 'index order') return ['get, warm, index order'];
            return [];
        },
    },
    {
        title: 'Selection, 32 ETH', per: 'call', ids: ['selection'],
        series: ['computeProposerIndexElectra', 'computeProposerIndex',
            'computeSyncCommitteeIndicesElectra', 'computeSyncCommitteeIndices']
            .map((name) => [name, [name.replace(/Electra$/, ''), ...(name.endsWith('Electra') ? ['Electra'] : [])]]),
        name(r) {
            if (r.balances !== '32 ETH') return [];
            return [r.export, r.export];
        },
    },
];

// The points of each row: times (one per implementation) and the speed-ups of the series that
// have a plain JavaScript figure; each point carries its series' colour and marker.
function points(tables) {
    const byId = Object.fromEntries(tables.map((t) => [t.id, t.results]));
    const times = [];
    const speedups = [];
    groups.forEach((group, row) => {
        const style = styles(group);
        for (const id of group.ids) {
            for (const r of byId[id] || []) {
                const [addonName, jsName] = group.name(r);
                const add = (series, impl, s) => times.push({
                    row, series, impl, ...style[series], n: r.n, median: s.median, q1: s.q1, q3: s.q3,
                });
                if (addonName) add(addonName, 'the addon', r.addon);
                if (jsName && r.js) add(jsName, 'plain JavaScript', r.js);
                if (addonName && r.js) {
                    const speedup = r.js.median / r.addon.median;
                    speedups.push({ row, series: addonName, ...style[addonName], n: r.n, speedup });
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
    "datum.value >= 1e3 ? format(datum.value / 1e3, '.0f') + 'k' : format(datum.value, '~g')";

// The list-size axis, one range for every panel of the figure, its ticks at the sizes measured
// (1-2-5 ticks crowd into each other at this width).
function xEncoding(ns) {
    const { domain } = logDomain(ns, 1.3);
    return {
        field: 'n', type: 'quantitative', title: 'list size (indices)',
        scale: { type: 'log', domain, nice: false },
        axis: { values: [...new Set(ns)].sort((a, b) => a - b), labelExpr: countLabel, grid: true },
    };
}

// The room every y axis takes, so that the panels of a column line up whatever their labels.
const yAxisExtent = 58;

const width = 240;
const height = 170;
const keyWidth = 220;

// Colours and markers come with the points (scale null): each row keeps its own.
const colour = { field: 'colour', type: 'nominal', scale: null };
const shape = { field: 'shape', type: 'nominal', scale: null };
const dash = {
    field: 'impl', type: 'nominal', title: null,
    scale: { domain: ['the addon', 'plain JavaScript'], range: [[1, 0], [6, 4]] },
    legend: null, // the key under the title
};

function lineLayer(x, y) {
    return {
        mark: { type: 'line', strokeWidth: 2.5, clip: true },
        encoding: { x, y, color: colour, strokeDash: dash, detail: { field: 'series' } },
    };
}

function pointLayer(x, y) {
    return {
        mark: { type: 'point', filled: true, size: 50, opacity: 1, clip: true },
        encoding: { x, y, color: colour, shape },
    };
}

function timePanel(values, title, per, x) {
    const ys = values.flatMap((v) => [v.q1, v.q3, v.median]).filter((v) => v > 0);
    const { domain, ticks } = logDomain(ys);
    const y = {
        field: 'median', type: 'quantitative', title: `median time per ${per}`,
        scale: { type: 'log', domain, nice: false },
        axis: { values: ticks, labelExpr: timeLabel, grid: true, minExtent: yAxisExtent, maxExtent: yAxisExtent },
    };
    return {
        title: { text: title },
        width, height,
        data: { values },
        layer: [
            lineLayer(x, y),
            pointLayer(x, y),
            {
                mark: { type: 'rule', strokeWidth: 2, clip: true },
                encoding: {
                    x,
                    y: { field: 'q1', type: 'quantitative', scale: { type: 'log', domain, nice: false } },
                    y2: { field: 'q3' },
                    color: colour,
                },
            },
        ],
    };
}

function speedupPanel(values, x) {
    const { domain, ticks } = logDomain(values.map((v) => v.speedup));
    const y = {
        field: 'speedup', type: 'quantitative', title: 'times faster',
        scale: { type: 'log', domain, nice: false },
        axis: {
            values: ticks, labelExpr: "format(datum.value, '~g') + '×'", grid: true,
            minExtent: yAxisExtent, maxExtent: yAxisExtent,
        },
    };
    return {
        title: { text: 'speed-up against plain JS' },
        width, height,
        data: { values: values.map((v) => ({ ...v, impl: 'the addon' })) },
        layer: [lineLayer(x, y), pointLayer(x, y)],
    };
}

// Pixel positions for the hand-drawn keys.
const pos = (field) => ({ field, type: 'quantitative', scale: null });

// A row's key, beside its panels: a line sample with the series' marker (dashed for a shared
// plain JavaScript figure), and its label, centred on the sample.
const lineHeight = 15;

function rowKey(group) {
    const style = styles(group);
    const entries = [];
    let y = 24;
    group.series.forEach(([name, lines, kind], k) => {
        if (k > 0) y += lineHeight * (group.series[k - 1][1].length + lines.length) / 2 + 12;
        const impl = kind === 'js' ? 'plain JavaScript' : 'the addon';
        const ty = y - lineHeight * (lines.length - 1) / 2;
        entries.push({ series: name, label: lines, ...style[name], impl, x: 0, x2: 30, mx: 15, tx: 38, y, ty });
    });
    return {
        width: keyWidth, height,
        data: { values: entries },
        view: { stroke: null },
        layer: [
            {
                mark: { type: 'rule', strokeWidth: 2.5 },
                encoding: { x: pos('x'), x2: { field: 'x2' }, y: pos('y'), color: colour, strokeDash: dash },
            },
            {
                mark: { type: 'point', filled: true, size: 50, opacity: 1 },
                encoding: { x: pos('mx'), y: pos('y'), color: colour, shape },
            },
            {
                mark: { type: 'text', align: 'left', baseline: 'middle', fontSize: 13, lineHeight },
                encoding: { x: pos('tx'), y: pos('ty'), text: { field: 'label' } },
            },
        ],
    };
}

// The line styles, once, under the title.
const styleEntries = [
    { label: 'the addon', dashed: false },
    { label: 'plain JavaScript, the same computation with node:crypto', dashed: true },
    { label: 'bars: interquartile range', bar: true },
];

function styleKey(figureWidth) {
    const values = styleEntries.map((e, i) => ({ ...e, x: [0, 130, 560][i], y: 10 }))
        .map((e) => ({ ...e, x2: e.x + 30, tx: e.x + 38, mx: e.x + 15, y1: 2, y2: 18 }));
    return {
        width: figureWidth, height: 20,
        data: { values },
        view: { stroke: null },
        layer: [
            {
                transform: [{ filter: '!datum.dashed && !datum.bar' }],
                mark: { type: 'rule', strokeWidth: 2.5, color: '#333' },
                encoding: { x: pos('x'), x2: { field: 'x2' }, y: pos('y') },
            },
            {
                transform: [{ filter: 'datum.dashed' }],
                mark: { type: 'rule', strokeWidth: 2.5, color: '#333', strokeDash: [6, 4] },
                encoding: { x: pos('x'), x2: { field: 'x2' }, y: pos('y') },
            },
            {
                transform: [{ filter: 'datum.bar' }],
                mark: { type: 'rule', strokeWidth: 2, color: '#333' },
                encoding: { x: pos('mx'), y: pos('y1'), y2: { field: 'y2' } },
            },
            {
                mark: { type: 'text', align: 'left', baseline: 'middle', fontSize: 13 },
                encoding: { x: pos('tx'), y: pos('y'), text: { field: 'label' } },
            },
        ],
    };
}

// A cell that keeps the grid's place of a row without speed-ups.
const emptyCell = () => ({ width, height, data: { values: [] }, mark: 'point', view: { stroke: null } });

function spec(tables, meta) {
    const { times, speedups } = points(tables);
    const x = xEncoding([...times, ...speedups].map((v) => v.n));
    // A grid of three columns, the rows' panels aligned: time, speed-up, key.
    const cells = [];
    groups.forEach((group, row) => {
        const values = times.filter((v) => v.row === row);
        if (!values.length) return;
        const gains = speedups.filter((v) => v.row === row);
        cells.push(timePanel(values, group.title, group.per, x),
            gains.length ? speedupPanel(gains, x) : emptyCell(), rowKey(group));
    });
    const load = meta.loadAverage ? `, load average ${meta.loadAverage.map((l) => l.toFixed(1)).join(' ')}` +
        `${meta.loadAverage[0] >= 2 ? ' (a busy machine)' : ''}` : '';
    return {
        $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
        title: {
            text: 'consensus-shuffle against plain JavaScript',
            subtitle: `${meta.cpu} (${meta.cores} logical cores), Node.js ${meta.node}, ${meta.date}, ` +
                `${meta.mode} run${load}; 90 rounds`,
            anchor: 'start', fontSize: 18, subtitleFontSize: 13, offset: 12,
        },
        vconcat: [styleKey(2 * width + keyWidth + 120), { concat: cells, columns: 3 }],
        resolve: { scale: { strokeDash: 'shared', x: 'independent', y: 'independent' } },
        config: {
            font: 'DejaVu Sans, Helvetica, Arial, sans-serif',
            background: 'white',
            view: { stroke: '#bbb' },
            title: { fontSize: 14, anchor: 'start', offset: 8 },
            axis: { labelFontSize: 12, titleFontSize: 13, gridColor: '#e4e4e4' },
            concat: { spacing: 28 },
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

module.exports = { writePlot, renderSvg, spec, logDomain, palette };
