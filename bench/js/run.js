'use strict';
// npm run bench [-- options]: the exports timed from JavaScript, each next to a plain JavaScript
// implementation of the same computation, with every result checked against it.
//
// Progress goes to stderr; each table goes to stdout as soon as its rows are done.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { Runner, formatTime, formatRatio, formatCount, markdownTable, wrapText } =
    require('./runner');
const { shuffleTables } = require('./shuffle_rows');
const { selectionTables } = require('./selection_rows');
const { memoryTable } = require('./memory_rows');

// The one-minute load average at the start from which the machine counts as busy: other work
// then shares the cores, and the figures come out slower and spread wider than on a quiet one.
const busyLoad = 2;

const usage = `usage: npm run bench -- [options]

  --full            the full run: more sizes and samples, and every plain JavaScript
                    comparison; the default is a quick run of a few sizes
  --json FILE       write every sample, with the machine and the settings, as JSON
  --plot FILE.svg   write the log-log plot of time against list size
  --replot FILE     with --plot and nothing else: draw the plot from the samples that
                    --json wrote to FILE, measuring nothing
  --markdown FILE   write the tables as Markdown
  --readme FILE     rewrite the summary table between the bench-summary markers of FILE
  --only IDS        run only these tables (comma-separated: shuffle, async, csi, selection,
                    ratio, gloas, memory)
  --reps N          native samples per row (default 5 quick, 11 full)
  --allow-busy      write --plot, --markdown and --readme even when the load average
                    is ${busyLoad} or more at the start (the note beside them then says so)
  -h, --help        this text`;

// A mistake in the command line: said in one line, without a stack.
class UsageError extends Error {}

function parseArgs(argv) {
    const args = { full: false, only: null, reps: null, allowBusy: false };
    const takesValue = new Set(['--json', '--plot', '--replot', '--markdown', '--readme', '--only', '--reps']);
    for (let i = 0; i < argv.length; i++) {
        const arg = argv[i];
        if (arg === '-h' || arg === '--help') {
            args.help = true;
        } else if (arg === '--full') {
            args.full = true;
        } else if (arg === '--allow-busy') {
            args.allowBusy = true;
        } else if (takesValue.has(arg)) {
            const value = argv[++i];
            if (value === undefined || value.startsWith('--')) {
                throw new UsageError(`${arg} needs a value`);
            }
            args[arg.slice(2)] = value;
        } else {
            throw new UsageError(`unknown option ${arg}`);
        }
    }
    if (args.reps !== null) {
        const reps = Number(args.reps);
        if (!Number.isInteger(reps) || reps < 1) {
            throw new UsageError(`--reps must be a whole number of at least 1, got ${args.reps}`);
        }
        args.reps = reps;
    }
    if (args.only !== null) {
        args.only = new Set(args.only.split(','));
    }
    if (args.replot !== undefined) {
        const others = ['--json', '--markdown', '--readme', '--only', '--reps', '--full', '--allow-busy']
            .filter((o) => argv.includes(o));
        if (!args.plot || others.length) {
            const not = others.length ? `, not ${others.join(', ')}` : '';
            throw new UsageError(`--replot takes --plot and nothing else${not}`);
        }
    }
    return args;
}

function settings(args) {
    const full = args.full;
    const reps = args.reps || (full ? 11 : 5);
    return {
        full,
        reps,
        jsReps: full ? 3 : 2,
        jsBudgetMs: full ? 10000 : 1000,
        shuffleSizes: full ? [16384, 65536, 250000, 1000000, 2000000] : [16384, 250000, 1000000, 2000000],
        jsShuffleListMax: full ? Infinity : 250000,
        csiSizes: [16384, 250000, 1000000, 2000000],
        csiFirstK: [1, 1000, 4000, 16000],
        csiWorkingSet: full ? 65536 : 16384,
        csiJsQueries: full ? 1000 : 200,
        selectionSizes: full ? [250000, 1000000, 2000000] : [1000000, 2000000],
        proposerSeeds: full ? 64 : 16,
        electraCommitteeJs: full,
    };
}

