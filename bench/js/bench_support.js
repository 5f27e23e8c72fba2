'use strict';
// Timing and table helpers shared by the JavaScript benchmarks.

function now() {
    return process.hrtime.bigint();
}

function ms(start, end = now()) {
    return Number(end - start) / 1e6;
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Median over `count` runs of fn, in milliseconds.
function timeSync(fn, count) {
    const samples = [];
    for (let i = 0; i < count; i++) {
        const start = now();
        fn();
        samples.push(ms(start));
    }
    return median(samples);
}

async function timeAsync(fn, count) {
    const samples = [];
    for (let i = 0; i < count; i++) {
        const start = now();
        await fn();
        samples.push(ms(start));
    }
    return median(samples);
}

function equal(a, b) {
    if (a.length !== b.length) {
        return false;
    }
    for (let i = 0; i < a.length; i++) {
        if (a[i] !== b[i]) {
            return false;
        }
    }
    return true;
}

function check(condition, what) {
    if (!condition) {
        throw new Error(`benchmark result check failed: ${what}`);
    }
}

function format(value, digits = 2) {
    return value.toFixed(digits);
}

// Prints rows as a Markdown table; `columns` holds [heading, row => cell text] pairs.
function printTable(columns, rows) {
    console.log(`| ${columns.map(([name]) => name).join(' | ')} |`);
    console.log(`|${columns.map(() => '---').join('|')}|`);
    for (const row of rows) {
        console.log(`| ${columns.map(([, cell]) => cell(row)).join(' | ')} |`);
    }
}

module.exports = { now, ms, median, timeSync, timeAsync, equal, check, format, printTable };
