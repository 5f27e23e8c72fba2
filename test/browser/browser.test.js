'use strict';
/* global window -- the functions given to page.evaluate and waitForFunction run in the page */
// The browser build in Debian's headless Chromium, driven by playwright-core: pages served on
// 127.0.0.1 by this test import, from a plain <script type="module">, each of the package's two
// browser entries (prebuilds/wasm32/browser.mjs, which fetches the .wasm beside it, and
// browser-inline.mjs, which carries it), and load an application (app.mjs) that imports the
// package by name, bundled with each of esbuild, Vite, webpack and Rollup as a user runs them,
// with no configuration, and served by Vite's dev server. Every page runs the fixture files' vectors and the error cases of
// error_cases.mjs, and the results are compared here with the fixtures and with the native addon.
// A further page gives `instantiate` the module in each form a caller can.
//
// The browser is CS_CHROMIUM if set, else chromium (or chromium-browser) on PATH; the test is
// skipped, visibly, only where neither is there or the WebAssembly build is missing, and never
// under CS_REQUIRE_ALL=1 (CI), where it fails instead. Chromium's sandbox stays on unless this runs as
// root, where Chromium refuses to start with it.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {
    shuffleCases,
    computeShuffledIndexCases,
    proposerCases,
    syncCommitteeCases,
    gloasSelectionCases,
    officialMappings,
} = require('../js/support/fixtures');
const messages = require('../js/support/messages');
const { skipUnlessRequired, whyNoWasmBuild } = require('../js/support/toolchain');

const root = path.resolve(__dirname, '..', '..');
const wasmDir = path.join(root, 'prebuilds', 'wasm32');

function findOnPath(names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    return null;
}

const chromium = process.env.CS_CHROMIUM || findOnPath(['chromium', 'chromium-browser']);
const noChromium = 'chromium is not on PATH and CS_CHROMIUM is not set (Debian: apt-get install chromium)';
// Not run without Chromium or without the WebAssembly build, unless CS_REQUIRE_ALL=1.
const skip = skipUnlessRequired(chromium ? whyNoWasmBuild() : `${noChromium}: browser test not run`);
const asRoot = process.getuid?.() === 0;

const contentTypes = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.json': 'application/json',
    '.wasm': 'application/wasm',
};

// A page whose module script runs `script` (or that loads the classic script `src`) and leaves
// its promise in window.results; an error it throws lands in window.failure.
function page({ script, src }) {
    return '<!doctype html><meta charset="utf-8"><title>consensus-shuffle</title>\n' +
        '<script>addEventListener("error", (e) => { window.failure = String(e.message); });</script>\n' +
        (src ? `<script src="${src}"></script>\n` : `<script type="module">\n${script}\n</script>\n`);
}

const fixtures = '/pkg/test/fixtures';
const runner = '/pkg/test/browser/vectors.mjs';
const entryPage = (entry) => page({
    script: `import * as addon from '${entry}';\nimport { run } from '${runner}';\n` +
        `window.results = run(addon, '${fixtures}');`,
});
// The pages of the package's entries, imported as they are; the bundlers' pages are added once
// the application is bundled.
const pages = {
    'browser.mjs': entryPage('/pkg/prebuilds/wasm32/browser.mjs'),
    'browser-inline.mjs': entryPage('/pkg/prebuilds/wasm32/browser-inline.mjs'),
    instantiate: page({
        script: "import { instantiate, defaultWasmUrl } from '/pkg/prebuilds/wasm32/instantiate.mjs';\n" +
            `import { instantiateSources } from '${runner}';\n` +
            `window.results = instantiateSources(instantiate, defaultWasmUrl, '${fixtures}')` +
            '.then((r) => ({ ...r, defaultWasmUrl: String(defaultWasmUrl) }));',
    }),
};

// The official mappings' inputs, as a case file beside the others.
const officialFile = JSON.stringify({
    cases: officialMappings().map(({ name, seed, count, rounds }) => ({
        name, seed: Buffer.from(seed).toString('hex'), count, rounds,
    })),
});

// The page of Vite's dev server, on its own origin, fetches the fixtures from here.
const crossOrigin = { 'access-control-allow-origin': '*' };

