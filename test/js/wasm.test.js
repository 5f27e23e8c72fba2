'use strict';
// The WebAssembly build and the package's choice of backend: the module's own imports and
// exports, the fallback of both entries to it where no native binary loads (with exactly one
// warning naming why), CONSENSUS_SHUFFLE_BACKEND, and the consensus-shuffle/wasm subpath.
// The rest of the suite runs against the WebAssembly build with CONSENSUS_SHUFFLE_BACKEND=wasm
// (scripts/test.sh). Without the WebAssembly build (its toolchain is not on every machine) the
// tests that need it are skipped, with the reason (support/toolchain.js).
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { describe, test } = require('node:test');
const { runtimeCommand } = require('./support/runtime');
const messages = require('./support/messages');
const { skipWithoutWasmBuild } = require('./support/toolchain');

const root = path.resolve(__dirname, '..', '..');
const { wasmFile } = require(path.join(root, 'lib', 'wasm-loader.js'));
const nodeGypBuild = path.dirname(require.resolve('node-gyp-build/package.json', { paths: [root] }));
// The module's keys as the ES entries name them, which the native addon's are checked against
// (test/js/module.test.js).
const esEntries = require(path.join(root, 'scripts', 'es-entries.js'));
const exportNames = esEntries.entryNames(esEntries.entries[1]);

describe('the WebAssembly module', () => {
    test('exports the registration, the allocator and the table, and imports its memory', { skip: skipWithoutWasmBuild }, () => {
        const module = new WebAssembly.Module(fs.readFileSync(wasmFile));
        const exports = WebAssembly.Module.exports(module).map((e) => `${e.kind} ${e.name}`).sort();
        assert.deepEqual(exports, [
            'function _initialize', 'function free', 'function malloc',
            'function napi_register_wasm_v1', 'table __indirect_function_table',
        ]);
        const imports = WebAssembly.Module.imports(module);
        assert.deepEqual(imports.filter((i) => i.kind === 'memory').map((i) => `${i.module}.${i.name}`),
                         ['env.memory']);
        // Node-API (and emnapi's own calls) alone: nothing from WASI, no file, clock or random.
        const modules = [...new Set(imports.filter((i) => i.kind === 'function').map((i) => i.module))];
        assert.deepEqual(modules.filter((m) => m !== 'napi' && m !== 'emnapi'), []);
    });
});

// A package folder with the entries, package.json, node-gyp-build and, unless `wasm` is false,
// the WebAssembly build; no native binary unless `native` is given.
function packageCopy({ wasm = true, native = false } = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-wasm-entry-'));
    for (const file of ['index.js', 'index.mjs', 'wasm.js', 'wasm.mjs', 'package.json']) {
        fs.copyFileSync(path.join(root, file), path.join(dir, file));
    }
    fs.cpSync(path.join(root, 'lib'), path.join(dir, 'lib'), { recursive: true });
    fs.cpSync(nodeGypBuild, path.join(dir, 'node_modules', 'node-gyp-build'), { recursive: true });
    if (wasm) {
        fs.cpSync(path.dirname(wasmFile), path.join(dir, 'prebuilds', 'wasm32'), { recursive: true });
    }
    if (native) {
        // Where this package's binary was found (build/Release, or prebuilds/ when
        // PREBUILDS_ONLY keeps node-gyp-build from build/), so that the copy finds it too.
        const file = require('node-gyp-build').resolve(root);
        let rel = path.relative(root, file);
        if (!/^(build|prebuilds)[\\/]/.test(rel)) {
            // A build that CONSENSUS_SHUFFLE_PREBUILD names, inside the package folder or not:
            // where npm would build.
            rel = path.join('build', 'Release', path.basename(file));
        }
        fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
        fs.copyFileSync(file, path.join(dir, rel));
    }
    return dir;
}

