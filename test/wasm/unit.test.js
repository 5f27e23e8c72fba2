'use strict';
// The native unit suites built as WebAssembly (the `wasm-tests` CMake preset), run under
// node:wasi: every SHA-256 implementation and swap pass against the portable ones, and the whole
// shuffle with each of them forced. Only here do the WebAssembly SIMD128 paths run, so the test
// also checks that each of their tests ran and passed rather than being skipped as unavailable.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const unitTests = path.join(root, 'build-wasm-tests', 'cs_wasm_unit_tests.wasm');

// The parameterised suites that take the SIMD128 paths by name, each with its number of tests.
const simdSuites = {
    'all/Sha256Implementation': 8,
    'all/vector_swap_pass': 2,
    'all/inner_shuffle_list_with_sha256': 1,
    'all/inner_shuffle_list_with_swap_pass': 1,
    'all/ShuffledIndexBatchWith': 2,
};

// The tests GoogleTest reported under `label` (OK, FAILED, SKIPPED), each once: its closing list
// names the failed and skipped tests a second time.
function results(output, status) {
    const of = (label) => [...new Set([...output.matchAll(
        new RegExp(`^\\[ +${label} +\\] ([^\\s,]+)`, 'gm'))].map((m) => m[1]))];
    return { ok: of('OK'), failed: of('FAILED'), skipped: of('SKIPPED'), status };
}

test('the unit suites pass as WebAssembly, and the SIMD128 paths are the ones tested and chosen', (t) => {
    assert.ok(fs.existsSync(unitTests),
        `${path.relative(root, unitTests)} is missing: build it with cmake --preset wasm-tests && ` +
        'cmake --build --preset wasm-tests');
    // Node 20 and 22 crash (SIGSEGV, in the interpreter, at any point of the run) in a third
    // (20) to nearly all (22) of their runs of this suite; without V8's fast API calls, through
    // which node:wasi's functions are called, 16 runs of each passed. Node 24 did not crash.
    const run = spawnSync(process.execPath, ['--no-warnings', '--no-turbo-fast-api-calls',
        path.join(__dirname, 'run_wasi.js'), unitTests], {
        encoding: 'utf8',
        maxBuffer: 64 * 1024 * 1024,
    });
    const output = `${run.stdout}${run.stderr}`;
    const r = results(output, run.status);
    t.diagnostic(`${r.ok.length} passed, ${r.failed.length} failed, ${r.skipped.length} skipped`);
    assert.equal(run.signal, null, `the run ended by signal ${run.signal}:\n${output.slice(-4000)}`);
    assert.deepEqual(r.failed, [], output.slice(-4000));
    assert.equal(run.status, 0, output.slice(-4000));
    assert.match(output, /^\[ +PASSED +\] \d+ tests?\.$/m);

    for (const [suite, count] of Object.entries(simdSuites)) {
        const ran = r.ok.filter((name) => name.startsWith(`${suite}.`) && name.endsWith('/wasm_simd128'));
        assert.equal(ran.length, count, `${suite}: ${ran.join(', ')}`);
    }
    // The suites list only the implementations of the build, each of which this engine runs.
    assert.deepEqual(r.skipped, []);
    // Both dispatchers chose SIMD128 at load (sha256_dispatch and swap_pass_dispatch print it).
    assert.equal([...output.matchAll(/^load-time choice: wasm_simd128$/gm)].length, 2, output);
});