// Serves the pages under /run/, /pkg/... from the package, /app/... from the application's
// folder and /assets/... from Vite's output (whose page names its files from the root), nothing
// outside them, and the official mappings' inputs.
function serve(appDir) {
    const mounts = { '/pkg/': root, '/app/': appDir, '/assets/': path.join(appDir, 'dist-vite', 'assets') };
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        if (url.pathname === `${fixtures}/official.json`) {
            res.writeHead(200, { 'content-type': 'application/json', ...crossOrigin });
            res.end(officialFile);
            return;
        }
        const name = url.pathname.startsWith('/run/') && decodeURIComponent(url.pathname.slice(5));
        if (name && Object.hasOwn(pages, name)) {
            res.writeHead(200, { 'content-type': 'text/html' });
            res.end(pages[name]);
            return;
        }
        const prefix = Object.keys(mounts).find((p) => url.pathname.startsWith(p));
        const base = prefix && mounts[prefix];
        const file = base && path.join(base, decodeURIComponent(url.pathname.slice(prefix.length)));
        if (!file || path.relative(base, file).startsWith('..')) {
            res.writeHead(404).end();
            return;
        }
        fs.readFile(file, (err, data) => {
            if (err) {
                res.writeHead(404).end();
                return;
            }
            const type = contentTypes[path.extname(file)] || 'application/octet-stream';
            res.writeHead(200, { 'content-type': type, ...crossOrigin });
            res.end(data);
        });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The application, test/browser/app.mjs with the vector runner, in a folder of its own whose
// node_modules holds this package, bundled by each bundler as its command line does with no
// configuration file and no plugin but Rollup's node-resolve (without which Rollup resolves no
// package at all):
const bundlers = {
    esbuild: {
        command: 'esbuild app.mjs --bundle --format=esm --outdir=dist-esbuild',
        async build(dir) {
            await require('esbuild').build({
                entryPoints: [path.join(dir, 'app.mjs')], outdir: path.join(dir, 'dist-esbuild'), absWorkingDir: dir,
                bundle: true, format: 'esm', logLevel: 'warning',
            });
            return { module: '/app/dist-esbuild/app.js' };
        },
    },
    Vite: {
        command: 'vite build (index.html: <script type="module" src="./app.mjs">)',
        async build(dir) {
            const { build } = await import('vite');
            await build({ root: dir, configFile: false, logLevel: 'warn', build: { outDir: 'dist-vite' } });
            const html = fs.readFileSync(path.join(dir, 'dist-vite', 'index.html'), 'utf8');
            return { module: html.match(/<script type="module"[^>]* src="([^"]+)"/)[1] };
        },
    },
    'webpack 5': {
        command: 'webpack --mode=production --entry=./app.mjs --output-path=dist-webpack',
        async build(dir) {
            const webpack = require('webpack');
            const compiler = webpack({
                mode: 'production', context: dir, entry: './app.mjs', output: { path: path.join(dir, 'dist-webpack') },
            });
            const stats = await new Promise((resolve, reject) => compiler.run((err, s) => (err ? reject(err) : resolve(s))));
            await new Promise((resolve) => compiler.close(resolve));
            assert.ok(!stats.hasErrors(), stats.toString('errors-only'));
            // A classic script: webpack finds where its assets are from document.currentScript.
            return { src: '/app/dist-webpack/main.js' };
        },
    },
    Rollup: {
        command: 'rollup app.mjs -p node-resolve -f es -d dist-rollup',
        async build(dir) {
            const { rollup } = await import('rollup');
            const { nodeResolve } = await import('@rollup/plugin-node-resolve');
            const bundle = await rollup({ input: path.join(dir, 'app.mjs'), plugins: [nodeResolve()], logLevel: 'warn' });
            await bundle.write({ dir: path.join(dir, 'dist-rollup'), format: 'es' });
            await bundle.close();
            return { module: '/app/dist-rollup/app.js' };
        },
    },
};

// The files of a bundler's output folder, with their sizes.
function outputFiles(dir) {
    return fs.readdirSync(dir, { recursive: true })
        .filter((f) => fs.statSync(path.join(dir, f)).isFile())
        .sort()
        .map((f) => ({ file: f, bytes: fs.statSync(path.join(dir, f)).size, text: fs.readFileSync(path.join(dir, f)) }));
}

// Bundles the application with every bundler and adds its page; returns, for each bundler, the
// files it wrote and, from esbuild's metafile, the package files that went into the application
// and into a second one that imports consensus-shuffle/wasm instead.
async function bundleApplication(dir) {
    fs.mkdirSync(path.join(dir, 'node_modules'));
    fs.symlinkSync(root, path.join(dir, 'node_modules', 'consensus-shuffle'), 'dir');
    for (const file of ['app.mjs', 'vectors.mjs', 'error_cases.mjs']) {
        fs.copyFileSync(path.join(__dirname, file), path.join(dir, file));
    }
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><script type="module" src="./app.mjs"></script>\n');
    fs.writeFileSync(path.join(dir, 'wasm-app.mjs'), "export * from 'consensus-shuffle/wasm';\n");
    const outputs = {};
    for (const [name, bundler] of Object.entries(bundlers)) {
        const start = performance.now();
        const { module, src } = await bundler.build(dir);
        const out = path.join(dir, `dist-${name.split(' ')[0].toLowerCase()}`);
        outputs[name] = { files: outputFiles(out), ms: performance.now() - start };
        pages[name] = module ? page({ script: `import '${module}';` }) : page({ src });
    }
    const inputs = {};
    for (const entry of ['app', 'wasm-app']) {
        const { metafile } = await require('esbuild').build({
            entryPoints: [path.join(dir, `${entry}.mjs`)], absWorkingDir: dir, bundle: true, format: 'esm',
            write: false, metafile: true, logLevel: 'warning',
        });
        inputs[entry] = Object.keys(metafile.inputs)
            .map((file) => path.relative(root, path.resolve(dir, file)))
            .filter((file) => !file.startsWith('..') && !file.startsWith('node_modules'))
            .sort();
    }
    return { outputs, inputs };
}

// The application as Vite's dev server serves it (`vite` in its folder), on an origin of its own;
// the page's query names where the fixtures are.
async function viteDevServer(dir) {
    const { createServer } = await import('vite');
    const server = await createServer({
        root: dir, configFile: false, logLevel: 'warn', server: { host: '127.0.0.1', port: 0, strictPort: false },
    });
    await server.listen();
    return server;
}

// The pages that run the vectors, and the entry each bundler is to take: the inline one where it
// copies no assets, the file-based one for webpack, which emits the .wasm beside the bundle.
const vectorPages = ['browser.mjs', 'browser-inline.mjs', ...Object.keys(bundlers), 'Vite dev server'];
const takes = { esbuild: 'inline', Vite: 'inline', 'webpack 5': 'file', Rollup: 'inline' };
const wasmBytes = fs.existsSync(path.join(wasmDir, 'consensus-shuffle.wasm'))
    ? fs.readFileSync(path.join(wasmDir, 'consensus-shuffle.wasm')) : Buffer.alloc(0);

const suite = 'the WebAssembly build in headless Chromium';
if (skip) {
    // Counted as a skipped test (a skipped suite counts as none), with the reason in its line.
    test(suite, { skip });
}

describe(suite, { skip }, () => {
    const results = {};
    let server;
    let browser;
    let appDir;
    let bundle;
    let origin;
    let vite;
    const pageErrors = [];

    before(async () => {
        assert.ok(chromium, noChromium);
        for (const file of ['browser.mjs', 'browser-inline.mjs', 'instantiate.mjs', 'runtime.mjs',
            'consensus-shuffle.wasm']) {
            assert.ok(fs.existsSync(path.join(wasmDir, file)),
                `prebuilds/wasm32/${file} is missing: run npm run build:wasm`);
        }
        appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-browser-app-'));
        bundle = await bundleApplication(appDir);
        server = await serve(appDir);
        origin = `http://127.0.0.1:${server.address().port}`;
        vite = await viteDevServer(appDir);
        const { chromium: launcher } = require('playwright-core');
        browser = await launcher.launch({
            executablePath: chromium,
            chromiumSandbox: !asRoot,
            args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-gpu', '--disable-quic'],
            timeout: 60000,
        });
        for (const label of [...Object.keys(pages), 'Vite dev server']) {
            const tab = await browser.newPage();
            tab.on('pageerror', (error) => pageErrors.push(`${label}: ${error.message}`));
            await tab.goto(label === 'Vite dev server'
                ? `${vite.resolvedUrls.local[0]}?fixtures=${encodeURIComponent(`${origin}${fixtures}`)}`
                : `${origin}/run/${encodeURIComponent(label)}`);
            await tab.waitForFunction(() => window.results !== undefined || window.failure !== undefined,
                null, { timeout: 120000 });
            const failure = await tab.evaluate(() => window.failure);
            assert.equal(failure, undefined, `${label}: the page failed: ${failure}; ${pageErrors.join('; ')}`);
            results[label] = await tab.evaluate(() => window.results);
            await tab.close();
        }
    });

    after(async () => {
        await browser?.close();
        await vite?.close();
        await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
        if (appDir) fs.rmSync(appDir, { recursive: true, force: true });
    });

    test('a bundler for browsers takes the inline entry for the package and for /wasm', () => {
        const inline = ['prebuilds/wasm32/browser-inline.mjs', 'prebuilds/wasm32/runtime.mjs'];
        assert.deepEqual(bundle.inputs.app, inline);
        assert.deepEqual(bundle.inputs['wasm-app'], inline);
    });

    for (const [name, { command }] of Object.entries(bundlers)) {
        test(`${name}: the package inside the bundle, the ${takes[name]}-based entry, with no configuration`, (t) => {
            const { files, ms } = bundle.outputs[name];
            const scripts = files.filter((f) => /\.m?js$/.test(f.file));
            const wasm = files.filter((f) => f.file.endsWith('.wasm'));
            const js = scripts.reduce((n, f) => n + f.bytes, 0);
            const gzip = scripts.reduce((n, f) => n + zlib.gzipSync(f.text, { level: 9 }).length, 0);
            t.diagnostic(`${name}: \`${command}\` in ${ms.toFixed(0)} ms: ` +
                `${files.map((f) => `${f.file} ${f.bytes} B`).join(', ')}; scripts ${js} B, ${gzip} B gzipped`);
            for (const f of scripts) {
                assert.doesNotMatch(f.text.toString(), /from\s*["']consensus-shuffle/, `${name}: ${f.file}`);
            }
            // "\0asm\x01\0\0\0", the first bytes of every module, in base64.
            const carriesModule = scripts.some((f) => f.text.includes(wasmBytes.subarray(0, 48).toString('base64')));
            if (takes[name] === 'inline') {
                assert.deepEqual(wasm, [], `${name}: no .wasm beside the bundle`);
                assert.ok(carriesModule, `${name}: the module inside the bundle`);
            } else {
                assert.equal(wasm.length, 1, `${name}: one .wasm beside the bundle`);
                assert.ok(wasm[0].text.equals(wasmBytes), `${name}: the .wasm is the package's`);
                assert.ok(!carriesModule, `${name}: the module is not also inside the bundle`);
            }
        });
    }

    for (const label of vectorPages) {
        test(`${label}: the exports of the native addon, with the same constants`, (t) => {
            const r = results[label];
            t.diagnostic(`${label}: ${r.userAgent}; unshuffleList of 1M indices, 90 rounds: ${r.unshuffle1MMs.toFixed(1)} ms`);
            const addon = require('../../index.js');
            const exportsOf = (o) => Object.fromEntries(Object.keys(o).sort().map((k) => [k, typeof o[k]]));
            const got = { ...r.exports };
            delete got.default;
            delete got.instantiate;
            assert.deepEqual(got, exportsOf(addon));
            assert.deepEqual(r.constants, { minimal: 10, mainnet: 90, byteCount: { ...addon.ByteCount } });
            assert.deepEqual(pageErrors, []);
        });

        test(`${label}: shuffle vectors, sync and async`, () => {
            const got = results[label].shuffle;
            assert.equal(got.length, shuffleCases.length);
            shuffleCases.forEach((c, k) => {
                const g = got[k];
                assert.equal(g.name, c.name);
                assert.deepEqual(g.shuffled, Array.from(c.shuffled), `${c.name} shuffled`);
                assert.deepEqual(g.unshuffled, Array.from(c.unshuffled), `${c.name} unshuffled`);
                assert.ok(g.asyncIsPromise, `${c.name}: async exports return promises`);
                assert.deepEqual(g.asyncShuffled, Array.from(c.shuffled), `${c.name} asyncShuffleList`);
                assert.deepEqual(g.asyncUnshuffled, Array.from(c.unshuffled), `${c.name} asyncUnshuffleList`);
                assert.ok(g.inputUnchanged, `${c.name}: input written`);
            });
        });

        test(`${label}: official consensus-spec shuffling vectors, both directions and index by index`, () => {
            const official = officialMappings();
            const got = results[label].official;
            assert.deepEqual(got.map((g) => g.name), official.map((v) => v.name));
            official.forEach((v, k) => {
                assert.deepEqual(got[k].unshuffled, v.mapping, `${v.name} unshuffleList`);
                assert.deepEqual(got[k].computeShuffledIndex, v.mapping, `${v.name} ComputeShuffledIndex`);
                // shuffleList sends element i to position compute_shuffled_index(i).
                v.mapping.forEach((to, from) => assert.equal(got[k].shuffled[to], from, `${v.name} shuffleList`));
            });
        });

        test(`${label}: ComputeShuffledIndex vectors`, () => {
            const got = results[label].computeShuffledIndex;
            assert.equal(got.length, computeShuffledIndexCases.length);
            computeShuffledIndexCases.forEach((c, k) => {
                assert.equal(got[k].name, c.name);
                assert.deepEqual(got[k].results, c.results, c.name);
            });
        });

        test(`${label}: proposer and sync-committee vectors, both forms`, () => {
            const { proposer, syncCommittee } = results[label];
            assert.equal(proposer.length, proposerCases.length);
            let electra = 0;
            proposerCases.forEach((c, k) => {
                assert.equal(proposer[k].name, c.name);
                assert.deepEqual(proposer[k].results, c.results, c.name);
                if (c.byteCount === 2) {
                    assert.deepEqual(proposer[k].electra, c.results, `${c.name} Electra`);
                    electra++;
                }
            });
            assert.equal(syncCommittee.length, syncCommitteeCases.length);
            syncCommitteeCases.forEach((c, k) => {
                assert.equal(syncCommittee[k].name, c.name);
                assert.deepEqual(syncCommittee[k].result, Array.from(c.result), c.name);
                if (c.byteCount === 2) {
                    assert.deepEqual(syncCommittee[k].electra, Array.from(c.result), `${c.name} Electra`);
                    electra++;
                }
            });
            assert.ok(electra > 0);
        });

        test(`${label}: Gloas selection vectors`, () => {
            const got = results[label].gloas;
            assert.equal(got.length, gloasSelectionCases.length);
            gloasSelectionCases.forEach((c, k) => {
                assert.equal(got[k].name, c.name);
                assert.deepEqual(got[k].electra, Array.from(c.result), c.name);
                assert.deepEqual(got[k].twoBytes, Array.from(c.result), `${c.name} ByteCount.Two`);
                assert.equal(got[k].proposer, c.size === 1 ? c.result[0] : null, `${c.name} proposer`);
            });
        });

        test(`${label}: errors carry the native addon's message and code`, async () => {
            const { errorCases, outcome } = await import('./error_cases.mjs');
            const addon = require('../../index.js');
            const expected = [];
            for (const [name, call] of errorCases(addon)) {
                expected.push({ name, ...(await outcome(call)) });
            }
            for (const e of expected) {
                assert.notEqual(e.how, 'returned', `${e.name}: not an error case`);
            }
            assert.deepEqual(results[label].errors, expected);
            const seedCase = results[label].errors.find((e) => e.name === 'shuffleList, 31-byte seed');
            assert.deepEqual(seedCase, {
                name: seedCase.name,
                how: 'threw',
                message: messages.seedLength,
                code: 'GenericFailure',
                plainError: true,
            });
            assert.ok(results[label].errors.some((e) => e.how === 'rejected'));
        });
    }

    test('instantiate: the module from a URL, a Response, bytes or compiled, each instance working', () => {
        const r = results.instantiate;
        assert.equal(r.defaultWasmUrl, `${origin}/pkg/prebuilds/wasm32/consensus-shuffle.wasm`);
        assert.deepEqual(r.instances.map((i) => i.source), ['URL object', 'URL string', 'fetch Response',
            'promise of a fetch Response', 'ArrayBuffer', 'Uint8Array', 'WebAssembly.Module']);
        const expected = shuffleCases.map((c) => ({
            name: c.name,
            shuffled: Array.from(c.shuffled),
            unshuffled: Array.from(c.unshuffled),
        }));
        for (const instance of r.instances) {
            assert.deepEqual(instance.results, expected, instance.source);
        }
        assert.deepEqual(pageErrors, []);
    });

    test('instantiate: a module that cannot be fetched or compiled is a rejection', () => {
        const [missing, notWasm] = results.instantiate.failures;
        assert.deepEqual(missing, {
            name: 'missing URL',
            how: 'rejected',
            type: 'Error',
            message: `consensus-shuffle: cannot fetch ${results.instantiate.missingUrl}: HTTP 404`,
        });
        assert.equal(notWasm.how, 'rejected');
        assert.equal(notWasm.type, 'CompileError', notWasm.message);
    });
});
