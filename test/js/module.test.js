'use strict';
// The module object: the export table, the constants, ByteCount, the classes, the package
// entries (CommonJS and ES module) and the library's dynamic symbols.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { testsFor, runtimeCommand } = require('./support/runtime');

const { describe, test } = testsFor(__filename);

const { addon, addonFile, root, testAddonDir } = require('./support/addons');
const messages = require('./support/messages');

// The module's keys, in registration order, as the ES entries name them (scripts/es-entries.js
// writes those lists from the addon's keys; the test below checks that they are current).
const esEntries = require('../../scripts/es-entries');
const exportKeys = esEntries.entryNames(esEntries.entries[0]);
const classKeys = ['ComputeShuffledIndex', 'AsyncInnerShuffle'];
const constantKeys = ['SHUFFLE_ROUNDS_MINIMAL', 'SHUFFLE_ROUNDS_MAINNET'];
const registryKeys = exportKeys.filter((k) => !classKeys.includes(k));
const tableFunctions = registryKeys.filter((k) => !constantKeys.includes(k) && k !== 'ByteCount');

describe('export table', () => {
    test('keys in table order: the constants first, ByteCount and the two classes last', () => {
        const keys = Object.keys(addon);
        assert.deepEqual(keys.slice(0, constantKeys.length), constantKeys);
        assert.equal(keys[registryKeys.length - 1], 'ByteCount');
        assert.ok(tableFunctions.length >= 8, `${tableFunctions.length} functions`);
        assert.equal(keys.length, registryKeys.length + classKeys.length);
        assert.deepEqual(keys.slice(0, registryKeys.length), registryKeys);
        assert.deepEqual(keys.slice(registryKeys.length).sort(), [...classKeys].sort());
        assert.deepEqual(Reflect.ownKeys(addon), keys);
    });

    test('every export is an ordinary writable, enumerable, configurable data property', () => {
        for (const key of Reflect.ownKeys(addon)) {
            const d = Object.getOwnPropertyDescriptor(addon, key);
            assert.ok('value' in d, `${String(key)} is an accessor`);
            assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true], String(key));
        }
    });

    test('functions carry their JavaScript names', () => {
        for (const name of tableFunctions) {
            assert.equal(typeof addon[name], 'function', name);
            assert.equal(addon[name].name, name);
        }
    });

    test('round-count constants', () => {
        assert.equal(addon.SHUFFLE_ROUNDS_MINIMAL, 10);
        assert.equal(addon.SHUFFLE_ROUNDS_MAINNET, 90);
        assert.equal(typeof addon.SHUFFLE_ROUNDS_MAINNET, 'number');
    });

    test('ByteCount: exactly One = 1 and Two = 2, no reverse mapping, not frozen', () => {
        const { ByteCount } = addon;
        assert.equal(Object.getPrototypeOf(ByteCount), Object.prototype);
        assert.deepEqual(Reflect.ownKeys(ByteCount), ['One', 'Two']);
        assert.equal(ByteCount.One, 1);
        assert.equal(ByteCount.Two, 2);
        assert.equal(ByteCount[1], undefined);
        assert.equal(Object.isFrozen(ByteCount), false);
        for (const key of ['One', 'Two']) {
            const d = Object.getOwnPropertyDescriptor(ByteCount, key);
            assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
        }
    });

    test('AsyncInnerShuffle is a class that JavaScript cannot construct', () => {
        const { AsyncInnerShuffle } = addon;
        assert.equal(typeof AsyncInnerShuffle, 'function');
        assert.equal(AsyncInnerShuffle.name, 'AsyncInnerShuffle');
        assert.deepEqual(Object.getOwnPropertyNames(AsyncInnerShuffle.prototype), ['constructor']);
        for (const args of [[], [1, 2, 3]]) {
            let error = null;
            try {
                new AsyncInnerShuffle(...args);
            } catch (e) {
                error = e;
            }
            assert.ok(error instanceof Error);
            assert.equal(Object.getPrototypeOf(error), Error.prototype);
            assert.equal(error.message, messages.noConstructor);
            assert.equal('code' in error, false);
        }
    });

    test('every async export returns a promise, never an AsyncInnerShuffle', async () => {
        const p = addon.asyncShuffleList(new Uint32Array(4), new Uint8Array(32), 10);
        assert.ok(p instanceof Promise);
        const r = await p;
        assert.ok(r instanceof Uint32Array);
        assert.equal(r instanceof addon.AsyncInnerShuffle, false);
    });
});