function machine() {
    const cpus = os.cpus();
    return {
        cpu: cpus.length ? cpus[0].model.trim() : 'unknown CPU',
        cores: cpus.length,
        node: process.version,
        platform: `${process.platform}-${process.arch}`,
        date: new Date().toISOString().slice(0, 10),
        loadAverage: os.loadavg(),
    };
}

// The README's summary: the headline rows at 1 000 000 validators (32 ETH) and the Gloas
// committee; docs/bench.md has every row.
function summaryRows(tables) {
    const byId = Object.fromEntries(tables.map((t) => [t.id, t.results]));
    const pick = (id, test) => (byId[id] || []).find(test);
    const at = 1000000;
    const selection = (name) => pick('selection', (r) => r.export === name && r.balances === '32 ETH' && r.n === at);
    const wanted = [
        ['unshuffleList', pick('shuffle', (r) => r.what === 'unshuffleList' && r.n === at)],
        ['asyncUnshuffleList, 8 in flight (per shuffle)', pick('async', (r) => r.inFlight === 8 && r.n === at)],
        ['ComputeShuffledIndex.get, warm, random order', pick('csi', (r) => r.order === 'random order' && r.n === at)],
        ['computeProposerIndexElectra', selection('computeProposerIndexElectra')],
        ['computeSyncCommitteeIndicesElectra', selection('computeSyncCommitteeIndicesElectra')],
        ['Gloas payload-timeliness committee, 32 ETH', pick('gloas', (r) => r.balances === '32 ETH')],
    ];
    return wanted.filter(([, r]) => r).map(([name, r]) => [
        name, formatCount(r.n), formatTime(r.addon.median),
        r.js ? formatTime(r.js.median) : '',
        r.js ? formatRatio(r.js.median / r.addon.median) : r.jsNote || '',
    ]);
}

const isBusy = (loadAverage) => loadAverage[0] >= busyLoad;

function describeRun(meta, cfg) {
    const load = meta.loadAverage.map((l) => l.toFixed(1)).join(', ');
    return `${meta.cpu} (${meta.cores} logical cores), Node.js ${meta.node} on ${meta.platform}, ` +
        `${meta.date}, \`npm run bench${cfg.full ? ' -- --full' : ''}\`; load average at the start ` +
        `${load} (1, 5, 15 min)` + (isBusy(meta.loadAverage)
        ? `: a busy machine (${busyLoad} or more), whose other work shared the cores, so the times ` +
            'are slower and spread wider than on a quiet one'
        : `: a quiet machine (below ${busyLoad})`);
}

// What to do about the load before a run: the figure files (--plot, --markdown, --readme) are
// what others read as the package's speed, so a busy machine refuses them unless --allow-busy
// says otherwise; a run that only prints is warned.
function loadCheck(args, loadAverage) {
    if (!isBusy(loadAverage)) {
        return { refuse: null, warning: null };
    }
    const load = `load average ${loadAverage[0].toFixed(1)} at the start (${busyLoad} or more)`;
    if ((args.plot || args.markdown || args.readme) && !args.allowBusy) {
        return {
            refuse: `${load}: the machine is busy, so the figures would be slow and noisy; ` +
                'rerun when it is quiet, or pass --allow-busy to write them anyway (the note ' +
                'beside them says the load)',
            warning: null,
        };
    }
    return {
        refuse: null,
        warning: `warning: ${load}: the figures will be slower and spread wider than on a quiet machine`,
    };
}

function rewriteBetweenMarkers(file, content) {
    const start = '<!-- bench-summary:start -->';
    const end = '<!-- bench-summary:end -->';
    const text = fs.readFileSync(file, 'utf8');
    const a = text.indexOf(start);
    const b = text.indexOf(end);
    if (a < 0 || b < a) {
        throw new Error(`${file} has no ${start} ... ${end} section to rewrite`);
    }
    fs.writeFileSync(file, `${text.slice(0, a + start.length)}\n${content}\n${text.slice(b)}`);
}

