'use strict';
// --plot FILE.svg: median time against list size on log-log axes, one panel per group of
// exports, each next to its plain JavaScript counterpart; the bars are the interquartile
// ranges. Rendered headless with vega-lite and vega (devDependencies, ES modules).
const fs = require('node:fs');

// Panels: [title, table ids, row => [series of the addon figure, series of the plain
// JavaScript figure] (the same name draws both in one colour, solid and dashed), y-axis title].
const panels = [
    ['Whole-list shuffle, 90 rounds', ['shuffle', 'async'], (r) => {
        if (r.what === 'unshuffleList') {
            return ['unshuffleList', 'unshuffleList'];
        }
        if (r.what.endsWith('latency')) {
            return ['asyncUnshuffleList, one at a time'];
        }
        if (r.inFlight === 8) {
            return ['asyncUnshuffleList, 8 in flight'];
        }
        return [];
    }, 'time per list'],
    ['ComputeShuffledIndex, 90 rounds', ['csi'], (r) => {
        if (r.what === 'new + first get') {
            return ['new + first get', 'compute_shuffled_index, nothing cached'];
        }
        if (r.order) {
            return [`get, warm, ${r.order}`];
        }
        return [];
    }, 'time per get'],
    ['Selection, 90 rounds, 32 ETH', ['selection'], (r) => {
        if (r.balances !== '32 ETH') {
            return [];
        }
        return [r.export, r.export];
    }, 'time per call'],
];

function points(tables) {
    const byId = Object.fromEntries(tables.map((t) => [t.id, t.results]));
    const values = [];
    panels.forEach(([title, ids, name], panel) => {
        for (const id of ids) {
            for (const r of byId[id] || []) {
                const [addonName, jsName] = name(r);
                const add = (series, impl, s) => values.push({
                    panel, title, series, impl, n: r.n, median: s.median, q1: s.q1, q3: s.q3,
                });
                if (addonName) {
                    add(addonName, 'addon', r.addon);
                }
                if (jsName && r.js) {
                    add(jsName, 'plain JS', r.js);
                }
            }
        }
    });
    return values;
}

function panelSpec(values, panel, title, yTitle) {
    const data = values.filter((v) => v.panel === panel);
    const x = {
        field: 'n', type: 'quantitative', title: 'list size (indices)',
        scale: { type: 'log', domain: [10000, 3000000] },
        axis: { format: '~s', values: [10000, 30000, 100000, 300000, 1000000, 3000000] },
    };
    const y = {
        field: 'median', type: 'quantitative', title: `${yTitle} (ms, median)`,
        scale: { type: 'log' }, axis: { format: '~g', grid: true },
    };
    const color = { field: 'series', type: 'nominal', title: null, legend: { orient: 'bottom', columns: 1, labelLimit: 320 } };
    const dash = {
        field: 'impl', type: 'nominal', title: null,
        scale: { domain: ['addon', 'plain JS'], range: [[1, 0], [5, 3]] },
        legend: null, // the title says which is which
    };
    return {
        title: { text: title, fontSize: 13 },
        width: 300,
        height: 260,
        data: { values: data },
        layer: [
            {
                mark: { type: 'line', point: { filled: true, size: 36 }, strokeWidth: 2 },
                encoding: { x, y, color, strokeDash: dash },
            },
            {
                mark: { type: 'rule', strokeWidth: 1.5 },
                encoding: {
                    x,
                    y: { field: 'q1', type: 'quantitative', scale: { type: 'log' } },
                    y2: { field: 'q3' },
                    color,
                },
            },
        ],
    };
}

async function renderSvg(tables, meta) {
    const vega = await import('vega');
    const vl = await import('vega-lite');
    const values = points(tables);
    const spec = {
        $schema: 'https://vega.github.io/schema/vega-lite/v6.json',
        title: {
            text: 'consensus-shuffle: the addon (solid lines) against plain JavaScript (dashed)',
            subtitle: `${meta.cpu}, Node.js ${meta.node}, ${meta.date}, ${meta.mode} run; bars: interquartile range`,
            anchor: 'start',
            fontSize: 15,
        },
        hconcat: panels.map(([title, , , yTitle], panel) => ({ title, yTitle, panel }))
            .filter((p) => values.some((v) => v.panel === p.panel))
            .map((p) => panelSpec(values, p.panel, p.title, p.yTitle)),
        resolve: { scale: { color: 'independent', y: 'independent' }, legend: { color: 'independent' } },
        config: { font: 'DejaVu Sans, Helvetica, Arial, sans-serif', background: 'white', view: { stroke: '#ccc' } },
    };
    const view = new vega.View(vega.parse(vl.compile(spec).spec), { renderer: 'none' });
    const svg = await view.toSVG();
    view.finalize();
    return svg;
}

async function writePlot(file, tables, meta) {
    fs.writeFileSync(file, await renderSvg(tables, meta));
}

module.exports = { writePlot, renderSvg };
