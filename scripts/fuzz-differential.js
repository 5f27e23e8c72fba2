'use strict';
// Random argument lists for every export, run on the native addon and on the WebAssembly build
// in this one process, each call's outcome compared (test/js/support/differential.js; the
// suite's test/js/differential.test.js runs its table and a short random run).
//
//   node scripts/fuzz-differential.js [--seed N] [--calls M]
//   npm run fuzz:differential -- --seed N --calls M
//
// Defaults: seed 1, 100 000 calls. The same seed gives the same calls. It prints the outcomes it
// saw and the time taken; at the first difference it prints the call (seed, number, export and
// argument shapes) and both outcomes, and exits with status 1. The native addon is the one that
// the package entry would load (node-gyp-build: build/Release or a prebuild).
const assert = require('node:assert/strict');
const path = require('node:path');
const util = require('node:util');

const root = path.resolve(__dirname, '..');
const differential = require(path.join(root, 'test', 'js', 'support', 'differential.js'));
const { pseudoRandom } = require(path.join(root, 'test', 'js', 'support', 'values.js'));

function parse(argv) {
    const { values } = util.parseArgs({
        args: argv,
        options: { seed: { type: 'string', default: '1' }, calls: { type: 'string', default: '100000' } },
    });
    const seed = Number(values.seed);
    const calls = Number(values.calls);
    if (!Number.isInteger(seed) || seed < 0 || seed >= 2 ** 32 || !Number.isInteger(calls) || calls < 0) {
        throw new Error(`--seed takes an integer from 0 to 2^32 - 1 and --calls a count, not ${values.seed}, ${values.calls}`);
    }
    return { seed, calls };
}

function kindOf(outcome) {
    const call = outcome.call || outcome.construction || outcome;
    if (call.promise) {
        return call.promise;
    }
    return call.sync === 'returned' ? 'returned' : `threw ${call.sync.code || call.sync.threw}`;
}

async function main() {
    const { seed, calls } = parse(process.argv.slice(2));
    const native = require('node-gyp-build')(root);
    const wasm = require(path.join(root, 'lib', 'wasm-loader.js')).instantiate().exports;
    const contexts = differential.contextsFor(native, wasm);
    const next = pseudoRandom(seed);
    const seen = new Map();
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++) {
        const c = differential.randomCase(next);
        const { native: expected, wasm: actual } = await differential.runBoth(contexts, c);
        try {
            assert.deepEqual(actual, expected);
        } catch {
            console.error(`fuzz-differential: seed ${seed}, call ${i}: ${differential.caseLabel(c)}`);
            console.error('native:', util.inspect(expected, { depth: null }));
            console.error('wasm:  ', util.inspect(actual, { depth: null }));
            process.exitCode = 1;
            return;
        }
        const key = `${c.exportName || c.kind}: ${kindOf(expected)}`;
        seen.set(key, (seen.get(key) || 0) + 1);
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    for (const [key, count] of [...seen].sort()) {
        console.log(`  ${String(count).padStart(8)}  ${key}`);
    }
    console.log(`fuzz-differential: seed ${seed}, ${calls} calls, no difference (${seconds.toFixed(1)} s)`);
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
