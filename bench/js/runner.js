'use strict';
// The benchmark runner: a plan of rows declared up front (so that progress can say how many are
// left), one sampler for warm-up, sampling and statistics, and the output of each table as
// aligned terminal text, as Markdown, and as JSON with every sample.
//
// A row measures one operation at one size, natively and, where it has one, in plain JavaScript.
// Each side is a list of samples in milliseconds per operation; a row may attach extra series
// (e.g. the unshuffleList that alternates with a committee) for the tables that need them.

const { equal } = require('../../test/js/support/values');

function now() {
    return process.hrtime.bigint();
}

function elapsedMs(start, end = now()) {
    return Number(end - start) / 1e6;
}

function quantile(sorted, q) {
    const at = (sorted.length - 1) * q;
    const lo = Math.floor(at);
    const hi = Math.ceil(at);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
}

// Summary of a list of samples; the samples themselves are kept for the JSON output.
function summarize(samples) {
    if (samples.length === 0) {
        throw new Error('a measurement needs at least one sample');
    }
    const sorted = [...samples].sort((a, b) => a - b);
    return {
        count: sorted.length,
        median: quantile(sorted, 0.5),
        q1: quantile(sorted, 0.25),
        q3: quantile(sorted, 0.75),
        min: sorted[0],
        max: sorted[sorted.length - 1],
        samples,
    };
}

// Calls fn `warmup` times untimed, then times it until `count` samples are taken or, after at
// least `min` samples, `budgetMs` has been spent. Each sample is the call's time divided by
// `perCall` (the number of operations one call performs). fn may return a promise, which is
// awaited inside the timed interval.
async function sample(fn, { count, min = 1, warmup = 1, budgetMs = Infinity, perCall = 1 }) {
    for (let i = 0; i < warmup; i++) {
        const pending = fn();
        if (pending && typeof pending.then === 'function') {
            await pending;
        }
    }
    const samples = [];
    const begin = now();
    while (samples.length < count &&
        (samples.length < min || elapsedMs(begin) < budgetMs)) {
        const start = now();
        const pending = fn();
        if (pending && typeof pending.then === 'function') {
            await pending;
        }
        samples.push(elapsedMs(start) / perCall);
    }
    return summarize(samples);
}

function check(condition, what) {
    if (!condition) {
        throw new Error(`benchmark result check failed: ${what}`);
    }
}

// ---- formatting ---------------------------------------------------------------------------

const units = [
    { name: 's', scale: 1e3 },
    { name: 'ms', scale: 1 },
    { name: 'µs', scale: 1e-3 },
    { name: 'ns', scale: 1e-6 },
];

function unitFor(ms) {
    return units.find((u) => Math.abs(ms) >= u.scale) || units[units.length - 1];
}

// Three significant digits, or whole numbers from 100 up.
function digits(value) {
    const a = Math.abs(value);
    return a >= 100 ? value.toFixed(0) : a >= 10 ? value.toFixed(1) : value.toFixed(2);
}

function formatTime(ms) {
    const unit = unitFor(ms);
    return `${digits(ms / unit.scale)} ${unit.name}`;
}

// The interquartile range in the median's unit, e.g. "2.28–2.40".
function formatSpread(stats) {
    if (stats.count < 2) {
        return '';
    }
    const unit = unitFor(stats.median);
    return `${digits(stats.q1 / unit.scale)}–${digits(stats.q3 / unit.scale)}`;
}

function formatRatio(r) {
    return `${r >= 100 ? r.toFixed(0) : r >= 10 ? r.toFixed(1) : r.toFixed(2)}×`;
}

function formatCount(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
}

// The width every line of the bench's terminal output keeps to.
const terminalWidth = 100;