// Loads the package in `dir` in a fresh process, through `entry` ('.' for the main entry, 'wasm'
// for the subpath), by require or, when `esm`, by import. Prints a JSON report: the backend that answered, the
// export names, a shuffle and every warning emitted while loading.
function runEntry(dir, { entry = '.', esm = false, env = {} } = {}) {
    const report = `
        const warnings = [];
        process.on('warning', (w) => warnings.push({ name: w.name, code: w.code, message: w.message }));
        const done = (addon, error) => setImmediate(() => console.log(JSON.stringify(error
            ? { error: error.message, warnings }
            : { wasm: Object.keys(require.cache).some((f) => f.endsWith('wasm-loader.js')),
                keys: Object.keys(addon),
                shuffle: Array.from(addon.unshuffleList(Uint32Array.of(0, 1, 2, 3, 4, 5, 6, 7),
                                                        new Uint8Array(32).fill(9), 90)),
                warnings })));`;
    const file = path.join(dir, entry === '.' ? (esm ? 'index.mjs' : 'index.js')
        : (esm ? `${entry}.mjs` : `${entry}.js`));
    const target = JSON.stringify(esm ? pathToFileURL(file).href : file);
    const body = esm
        ? `const { createRequire } = await import('node:module');
           const require = createRequire(${JSON.stringify(path.join(dir, 'x.js'))});
           ${report}
           try { done((await import(${target})).default); }
           catch (e) { done(null, e); }`
        : `${report}
           try { done(require(${target})); } catch (e) { done(null, e); }`;
    const script = path.join(dir, esm ? 'probe.mjs' : 'probe.cjs');
    fs.writeFileSync(script, body);
    const [command, args] = runtimeCommand([script]);
    const environment = { ...process.env, ...env };
    delete environment.CONSENSUS_SHUFFLE_PREBUILD;
    // the copy's binary is where its own case put it, also in a run that loads prebuilds only
    delete environment.PREBUILDS_ONLY;
    if (!('CONSENSUS_SHUFFLE_BACKEND' in env)) delete environment.CONSENSUS_SHUFFLE_BACKEND;
    const run = spawnSync(command, args, { cwd: dir, encoding: 'utf8', env: environment });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout.trim().split('\n').pop());
}

// The same shuffle from the built native addon, as the reference.
const expectedShuffle = Array.from(require('node-gyp-build')(root).unshuffleList(Uint32Array.of(0, 1, 2, 3, 4, 5, 6, 7), new Uint8Array(32).fill(9), 90));

