'use strict';
/* global window -- the functions given to page.evaluate and waitForFunction run in the page */
// The browser build in Debian's headless Chromium, driven by playwright-core: pages served on
// 127.0.0.1 by this test import, from a plain <script type="module">, the package's browser entry
// (prebuilds/wasm32/browser.mjs) and, once, an application bundle that imports the package by
// name through esbuild; both run the fixture files' vectors and the error cases of
// error_cases.mjs, and the results are compared here with the fixtures and with the native
// addon. A third page gives `instantiate` the module in each form a caller can.
//
// The browser is CS_CHROMIUM if set, else chromium (or chromium-browser) on PATH; the test is
// skipped, visibly, only where neither is there. Chromium's sandbox stays on unless this runs as
// root, where Chromium refuses to start with it.
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {
    shuffleCases,
    computeShuffledIndexCases,
    proposerCases,
    syncCommitteeCases,
    gloasSelectionCases,
    officialMappings,
} = require('../js/support/fixtures');
const messages = require('../js/support/messages');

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
const skip = chromium ? false
    : 'chromium is not on PATH and CS_CHROMIUM is not set (Debian: apt-get install chromium): browser test not run';
const asRoot = process.getuid?.() === 0;

const contentTypes = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.json': 'application/json',
    '.wasm': 'application/wasm',
};

// A page whose module script runs `script` and leaves its promise in window.results; an error
// it throws lands in window.failure.
function page(script) {
    return '<!doctype html><meta charset="utf-8"><title>consensus-shuffle</title>\n' +
        '<script>addEventListener("error", (e) => { window.failure = String(e.message); });</script>\n' +
        `<script type="module">\n${script}\n</script>\n`;
}

const fixtures = '/pkg/test/fixtures';
const runner = '/pkg/test/browser/vectors.mjs';
const entries = {
    'browser entry': '/pkg/prebuilds/wasm32/browser.mjs',
    'esbuild bundle': '/app/dist/app.js',
};
const pages = {
    ...Object.fromEntries(Object.entries(entries).map(([label, entry]) => [label, page(
        `import * as addon from '${entry}';\nimport { run } from '${runner}';\n` +
        `window.results = run(addon, '${fixtures}');`)])),
    instantiate: page(
        "import { instantiate, defaultWasmUrl } from '/pkg/prebuilds/wasm32/instantiate.mjs';\n" +
        `import { instantiateSources } from '${runner}';\n` +
        `window.results = instantiateSources(instantiate, defaultWasmUrl, '${fixtures}')` +
        '.then((r) => ({ ...r, defaultWasmUrl: String(defaultWasmUrl) }));'),
};

// The official mappings' inputs, as a case file beside the others.
const officialFile = JSON.stringify({
    cases: officialMappings().map(({ name, seed, count, rounds }) => ({
        name, seed: Buffer.from(seed).toString('hex'), count, rounds,
    })),
});

// Serves the pages under /run/, /pkg/... from the package and /app/... from the application
// bundle's folder, nothing outside them, and the official mappings' inputs.
function serve(appDir) {
    const mounts = { '/pkg/': root, '/app/': appDir };
    const server = http.createServer((req, res) => {
        const url = new URL(req.url, 'http://127.0.0.1');
        if (url.pathname === `${fixtures}/official.json`) {
            res.writeHead(200, { 'content-type': 'application/json' });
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
            res.writeHead(200, { 'content-type': contentTypes[path.extname(file)] || 'application/octet-stream' });
            res.end(data);
        });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The application: test/browser/app.mjs in a folder of its own whose node_modules holds this
// package, bundled for the browser; the .wasm is copied next to the bundle, where the package
// looks for it. A second entry imports consensus-shuffle/wasm instead, only bundled. Returns the
// bundle's text and, for each entry, the package files that esbuild took into it.
async function bundleApplication(dir) {
    const esbuild = require('esbuild');
    fs.mkdirSync(path.join(dir, 'node_modules'));
    fs.symlinkSync(root, path.join(dir, 'node_modules', 'consensus-shuffle'), 'dir');
    fs.copyFileSync(path.join(__dirname, 'app.mjs'), path.join(dir, 'app.mjs'));
    fs.writeFileSync(path.join(dir, 'wasm-app.mjs'), "export * from 'consensus-shuffle/wasm';\n");
    const inputs = {};
    for (const entry of ['app', 'wasm-app']) {
        const { metafile } = await esbuild.build({
            entryPoints: [path.join(dir, `${entry}.mjs`)],
            outfile: path.join(dir, 'dist', `${entry}.js`),
            absWorkingDir: dir,
            bundle: true,
            format: 'esm',
            platform: 'browser',
            metafile: true,
            logLevel: 'warning',
        });
        inputs[entry] = Object.keys(metafile.inputs)
            .map((file) => path.relative(root, path.resolve(dir, file)))
            .filter((file) => !file.startsWith('..') && !file.startsWith('node_modules'))
            .sort();
    }
    fs.copyFileSync(path.join(wasmDir, 'consensus-shuffle.wasm'), path.join(dir, 'dist', 'consensus-shuffle.wasm'));
    return { text: fs.readFileSync(path.join(dir, 'dist', 'app.js'), 'utf8'), inputs };
}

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
    const pageErrors = [];

    before(async () => {
        for (const file of ['browser.mjs', 'instantiate.mjs', 'consensus-shuffle.wasm']) {
            assert.ok(fs.existsSync(path.join(wasmDir, file)),
                `prebuilds/wasm32/${file} is missing: run npm run build:wasm`);
        }
        appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-browser-app-'));
        bundle = await bundleApplication(appDir);
        server = await serve(appDir);
        origin = `http://127.0.0.1:${server.address().port}`;
        const { chromium: launcher } = require('playwright-core');
        browser = await launcher.launch({
            executablePath: chromium,
            chromiumSandbox: !asRoot,
            args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-gpu', '--disable-quic'],
            timeout: 60000,
        });
        for (const label of Object.keys(pages)) {
            const tab = await browser.newPage();
            tab.on('pageerror', (error) => pageErrors.push(`${label}: ${error.message}`));
            await tab.goto(`${origin}/run/${encodeURIComponent(label)}`);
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
        await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
        if (appDir) fs.rmSync(appDir, { recursive: true, force: true });
    });

    test('the bundle has the package inside it, not an import of it', () => {
        assert.doesNotMatch(bundle.text, /from\s*["']consensus-shuffle/);
        assert.match(bundle.text, /consensus-shuffle\.wasm/);
    });

    test('a bundler for browsers takes the browser entry for the package and for /wasm', () => {
        const browserEntry = ['prebuilds/wasm32/browser.mjs', 'prebuilds/wasm32/instantiate.mjs'];
        assert.deepEqual(bundle.inputs.app, browserEntry);
        assert.deepEqual(bundle.inputs['wasm-app'], browserEntry);
    });

    for (const label of Object.keys(entries)) {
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