describe('package entries', () => {
    test('the package name resolves to the built addon for require and import', async () => {
        assert.equal(require('consensus-shuffle'), addon);
        const esm = await import('consensus-shuffle');
        assert.equal(esm.default, addon);
        for (const key of Object.keys(addon)) {
            assert.equal(esm[key], addon[key], key);
        }
    });

    // A key missing from wasm.mjs or a browser entry would otherwise show only where a browser
    // runs.
    test('the ES entries name the addon\'s keys, in its order', () => {
        for (const file of esEntries.entries) {
            assert.deepEqual(esEntries.entryNames(file), Object.keys(addon), path.relative(root, file));
            assert.equal(fs.readFileSync(file, 'utf8'), esEntries.withNames(file, Object.keys(addon)),
                `${path.relative(root, file)}: run node scripts/es-entries.js`);
        }
    });

    test('named ES module imports work from a script', () => {
        // A module file rather than `--input-type=module -e`: Deno, started as process.execPath
        // with Node.js's flags, runs -e code as a classic script whatever the input type.
        const script = path.join(__dirname, 'support', 'named_imports.mjs');
        const [command, args] = runtimeCommand([script]);
        const run = spawnSync(command, args, { cwd: root, encoding: 'utf8' });
        assert.equal(run.status, 0, run.stderr);
        assert.deepEqual(JSON.parse(run.stdout), [[0, 1, 2, 3, 4], 2]);
    });

    test('the exports map names files that exist', () => {
        const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
        // types@<5.7: the declarations of TypeScript 4.7 to 5.6, before the types of the rest;
        // node (Node.js, Bun, Deno and bundlers for them) before the conditions of bundlers for
        // browsers, which they match too: webpack's before browser, browser before module (Rollup's
        // node-resolve), and import and require last.
        for (const subpath of ['.', './wasm']) {
            assert.deepEqual(Object.keys(pkg.exports[subpath]),
                ['types@<5.7', 'types', 'node', 'webpack', 'browser', 'module', 'import', 'require'], subpath);
            assert.deepEqual(pkg.exports[subpath].node, {
                import: pkg.exports[subpath].import, require: pkg.exports[subpath].require,
            }, subpath);
        }
        // The browser entry is made with the WebAssembly module, and is missing where it is (a
        // package without prebuilds/).
        const withWasm = fs.existsSync(path.join(root, 'prebuilds', 'wasm32', 'consensus-shuffle.wasm'));
        let checked = 0;
        for (const [subpath, target] of Object.entries(pkg.exports)) {
            const files = typeof target === 'string' ? [target]
                : Object.values(target).flatMap((t) => (typeof t === 'string' ? [t] : Object.values(t)));
            for (const file of files) {
                if (!withWasm && file.startsWith('./prebuilds/wasm32/')) continue;
                assert.ok(fs.existsSync(path.join(root, file)), `${subpath}: ${file}`);
                checked++;
            }
        }
        assert.ok(checked >= 10, `${checked} files checked`);
    });
});

describe('shared library', () => {
    const nm = spawnSync('nm', ['--version']);
    const libraries = [addonFile];
    if (fs.existsSync(testAddonDir)) {
        for (const f of fs.readdirSync(testAddonDir).filter((f) => f.endsWith('.node'))) {
            libraries.push(path.join(testAddonDir, f));
        }
    }

    test('exports napi_register_module_v1 and nothing else', { skip: nm.status !== 0 && 'nm not found' }, () => {
        for (const file of libraries) {
            const run = spawnSync('nm', ['-D', '--defined-only', file], { encoding: 'utf8' });
            assert.equal(run.status, 0, run.stderr);
            const symbols = run.stdout.trim().split('\n').map((line) => line.trim().split(/\s+/).pop());
            assert.deepEqual(symbols, ['napi_register_module_v1'], path.basename(file));
        }
    });
});