// TEXT broken at spaces into lines of at most `width` columns, the lines after the first
// indented by `indent`; a word longer than a line stays whole.
function wrapText(text, width = terminalWidth, indent = '') {
    const lines = [];
    const [lead] = /^ */.exec(text);
    let line = lead;
    for (const word of text.slice(lead.length).split(' ')) {
        const next = line.trim() === '' ? `${line}${word}` : `${line} ${word}`;
        if (next.length > width && line.trim() !== '') {
            lines.push(line);
            line = `${indent}${word}`;
        } else {
            line = next;
        }
    }
    lines.push(line);
    return lines.join('\n');
}

// Aligned text: the first `textColumns` columns left-aligned, the rest right-aligned.
function alignedTable(header, rows, textColumns) {
    const widths = header.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
    const line = (cells) => cells.map((cell, c) => (c < textColumns ? cell.padEnd(widths[c])
        : cell.padStart(widths[c]))).join('  ').trimEnd();
    return [line(header), widths.map((w) => '-'.repeat(w)).join('  '), ...rows.map(line)].join('\n');
}

function markdownTable(header, rows, textColumns) {
    const escape = (cell) => cell.replace(/\|/g, '\\|');
    const lines = [`| ${header.map(escape).join(' | ')} |`,
        `|${header.map((_, c) => (c < textColumns ? '---' : '---:')).join('|')}|`];
    for (const row of rows) {
        lines.push(`| ${row.map(escape).join(' | ')} |`);
    }
    return lines.join('\n');
}

// ---- the run ------------------------------------------------------------------------------

// A table's standard columns: what, n, the native median and spread, the plain JavaScript median
// and spread, and their ratio. Most tables share them, so their key is printed once, above the
// tables (keyOf), rather than under each one; a table with columns of its own explains them in
// its legend, under it.
const standardColumns = {
    header: ['what', 'n', 'addon', 'IQR', '#', 'plain JS', 'IQR', '#', 'ratio'],
    textColumns: 1,
    cells(row) {
        const a = row.addon;
        const j = row.js;
        return [
            row.what,
            formatCount(row.n),
            formatTime(a.median),
            formatSpread(a),
            String(a.count),
            j ? formatTime(j.median) : row.jsNote || '',
            j ? formatSpread(j) : '',
            j ? String(j.count) : '',
            j ? formatRatio(j.median / a.median) : '',
        ];
    },
    key: [
        'In the tables below, addon and plain JS are the median time per operation; IQR its',
        "25th–75th percentile, in the median's unit; # the samples; ratio plain JS over addon.",
        'plain JS is the same computation with node:crypto (bench/js/reference_*.js), its result',
        "checked against the addon's.",
    ],
};

class Runner {
    // options: { full, log (a write function for progress), quick notes }
    constructor({ full, progress }) {
        this.full = full;
        this.progress = progress;
        this.tables = [];
        this.skipped = [];
        this.started = now();
        this.rowsDone = 0;
        this.rowCount = 0;
        this.spent = { addon: 0, js: 0, other: 0 };
    }

    // Declares a table. `rows` are { what, n, run: async (m) => void, ... } where run calls
    // m.addon(fn, opts) and m.js(fn, opts) (see sample()) or sets m.row fields itself.
    table({ id, title, legend = [], columns = standardColumns, rows, after }) {
        const table = { id, title, legend, columns, rows, after, results: [] };
        this.tables.push(table);
        this.rowCount += rows.length;
        return table;
    }

    // Records something quick mode leaves out of a table, for the note under the tables.
    skip(tableId, what) {
        this.skipped.push({ tableId, what });
    }

    skippedInRun() {
        return this.skipped.filter((s) => this.tables.some((t) => t.id === s.tableId))
            .map((s) => s.what);
    }

