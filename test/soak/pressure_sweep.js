'use strict';
// The memory-pressure sweep: every scenario of test/js/support/pressure_child.js under every
// headroom, for every runtime given, each run in a child process that caps its own address space
// once its inputs are set up. Prints a table per runtime: scenario x headroom ->
//   result  every call returned,
//   coded   some call threw or rejected a coded Error (code GenericFailure), none anything else,
//   other   some call threw something else,
//   abort   the process ended by a signal or a non-zero exit (the first line of its stderr that
//           tells why follows the table).
//
//   node test/soak/pressure_sweep.js [--node PATH]... [--headrooms 0,4,16,...]
//       [--scenarios a,b,...] [--backend native|wasm] [--repeat N] [--jobs N] [--child PATH]
//
// Linux only (prlimit). The default runtime is the one running the sweep.
const { spawn } = require('node:child_process');
const path = require('node:path');

function parseArgs(argv) {
    const options = {
        nodes: [],
        headrooms: [0, 4, 16, 32, 64, 128, 256, 520],
        scenarios: null,
        backend: 'native',
        repeat: 1,
        jobs: 4,
        child: path.join(__dirname, '..', 'js', 'support', 'pressure_child.js'),
    };
    for (let k = 0; k < argv.length; k += 2) {
        const [flag, value] = [argv[k], argv[k + 1]];
        if (value === undefined) {
            throw new Error(`${flag} needs a value`);
        }
        if (flag === '--node') {
            options.nodes.push(value);
        } else if (flag === '--headrooms') {
            options.headrooms = value.split(',').map(Number);
        } else if (flag === '--scenarios') {
            options.scenarios = value.split(',');
        } else if (flag === '--backend') {
            options.backend = value;
        } else if (flag === '--repeat') {
            options.repeat = Number(value);
        } else if (flag === '--jobs') {
            options.jobs = Number(value);
        } else if (flag === '--child') {
            options.child = path.resolve(value);
        } else {
            throw new Error(`unknown option ${flag}`);
        }
    }
    if (options.nodes.length === 0) {
        options.nodes.push(process.execPath);
    }
    options.scenarios ??= require(options.child).scenarioNames;
    return options;
}

// Why a run aborted, from its stderr.
function abortReason(stderr, signal, status) {
    const lines = stderr.split('\n');
    const telling = lines.find((l) => /terminate called|FATAL ERROR|Assertion|abort|Killed|out of memory/i.test(l));
    return `${signal ?? `exit ${status}`}: ${(telling ?? lines.find((l) => l.trim()) ?? '').trim().slice(0, 160)}`;
}

// Runs one child and classifies how it ended.
function runOne(node, child, scenario, headroom, backend) {
    return new Promise((resolve) => {
        const env = { ...process.env };
        if (backend === 'wasm') {
            env.CONSENSUS_SHUFFLE_BACKEND = 'wasm';
        }
        const p = spawn('/bin/sh', ['-c', 'ulimit -c 0 && exec "$0" "$@"', node, child, scenario, String(headroom)],
            { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        let stderr = '';
        p.stdout.on('data', (d) => { stdout += d; });
        p.stderr.on('data', (d) => { stderr += d; });
        const timer = setTimeout(() => p.kill('SIGKILL'), 300000);
        p.on('close', (status, signal) => {
            clearTimeout(timer);
            if (signal !== null || status !== 0) {
                resolve({ outcome: 'abort', reason: abortReason(stderr, signal, status) });
                return;
            }
            const tally = JSON.parse(stdout.trim().split('\n').pop());
            if (tally.other.length > 0) {
                resolve({ outcome: 'other', reason: tally.other[0].split('\n')[0] });
            } else if (Object.keys(tally.coded).length > 0) {
                resolve({ outcome: 'coded' });
            } else {
                resolve({ outcome: 'result' });
            }
        });
    });
}

async function main() {
    const options = parseArgs(process.argv.slice(2));
    const runs = [];
    for (const node of options.nodes) {
        for (const scenario of options.scenarios) {
            for (const headroom of options.headrooms) {
                for (let r = 0; r < options.repeat; r++) {
                    runs.push({ node, scenario, headroom });
                }
            }
        }
    }
    let next = 0;
    const worker = async () => {
        while (next < runs.length) {
            const run = runs[next++];
            Object.assign(run, await runOne(run.node, options.child, run.scenario, run.headroom, options.backend));
        }
    };
    const started = Date.now();
    await Promise.all(Array.from({ length: options.jobs }, worker));
    let aborts = 0;
    for (const node of options.nodes) {
        const version = require('node:child_process').execFileSync(node, ['--version'], { encoding: 'utf8' }).trim();
        console.log(`\n${version} (${options.backend})\n`);
        console.log(`| scenario | ${options.headrooms.map((h) => `${h} MiB`).join(' | ')} |`);
        console.log(`|---|${options.headrooms.map(() => '---').join('|')}|`);
        const reasons = [];
        for (const scenario of options.scenarios) {
            const cells = options.headrooms.map((headroom) => {
                const mine = runs.filter((r) => r.node === node && r.scenario === scenario && r.headroom === headroom);
                const counts = {};
                for (const r of mine) {
                    counts[r.outcome] = (counts[r.outcome] ?? 0) + 1;
                    if (r.reason) {
                        reasons.push(`${scenario} at ${headroom} MiB: ${r.outcome}: ${r.reason}`);
                    }
                    aborts += r.outcome === 'abort' ? 1 : 0;
                }
                return Object.entries(counts).map(([o, n]) => (options.repeat > 1 ? `${o} ${n}` : o)).join(', ');
            });
            console.log(`| ${scenario} | ${cells.join(' | ')} |`);
        }
        for (const reason of [...new Set(reasons)]) {
            console.log(`- ${reason}`);
        }
    }
    console.log(`\n${runs.length} runs, ${aborts} aborted, ${((Date.now() - started) / 1000).toFixed(1)} s`);
    process.exitCode = aborts > 0 ? 1 : 0;
}

main();
