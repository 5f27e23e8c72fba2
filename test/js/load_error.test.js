'use strict';
// The package entries where no native binary loads: a copy of index.js, index.mjs and
// package.json in a folder of its own, without build/ and with or without a broken prebuild.
// Both entries must throw one Error that names the machine, the places looked in and the ways
// out, with node-gyp-build's own error as its cause.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { testsFor } = require('./support/runtime');

const { describe, test } = testsFor(__filename);

const root = path.resolve(__dirname, '..', '..');
const tuple = `${process.platform}-${process.arch}`;
// The package's loader, wherever the package's dependencies were installed.
const nodeGypBuild = path.dirname(require.resolve('node-gyp-build/package.json', { paths: [root] }));

// A package folder with the entries, package.json and node-gyp-build, plus the given files.
function packageWithout(files) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-load-error-'));
    for (const file of ['index.js', 'index.mjs', 'package.json']) {
        fs.copyFileSync(path.join(root, file), path.join(dir, file));
    }
    // A copy rather than a link: Deno grants links only with unrestricted file access.
    fs.cpSync(nodeGypBuild, path.join(dir, 'node_modules', 'node-gyp-build'), { recursive: true });
    for (const [rel, content] of Object.entries(files)) {
        fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
        fs.writeFileSync(path.join(dir, rel), content);
    }
    return dir;
}

// The libc the message must name; 'unknown' where the runtime gives no diagnostic report (Deno
// without --allow-sys).
function expectedLibc() {
    if (process.platform !== 'linux') return 'the platform C library';
    if (process.env.LIBC) return process.env.LIBC;
    let glibc;
    try {
        glibc = process.report.getReport().header.glibcVersionRuntime;
    } catch {
        return 'unknown';
    }
    return glibc ? `glibc ${glibc}` : 'musl';
}

function checkLoadError(err, dir, { first, cause }) {
    assert.ok(err instanceof Error, 'an Error');
    const lines = err.message.split('\n');
    assert.match(lines[0], first);
    assert.ok(lines[0].includes(`platform ${process.platform}, architecture ${process.arch}`),
              lines[0]);
    assert.ok(lines[0].includes(`libc ${expectedLibc()}`), lines[0]);
    assert.ok(lines.includes(`  ${path.join(dir, 'build', 'Release')}${path.sep}*.node (compiled at install)`),
              err.message);
    assert.ok(lines.includes(`  ${path.join(dir, 'prebuilds', tuple)}${path.sep}*.node (shipped prebuilt)`),
              err.message);
    assert.ok(lines.includes('  npm rebuild consensus-shuffle'), err.message);
    assert.ok(lines.includes('  npm install consensus-shuffle --build-from-source'), err.message);
    assert.ok(err.cause instanceof Error, 'the cause is an Error');
    assert.match(err.cause.message, cause);
}

const cases = [
    {
        name: 'no binary at all',
        files: {},
        first: /^consensus-shuffle: no native binary for this machine \(/,
        cause: /^No native build was found for platform=/,
    },
    {
        name: 'a prebuild that is not a shared library',
        files: { [`prebuilds/${tuple}/consensus-shuffle.napi.glibc.node`]: 'not an ELF file\n' },
        first: /^consensus-shuffle: the native binary for this machine \(.*\) failed to load: /,
        cause: /consensus-shuffle\.napi\.glibc\.node/,
    },
];

// node-gyp-build loads from the folder CONSENSUS_SHUFFLE_PREBUILD names, whatever the package
// folder (the sanitizer stage sets it to its instrumented build): these packages must be looked
// for where they are.
async function withoutLoadOverride(fn) {
    const name = 'CONSENSUS_SHUFFLE_PREBUILD';
    const saved = process.env[name];
    delete process.env[name];
    try {
        return await fn();
    } finally {
        if (saved !== undefined) {
            process.env[name] = saved;
        }
    }
}

describe('loading where no binary loads', () => {
    for (const c of cases) {
        test(`${c.name}: require throws the explained error`, async () => {
            const dir = packageWithout(c.files);
            try {
                await withoutLoadOverride(() => assert.throws(() => require(dir), (err) => {
                    checkLoadError(err, dir, c);
                    return true;
                }));
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        });

        test(`${c.name}: import rejects with the same error`, async () => {
            const dir = packageWithout(c.files);
            try {
                await withoutLoadOverride(() => assert.rejects(
                    import(pathToFileURL(path.join(dir, 'index.mjs')).href), (err) => {
                        checkLoadError(err, dir, c);
                        return true;
                    }));
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        });
    }
});
