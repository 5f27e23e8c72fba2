// Smoke test of an installed (or checked-out) consensus-shuffle package: it loads, the binary it
// loads is the one expected, its constants have their values, and, when the shuffle functions
// are exported, one known vector comes out right in both directions. Plain ECMAScript plus
// node:module, so it runs unchanged under Node.js 18+, Bun and Deno.
//
//   node smoke.mjs          the package `consensus-shuffle` as resolved from the working directory
//   node smoke.mjs DIR      the package checked out or unpacked in DIR
//
// CS_EXPECT_BINARY=prebuilds requires the native binary to come from the package's prebuilds/
// folder (nothing was compiled at install time); CS_EXPECT_BINARY=build requires a binary
// compiled from source into build/; CS_EXPECT_BINARY=wasm requires that no native binary loads
// and that the entry falls back to the WebAssembly build, with its one warning (which names the
// install step's build log when CS_EXPECT_INSTALL_LOG=1).
import { createRequire } from 'node:module';
import path from 'node:path';
import process from 'node:process';
import { pathToFileURL } from 'node:url';

const requireHere = createRequire(path.join(process.cwd(), 'smoke-anchor.js'));
const pkgDir = process.argv[2]
    ? path.resolve(process.argv[2])
    : path.dirname(requireHere.resolve('consensus-shuffle/package.json'));
const requirePkg = createRequire(path.join(pkgDir, 'package.json'));

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
    if (ok) {
        passed++;
        console.log(`ok - ${name}`);
    } else {
        failed++;
        console.log(`not ok - ${name}${detail ? `: ${detail}` : ''}`);
    }
}

// One case computed with the consensus specification's compute_shuffled_index (90 rounds):
// shuffled[csi(i)] = input[i] and unshuffled[i] = input[csi(i)].
const vector = {
    seed: '1cf41a18a1ca26b0c8ee121d248951b36efaddd2eee27b15879f42fba54255b1',
    rounds: 90,
    input: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9],
    shuffled: [7, 1, 5, 9, 6, 3, 8, 2, 0, 4],
    unshuffled: [8, 1, 7, 5, 9, 2, 4, 0, 6, 3],
};

function hexBytes(hex) {
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
    return out;
}

const runtime = process.versions.bun
    ? `bun ${process.versions.bun}`
    : globalThis.Deno
        ? `deno ${globalThis.Deno.version.deno}`
        : `node ${process.versions.node}`;
console.log(`# ${runtime} ${process.platform}-${process.arch}, package in ${pkgDir}`);

const expectedDir = process.env.CS_EXPECT_BINARY;
const warnings = [];
process.on('warning', (w) => warnings.push(w));
let binary = null;
try {
    binary = requirePkg('node-gyp-build').path(pkgDir);
    console.log(`# native binary: ${path.relative(pkgDir, binary)}`);
} catch (err) {
    console.log(`# no native binary: ${err.message.split('\n')[0]}`);
}
if (expectedDir === 'wasm') {
    check('no native binary loads', binary === null, binary ?? '');
} else if (expectedDir) {
    const rel = path.relative(pkgDir, binary).split(path.sep);
    check(`the native binary comes from ${expectedDir}/`, rel[0] === expectedDir, rel.join('/'));
}

// The package's entry point when it has one; before the JavaScript entry point exists, the
// native module itself, loaded the way the entry point loads it.
const manifest = requirePkg('./package.json');
let addon;
let entry;
try {
    entry = requirePkg.resolve(pkgDir);
} catch {
    entry = null;
}
try {
    addon = entry ? requirePkg(pkgDir) : requirePkg('node-gyp-build')(pkgDir);
    check(`loads (${entry ? manifest.main : 'native module, no entry point yet'})`,
        addon !== null && typeof addon === 'object');
} catch (err) {
    check('loads', false, err && err.message);
}

if (addon) {
    for (const [name, value] of [['SHUFFLE_ROUNDS_MINIMAL', 10], ['SHUFFLE_ROUNDS_MAINNET', 90]]) {
        if (name in addon) check(`${name} is ${value}`, addon[name] === value, String(addon[name]));
    }
    const seed = hexBytes(vector.seed);
    for (const [fn, expected] of [['shuffleList', vector.shuffled], ['unshuffleList', vector.unshuffled]]) {
        if (typeof addon[fn] !== 'function') continue;
        try {
            const out = addon[fn](Uint32Array.from(vector.input), seed, vector.rounds);
            check(`${fn} of the known vector`,
                out instanceof Uint32Array && out.join(',') === expected.join(','), Array.from(out).join(','));
        } catch (err) {
            check(`${fn} of the known vector`, false, err && err.message);
        }
    }
    console.log(`# exports: ${Object.keys(addon).sort().join(', ') || '(none)'}`);
}

// The ES module entry (the `import` condition of the package's exports) gives the same object
// and the same vector.
const esmEntry = manifest.exports?.['.']?.import;
if (addon && esmEntry) {
    try {
        const esm = await import(pathToFileURL(path.join(pkgDir, esmEntry)).href);
        check(`import (${esmEntry}) gives the object require does`, esm.default === addon);
        const out = esm.shuffleList(Uint32Array.from(vector.input), hexBytes(vector.seed), vector.rounds);
        check('shuffleList of the known vector through import', out.join(',') === vector.shuffled.join(','),
            Array.from(out).join(','));
    } catch (err) {
        check(`import (${esmEntry})`, false, err && err.message);
    }
}

if (expectedDir === 'wasm') {
    const loader = Object.keys(requirePkg.cache).some((f) => f.endsWith(path.join('lib', 'wasm-loader.js')));
    check('the entry loaded the WebAssembly build', loader);
    // process.emitWarning delivers its event on the next tick.
    await new Promise((resolve) => setImmediate(resolve));
    const fallback = warnings.filter((w) => w.code === 'CONSENSUS_SHUFFLE_WASM_FALLBACK');
    check('one fallback warning', warnings.length === 1 && fallback.length === 1,
        warnings.map((w) => w.message).join(' | '));
    check('the warning names the way to the native binary',
        fallback.length === 1 && fallback[0].message.includes('npm rebuild consensus-shuffle'),
        fallback[0]?.message);
    // CS_EXPECT_INSTALL_LOG=1: the install step tried a native build, and the warning points at
    // its log.
    if (process.env.CS_EXPECT_INSTALL_LOG === '1') {
        const log = path.join(pkgDir, 'build', 'install.log');
        check('the warning names the install step\'s build log', fallback[0]?.message.includes(log),
            fallback[0]?.message);
    }
}

console.log(`smoke: ${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