    measurer(row) {
        const runner = this;
        const timed = async (side, fn, opts) => {
            const start = now();
            const stats = await sample(fn, opts);
            runner.spent[side] += elapsedMs(start);
            return stats;
        };
        return {
            row,
            async addon(fn, opts) {
                row.addon = await timed('addon', fn, opts);
                return row.addon;
            },
            async js(fn, opts) {
                row.js = await timed('js', fn, opts);
                return row.js;
            },
            // Extra series kept in the JSON (e.g. an interleaved reference operation).
            series(name, stats) {
                row.series = row.series || {};
                row.series[name] = stats;
            },
        };
    }

    async run(onTable) {
        for (const table of this.tables) {
            const tableStart = now();
            for (const spec of table.rows) {
                this.rowsDone++;
                const left = this.rowCount - this.rowsDone;
                // One line, cut to the terminal's width: a progress line rewrites itself in place.
                this.progress(`[${String(this.rowsDone).padStart(String(this.rowCount).length)}/` +
                    `${this.rowCount}, ${left} left, ${(elapsedMs(this.started) / 1e3).toFixed(1)} s] ` +
                    `${table.id}: ${spec.what}, n ${formatCount(spec.n)}`.slice(0, terminalWidth));
                const row = { what: spec.what, n: spec.n, ...spec.fields };
                const start = now();
                await spec.run(this.measurer(row));
                row.wallMs = elapsedMs(start);
                table.results.push(row);
            }
            if (table.after) {
                table.after(table);
            }
            table.wallMs = elapsedMs(tableStart);
            onTable(table);
        }
        const total = elapsedMs(this.started);
        this.spent.other = Math.max(0, total - this.spent.addon - this.spent.js);
        this.totalMs = total;
    }

    // The keys of the column sets the tables of the run use, each once, in the order the tables
    // first use them: one paragraph (a list of lines) per column set.
    keyOf() {
        const sets = [...new Set(this.tables.map((t) => t.columns))];
        return sets.filter((c) => c.key && c.key.length).map((c) => c.key);
    }

    keyText() {
        return this.keyOf().map((lines) => wrapText(lines.join(' '))).join('\n\n');
    }

    keyMarkdown() {
        return this.keyOf().map((lines) => lines.join(' ')).join('\n\n');
    }

    textOf(table) {
        const c = table.columns;
        const rows = table.results.map((r) => c.cells(r));
        const legend = [...(c.legend || []), ...table.legend];
        return [wrapText(table.title), alignedTable(c.header, rows, c.textColumns),
            ...legend.map((l) => wrapText(`  ${l}`, terminalWidth, '  '))].join('\n');
    }

    markdownOf(table) {
        const c = table.columns;
        const rows = table.results.map((r) => c.cells(r));
        const legend = [...(c.legend || []), ...table.legend];
        return [`### ${table.title}`, '', markdownTable(c.header, rows, c.textColumns),
            ...(legend.length ? ['', legend.join(' ')] : [])].join('\n');
    }

    // Where the time went, for the closing note: sampling the addon, sampling the plain
    // JavaScript, and the rest (inputs, result checks, warm-up passes, garbage collection).
    timeAccount() {
        const s = (ms) => `${(ms / 1e3).toFixed(1)} s`;
        return `${s(this.totalMs)} in all: addon samples ${s(this.spent.addon)}, ` +
            `plain JS samples ${s(this.spent.js)}, inputs, checks and warm-up ${s(this.spent.other)}; ` +
            `by table: ${this.tables.map((t) => `${t.id} ${s(t.wallMs)}`).join(', ')}`;
    }

    json(meta) {
        return {
            meta: { ...meta, skipped: this.skippedInRun(), totalMs: this.totalMs, spentMs: this.spent },
            tables: this.tables.map((t) => ({
                id: t.id, title: t.title, wallMs: t.wallMs, rows: t.results,
            })),
        };
    }
}

module.exports = {
    Runner,
    sample,
    summarize,
    now,
    elapsedMs,
    equal,
    check,
    formatTime,
    formatSpread,
    formatRatio,
    formatCount,
    alignedTable,
    markdownTable,
    wrapText,
    terminalWidth,
    standardColumns,
};
