'use strict';
// The soak of test/soak/soak.js at a length that fits the suite: 2 x 10^4 calls of every export
// (`npm run soak` runs 10^6), in a node process of its own started with --expose-gc. RSS is
// sampled 10 times; the bound is soak.js's default, 16 MiB from the middle sample to the last.
// Runs of this length grew by 0.8 to 4.8 MiB there, and a build that never frees the storage of
// returned arrays by 28 to 30 MiB.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { runtimeCommand, testsFor } = require('./support/runtime');
const { test } = testsFor(__filename);
const { sanitized } = require('./support/sanitizer');

const soakScript = path.resolve(__dirname, '..', 'soak', 'soak.js');
const isNode = !process.versions.bun && !process.versions.deno;

// Under AddressSanitizer the calls are slower and freed memory is held in quarantine, so the
// run is shorter and its RSS is reported without a bound.
const calls = sanitized ? 5000 : 20000;

test(`soak: ${calls} calls of every export, RSS flat after warm-up`,
    { skip: !isNode && 'starts node with --expose-gc' }, (t) => {
        const args = ['--expose-gc', soakScript, '--calls', String(calls), '--samples', '10'];
        if (sanitized) {
            args.push('--no-bound');
        }
        const [command, commandArgs] = runtimeCommand(args);
        const run = spawnSync(command, commandArgs, { encoding: 'utf8' });
        assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
        const report = JSON.parse(run.stdout.trim().split('\n').pop());
        assert.equal(report.callsPerExport, calls);
        assert.equal(report.exports.length, 10);
        assert.equal(report.samplesMiB.length, 10);
        const { rssMiB } = report;
        t.diagnostic(`RSS MiB: initial ${rssMiB.initial}, after warm-up ${rssMiB.afterWarmUp}, `
            + `last ${rssMiB.last}, growth ${report.growthMiB} (bound ${report.boundMiB}), ${report.seconds} s`);
        if (!sanitized) {
            assert.equal(report.flat, true);
        }
    });