describe('choosing the backend', () => {
    const cases = [
        {
            name: 'no native binary: falls back to wasm with one warning naming why',
            pkg: { native: false }, env: {},
            expect: { wasm: true, warning: /^consensus-shuffle: no native binary for this machine \(platform [^)]*\)\. Using the WebAssembly build instead/ },
        },
        {
            name: 'a native binary that loads: native, no warning',
            pkg: { native: true }, env: {},
            expect: { wasm: false },
        },
        {
            name: 'CONSENSUS_SHUFFLE_BACKEND=wasm where native loads: wasm, no warning',
            pkg: { native: true }, env: { CONSENSUS_SHUFFLE_BACKEND: 'wasm' },
            expect: { wasm: true },
        },
        {
            name: 'CONSENSUS_SHUFFLE_BACKEND=native where no native binary loads: the loader error',
            pkg: { native: false }, env: { CONSENSUS_SHUFFLE_BACKEND: 'native' },
            expect: { error: /^consensus-shuffle: no native binary for this machine[^]*npm rebuild consensus-shuffle/ },
        },
        {
            name: 'neither loads: the loader error, saying that wasm failed too',
            pkg: { native: false, wasm: false }, env: {},
            expect: { error: /^consensus-shuffle: no native binary for this machine[^]*\nThe WebAssembly build did not load either: / },
        },
        {
            name: 'an unknown CONSENSUS_SHUFFLE_BACKEND is refused',
            pkg: { native: true }, env: { CONSENSUS_SHUFFLE_BACKEND: 'fast' },
            expect: { error: /^consensus-shuffle: CONSENSUS_SHUFFLE_BACKEND must be "native" or "wasm", not "fast"$/ },
        },
    ];
    for (const c of cases) {
        for (const esm of [false, true]) {
            test(`${c.name} (${esm ? 'import' : 'require'})`, { skip: c.pkg.wasm !== false && skipWithoutWasmBuild }, () => {
                const dir = packageCopy(c.pkg);
                try {
                    const out = runEntry(dir, { esm, env: c.env });
                    if (c.expect.error) {
                        assert.match(out.error ?? '', c.expect.error);
                        assert.deepEqual(out.warnings, []);
                        return;
                    }
                    assert.equal(out.error, undefined);
                    assert.equal(out.wasm, c.expect.wasm, JSON.stringify(out.warnings));
                    assert.deepEqual(out.keys, exportNames);
                    assert.deepEqual(out.shuffle, expectedShuffle);
                    if (c.expect.warning) {
                        assert.equal(out.warnings.length, 1, JSON.stringify(out.warnings));
                        assert.equal(out.warnings[0].code, 'CONSENSUS_SHUFFLE_WASM_FALLBACK');
                        assert.match(out.warnings[0].message, c.expect.warning);
                    } else {
                        assert.deepEqual(out.warnings, []);
                    }
                } finally {
                    fs.rmSync(dir, { recursive: true, force: true });
                }
            });
        }
    }

    test('the fallback warns once per process: not again in its worker threads, again in a child process', { skip: skipWithoutWasmBuild }, () => {
        const dir = packageCopy({ native: false });
        try {
            const entry = JSON.stringify(path.join(dir, 'index.js'));
            // Every thread counts the fallback warnings it emits itself; the workers start after
            // the main thread has loaded the package, as a worker pool does.
            const counter = `
                let warned = 0;
                process.on('warning', (w) => { warned += w.code === 'CONSENSUS_SHUFFLE_WASM_FALLBACK'; });
                const addon = require(${entry});
                const shuffle = Array.from(addon.unshuffleList(Uint32Array.of(0, 1, 2, 3, 4, 5, 6, 7),
                                                               new Uint8Array(32).fill(9), 90));`;
            fs.writeFileSync(path.join(dir, 'threads.cjs'), `
                const { Worker } = require('node:worker_threads');
                const { spawnSync } = require('node:child_process');
                ${counter}
                const body = ${JSON.stringify(`${counter}
                    setImmediate(() => require('node:worker_threads').parentPort.postMessage({ warned, shuffle }));`)};
                const workers = Array.from({ length: 4 }, () => new Promise((resolve, reject) => {
                    const w = new Worker(body, { eval: true });
                    w.once('message', resolve);
                    w.once('error', reject);
                }));
                Promise.all(workers).then((reports) => {
                    const child = spawnSync(...${JSON.stringify(runtimeCommand([path.join(dir, 'child.cjs')]))},
                                            { encoding: 'utf8' });
                    console.log(JSON.stringify({ main: warned, shuffle, workers: reports,
                                                 child: JSON.parse(child.stdout) }));
                });`);
            fs.writeFileSync(path.join(dir, 'child.cjs'), `${counter}
                setImmediate(() => console.log(JSON.stringify({ warned, shuffle })));`);
            const [command, args] = runtimeCommand([path.join(dir, 'threads.cjs')]);
            const environment = { ...process.env };
            for (const name of ['CONSENSUS_SHUFFLE_PREBUILD', 'PREBUILDS_ONLY', 'CONSENSUS_SHUFFLE_BACKEND',
                'CONSENSUS_SHUFFLE_WASM_FALLBACK_WARNED']) {
                delete environment[name];
            }
            const run = spawnSync(command, args, { cwd: dir, encoding: 'utf8', env: environment });
            assert.equal(run.status, 0, run.stderr);
            const out = JSON.parse(run.stdout.trim().split('\n').pop());
            assert.equal(out.main, 1, 'the main thread warns');
            assert.deepEqual(out.workers.map((w) => w.warned), [0, 0, 0, 0], 'the workers stay silent');
            assert.equal(out.child.warned, 1, 'a child process warns for itself');
            for (const report of [out, out.child, ...out.workers]) {
                assert.deepEqual(report.shuffle, expectedShuffle);
            }
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    for (const esm of [false, true]) {
        test(`consensus-shuffle/wasm loads the WebAssembly build where native loads (${esm ? 'import' : 'require'})`, { skip: skipWithoutWasmBuild }, () => {
            const dir = packageCopy({ native: true });
            try {
                const out = runEntry(dir, { entry: 'wasm', esm });
                assert.equal(out.wasm, true);
                assert.deepEqual(out.keys, exportNames);
                assert.deepEqual(out.shuffle, expectedShuffle);
                assert.deepEqual(out.warnings, []);
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        });
    }
});

describe('WebAssembly memory', () => {
    const { instantiate } = require(path.join(root, 'lib', 'wasm-loader.js'));
    const native = require('node-gyp-build')(root);
    const seed = new Uint8Array(32).fill(5);
    const small = Uint32Array.from({ length: 1000 }, (_, i) => i * 3);

    // The instance answers as the native addon does, after whatever went before.
    function assertWorking(addon) {
        assert.deepEqual(addon.unshuffleList(small, seed, 90), native.unshuffleList(small, seed, 90));
        assert.deepEqual(addon.computeSyncCommitteeIndicesElectra(seed, small, new Uint16Array(3000).fill(32), 64, 2048, 1, 90),
                         native.computeSyncCommitteeIndicesElectra(seed, small, new Uint16Array(3000).fill(32), 64, 2048, 1, 90));
    }

    test('a synchronous loop of 1M-index calls leaves nothing behind in the module\'s memory', { skip: skipWithoutWasmBuild }, () => {
        const { exports: addon, memory } = instantiate();
        const list = Uint32Array.from({ length: 1 << 20 }, (_, i) => i);
        const before = memory.buffer.byteLength;
        for (let k = 0; k < 150; k++) {
            // A fresh input and a dropped result every time, with no turn of the event loop.
            addon.unshuffleList(list.slice(), seed, 1);
            addon.shuffleList(list, seed, 1);
        }
        // One call's working set (the input's copy, the list and its bitmap) is 8.5 MB; copies
        // kept until a finalizer ran would hold 8 MB for every call.
        assert.ok(memory.buffer.byteLength - before <= 32 << 20,
                  `grew from ${before} to ${memory.buffer.byteLength} bytes`);
    });

    // Whether the runtime counts the array buffers it holds (Deno reports 0 always).
    const countsArrayBuffers = (() => {
        const before = process.memoryUsage().arrayBuffers;
        const probe = new ArrayBuffer(16 << 20);
        return probe.byteLength > 0 && process.memoryUsage().arrayBuffers - before >= 16 << 20;
    })();

    test('a synchronous loop of fresh inputs lets the engine collect each one', {
        skip: skipWithoutWasmBuild || (!countsArrayBuffers && 'the runtime does not count its array buffers'),
    }, () => {
        const { exports: addon } = instantiate();
        // 200 inputs of 4 MiB, dropped at once, in one job of the event loop. Kept alive until
        // the job ends (by a weak reference made while reading them, say), they would hold 800
        // MiB here; collected, what is left depends on when the collector last ran (20 to 50 MiB
        // under Node.js, up to about 230 MiB under Bun).
        for (let k = 0; k < 100; k++) {
            addon.unshuffleList(new Uint32Array(1 << 20).fill(k), seed, 1);
            addon.shuffleList(new Uint32Array(1 << 20).fill(k), seed, 1);
        }
        const held = process.memoryUsage().arrayBuffers;
        assert.ok(held < 400 << 20, `${held} bytes of array buffers held after the loop`);
    });

    // Each case runs in an instance of 64 MiB, so that exhausting its memory is cheap.
    const limit = 64 << 20;
    // More than half of the memory: its copy in fits, a second copy for the shuffle does not.
    const large = Math.floor((limit * 0.55) / 4);
    const cases = [
        {
            name: 'an input that cannot be copied in',
            call: (a) => a.unshuffleList(new Uint32Array(limit / 4), seed, 90),
            message: messages.moduleCopy(limit),
        },
        {
            name: 'an input whose shuffled result cannot be had',
            call: (a) => a.shuffleList(new Uint32Array(large), seed, 90),
            message: messages.shuffledStorage(large),
        },
        {
            name: 'an async input that cannot be copied in (thrown, no promise)',
            call: (a) => a.asyncShuffleList(new Uint32Array(limit / 4), seed, 90),
            message: messages.moduleCopy(limit),
        },
        {
            name: 'an async shuffle whose result cannot be had (rejected)',
            call: (a) => a.asyncUnshuffleList(new Uint32Array(large), seed, 90),
            rejects: true,
            message: messages.shuffledStorage(large),
        },
        {
            name: 'balances that cannot be copied in',
            call: (a) => a.computeProposerIndexElectra(seed, small, new Uint16Array(limit / 2), 2048, 1, 90),
            message: messages.moduleCopy(limit),
        },
        {
            name: 'a committee whose result cannot be reserved',
            call: (a) => a.computeSyncCommitteeIndicesElectra(seed, small, new Uint16Array(3000).fill(32), limit / 4, 2048, 1, 90),
            message: messages.selectedStorage(limit / 4),
        },
    ];
    test('exhausted: a ComputeShuffledIndex whose table cannot be built goes on answering', { skip: skipWithoutWasmBuild }, () => {
        const { exports: addon } = instantiate({ maximumMemoryBytes: limit });
        // A table of 2^24 indices (64 MiB) cannot be had; the object tries it after 2^14
        // distinct queries and answers from its caches before and after.
        const count = 1 << 24;
        const wasm = new addon.ComputeShuffledIndex(seed, count, 10);
        const reference = new native.ComputeShuffledIndex(seed, count, 10);
        for (let k = 0; k < (1 << 14) + 2000; k++) {
            const index = (k * 2654435761) % count;
            assert.equal(wasm.get(index), reference.get(index), `index ${index}`);
        }
        assertWorking(addon);
    });

    // The call's coded Error: thrown, or for `rejects` the rejection of the promise it returns.
    async function expectRefusal(c, addon) {
        const check = (err) => {
            assert.ok(err instanceof Error && !(err instanceof WebAssembly.RuntimeError), String(err));
            assert.equal(err.message, c.message);
            assert.equal(err.code, 'GenericFailure');
            return true;
        };
        if (c.rejects) {
            await assert.rejects(c.call(addon), check);
        } else {
            assert.throws(() => c.call(addon), check);
        }
    }

    for (const c of cases) {
        test(`exhausted: ${c.name}: the coded Error, and the instance goes on working`, { skip: skipWithoutWasmBuild }, async () => {
            const { exports: addon, memory } = instantiate({ maximumMemoryBytes: limit });
            await expectRefusal(c, addon);
            assert.ok(memory.buffer.byteLength <= limit);
            assertWorking(addon);
            // And again: the failure left nothing that makes the next one differ.
            await expectRefusal(c, addon);
            assertWorking(addon);
        });
    }
});