async function main() {
    const args = parseArgs(process.argv.slice(2));
    if (args.help) {
        console.log(usage);
        return;
    }
    if (args.replot !== undefined) {
        const saved = JSON.parse(fs.readFileSync(args.replot, 'utf8'));
        const { writePlot } = require('./plot');
        await writePlot(args.plot, saved.tables.map((t) => ({ id: t.id, results: t.rows })), saved.meta);
        return;
    }
    const cfg = settings(args);
    const addon = require(path.resolve(__dirname, '..', '..'));
    const meta = { ...machine(), mode: cfg.full ? 'full' : 'quick', settings: cfg };
    const isTty = process.stderr.isTTY;
    const runner = new Runner({
        full: cfg.full,
        progress: (line) => process.stderr.write(isTty ? `\r\x1b[K${line}` : `${line}\n`),
    });
    shuffleTables(runner, addon, cfg);
    selectionTables(runner, addon, cfg);
    memoryTable(runner, cfg);
    if (args.only) {
        const unknown = [...args.only].filter((id) => !runner.tables.some((t) => t.id === id));
        if (unknown.length) {
            throw new UsageError(`--only: no table ${unknown.join(', ')}`);
        }
        runner.tables = runner.tables.filter((t) => args.only.has(t.id));
        runner.rowCount = runner.tables.reduce((sum, t) => sum + t.rows.length, 0);
    }
    const { refuse, warning } = loadCheck(args, meta.loadAverage);
    if (refuse) {
        process.stderr.write(`${wrapText(refuse, undefined, '  ')}\n`);
        process.exitCode = 1;
        return;
    }
    if (warning) {
        process.stderr.write(`${wrapText(warning, undefined, '  ')}\n`);
    }

    console.log(wrapText(`consensus-shuffle benchmark (${meta.mode}): ${describeRun(meta, cfg)}`, undefined, '  '));
    console.log(cfg.full ? '' : 'quick run; `npm run bench -- --full` for every size and comparison\n');
    if (runner.keyOf().length) {
        console.log(`${runner.keyText()}\n`);
    }
    await runner.run((table) => {
        if (isTty) {
            process.stderr.write('\r\x1b[K');
        }
        console.log(`${runner.textOf(table)}\n`);
    });
    if (isTty) {
        process.stderr.write('\r\x1b[K');
    }
    if (runner.skippedInRun().length) {
        console.log(wrapText(`Quick mode skips: ${runner.skippedInRun().join('; ')}.`, undefined, '  '));
    }
    console.log(wrapText(`Time: ${runner.timeAccount()}.`, undefined, '  '));
    meta.loadAverageAtEnd = os.loadavg();

    if (args.json) {
        fs.writeFileSync(args.json, `${JSON.stringify(runner.json(meta), null, 1)}\n`);
    }
    if (args.markdown) {
        const parts = [`Measured on ${describeRun(meta, cfg)}.`, '',
            ...(runner.keyOf().length ? [runner.keyMarkdown(), ''] : []),
            ...runner.tables.map((t) => `${runner.markdownOf(t)}\n`)];
        if (runner.skippedInRun().length) {
            parts.push(`Quick mode skips: ${runner.skippedInRun().join('; ')}.`, '');
        }
        fs.writeFileSync(args.markdown, `${parts.join('\n')}\n`);
    }
    if (args.readme) {
        const rows = summaryRows(runner.tables);
        // Medians only: the spreads are in the --markdown tables.
        const table = markdownTable(['export', 'n', 'addon', 'plain JS', 'JS/addon'], rows, 1);
        rewriteBetweenMarkers(args.readme, [
            `Medians of ${cfg.reps} samples (plain JS: 1 to ${cfg.jsReps}) on ${describeRun(meta, cfg)}.`,
            '',
            table,
        ].join('\n'));
    }
    if (args.plot) {
        const { writePlot } = require('./plot');
        await writePlot(args.plot, runner.tables, meta);
    }
}

if (require.main === module) {
    main().catch((error) => {
        process.stderr.write(error instanceof UsageError ? `${error.message}; see --help\n`
            : `\n${error.stack || error}\n`);
        process.exitCode = 1;
    });
}

module.exports = { parseArgs, settings, describeRun, loadCheck, busyLoad };
