'use strict';
// The memory table: peak resident set of synchronous loops that make large results and drop
// them, each beside the same loop making its arrays with `list.slice()`. Every loop runs in a
// child process of its own (bench/js/peak_rss.js), so that the peaks are separate. The results
// are buffers the engine owns, which it collects during the loop as it collects the slices.
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const { formatCount, formatRatio } = require('./runner');

const peakRss = path.join(__dirname, 'peak_rss.js');

function runLoop(kind, source, count) {
    const out = execFileSync(process.execPath, [peakRss, kind, source, String(count)],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
    return JSON.parse(out.trim().split('\n').pop());
}

const memoryColumns = {
    header: ['loop', 'calls', 'peak RSS', 'slice() loop', 'ratio', 'loop time'],
    textColumns: 1,
    cells(r) {
        return [r.what, formatCount(r.n), `${r.addonPeak.toFixed(0)} MiB`,
            `${r.slicePeak.toFixed(0)} MiB`, formatRatio(r.addonPeak / r.slicePeak),
            `${(r.addonMs / 1e3).toFixed(1)} s`];
    },
    legend: [
        'peak RSS: the largest resident set of a process that runs the loop alone; slice() loop:',
        'the same loop making each array with list.slice() of the 2^20 input instead; ratio: the',
        'two peaks. Rounds 10; committees of 2^20 members over 2^20 candidates of 32 ETH.',
    ],
};

// The full run makes 3000 shuffles and 1000 committees, the quick run a third of each: the
// peaks settle within the first few hundred calls.
function memoryTable(runner, cfg) {
    const loops = [
        { what: 'unshuffleList, 2^20 indices', kind: 'unshuffle', count: cfg.full ? 3000 : 1000 },
        { what: 'computeSyncCommitteeIndices, 2^20 members', kind: 'committee', count: cfg.full ? 1000 : 333 },
    ];
    runner.table({
        id: 'memory',
        title: 'Peak resident set of synchronous loops that drop large results',
        columns: memoryColumns,
        rows: loops.map(({ what, kind, count }) => ({
            what,
            n: count,
            fields: { kind },
            async run(m) {
                const slice = runLoop(kind, 'slice', count);
                const made = runLoop(kind, 'addon', count);
                Object.assign(m.row, {
                    slicePeak: slice.peakRssMiB, addonPeak: made.peakRssMiB, addonMs: made.ms,
                });
            },
        })),
    });
}

module.exports = { memoryTable };
