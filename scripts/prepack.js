#!/usr/bin/env node
// Runs before `npm pack` and `npm publish`: a package may only be made when it carries every
// prebuilt binary of scripts/prebuilds.txt, each built from the sources being packed (its
// <name>.sources.sha256 matches scripts/sources-hash.js now), and prebuilds/SHASUMS256.txt
// lists exactly those binaries with their current checksums. Otherwise it names every problem
// and exits with status 1, which stops npm.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { sourcesHash } = require('./sources-hash');

// The promised binaries, as paths relative to prebuilds/.
function promisedPrebuilds(root) {
    return fs
        .readFileSync(path.join(root, 'scripts', 'prebuilds.txt'), 'utf8')
        .split('\n')
        .map((line) => line.replace(/#.*/, '').trim())
        .filter(Boolean);
}

function recordFile(binary) {
    return binary.replace(/\.(node|wasm)$/, '.sources.sha256');
}

function sha256File(file) {
    return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// Every binary (*.node, *.wasm) below prebuilds/, relative to it.
function presentBinaries(dir, prefix = '') {
    if (!fs.existsSync(dir)) return [];
    return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
        const rel = prefix + entry.name;
        if (entry.isDirectory()) return presentBinaries(path.join(dir, entry.name), `${rel}/`);
        return /\.(node|wasm)$/.test(rel) ? [rel] : [];
    });
}

// "<sha256>  <path>" lines as sha256sum writes them, as a map from path to hash.
function readShasums(file) {
    const sums = new Map();
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        const m = /^([0-9a-f]{64}) [ *](.+)$/.exec(line);
        if (m) sums.set(m[2], m[1]);
    }
    return sums;
}

// Every reason the tree at root cannot be packed; empty when it can.
function packProblems(root) {
    const prebuilds = path.join(root, 'prebuilds');
    const promised = promisedPrebuilds(root);
    const sources = sourcesHash(root);
    const problems = [];
    for (const binary of promised) {
        const file = path.join(prebuilds, binary);
        if (!fs.existsSync(file)) {
            problems.push(`prebuilds/${binary}: missing`);
            continue;
        }
        const record = path.join(prebuilds, recordFile(binary));
        const built = fs.existsSync(record) ? fs.readFileSync(record, 'utf8').trim() : null;
        if (built === null) {
            problems.push(`prebuilds/${binary}: no record of its sources (${recordFile(binary)})`);
        } else if (built !== sources) {
            problems.push(
        `prebuilds/${binary}: built from other sources (recorded ${built.slice(0, 12)}…, ` +
          `the tree is ${sources.slice(0, 12)}…)`,
            );
        }
    }
    for (const binary of presentBinaries(prebuilds)) {
        if (!promised.includes(binary)) {
            problems.push(`prebuilds/${binary}: not listed in scripts/prebuilds.txt`);
        }
    }
    // The WebAssembly module loads with the emnapi runtime bundled beside it, and the browser
    // entries' ES modules (scripts/build-browser.js) instantiate it from there.
    if (promised.some((binary) => binary.endsWith('.wasm'))) {
        for (const file of ['emnapi.cjs', 'browser.mjs', 'browser-inline.mjs', 'instantiate.mjs', 'runtime.mjs']) {
            if (!fs.existsSync(path.join(prebuilds, 'wasm32', file))) {
                problems.push(`prebuilds/wasm32/${file}: missing`);
            }
        }
    }
    const shasumsFile = path.join(prebuilds, 'SHASUMS256.txt');
    if (!fs.existsSync(shasumsFile)) {
        problems.push('prebuilds/SHASUMS256.txt: missing');
    } else {
        const sums = readShasums(shasumsFile);
        for (const binary of promised) {
            const file = path.join(prebuilds, binary);
            if (!sums.has(binary)) {
                problems.push(`prebuilds/SHASUMS256.txt: no line for ${binary}`);
            } else if (fs.existsSync(file) && sums.get(binary) !== sha256File(file)) {
                problems.push(`prebuilds/SHASUMS256.txt: wrong checksum for ${binary}`);
            }
        }
        for (const listed of sums.keys()) {
            if (!promised.includes(listed)) {
                problems.push(`prebuilds/SHASUMS256.txt: lists ${listed}, which is not promised`);
            }
        }
    }
    return problems;
}

// The tools `npm run prebuild` runs for a binary, by its prebuilds/ folder, with the Debian
// package of each.
const prebuildTools = {
    'linux-x64': [['cmake', 'cmake'], ['g++', 'g++'], ['readelf', 'binutils'], ['objdump', 'binutils']],
    'linux-arm64': [['cmake', 'cmake'], ['aarch64-linux-gnu-g++', 'g++-aarch64-linux-gnu'],
        ['readelf', 'binutils'], ['objdump', 'binutils']],
    'win32-x64': [['cmake', 'cmake'], ['x86_64-w64-mingw32-g++-win32', 'g++-mingw-w64-x86-64'],
        ['x86_64-w64-mingw32-dlltool', 'binutils-mingw-w64-x86-64'],
        ['x86_64-w64-mingw32-objdump', 'binutils-mingw-w64-x86-64']],
};

function onPath(tool, searchPath) {
    return searchPath.split(path.delimiter).filter(Boolean).some((dir) => {
        try {
            fs.accessSync(path.join(dir, tool), fs.constants.X_OK);
            return true;
        } catch {
            return false;
        }
    });
}

// "TOOL (Debian's PACKAGE)" for every tool that building the given binaries needs and that no
// folder of searchPath has, each once, in the order of prebuildTools.
function missingTools(binaries, searchPath = process.env.PATH || '') {
    const missing = [];
    for (const binary of binaries) {
        for (const [tool, pkg] of prebuildTools[binary.split('/')[0]] || []) {
            const entry = `${tool} (Debian's ${pkg})`;
            if (!missing.includes(entry) && !onPath(tool, searchPath)) missing.push(entry);
        }
    }
    return missing;
}

// The binaries that a problem line names.
function binariesWithProblems(problems, promised) {
    return promised.filter((binary) => problems.some((p) => p.includes(binary)));
}

module.exports = { packProblems, promisedPrebuilds, missingTools, binariesWithProblems };

// How to get the binaries: the prebuild command, and every tool it needs that is not installed.
function wayOut(missing) {
    if (!missing.length) return ['Build them with `npm run prebuild`, then pack again.'];
    return ['Build them with `npm run prebuild`, then pack again. It needs these tools, which are not',
        'installed here:', ...missing.map((m) => `  ${m}`)];
}

if (require.main === module) {
    const root = path.join(__dirname, '..');
    const problems = packProblems(root);
    if (problems.length) {
        console.error(
      [
          'consensus-shuffle: refusing to pack: the package must carry every prebuilt binary of',
          'scripts/prebuilds.txt, built from the sources being packed.',
          ...problems.map((p) => `  ${p}`),
          ...wayOut(missingTools(binariesWithProblems(problems, promisedPrebuilds(root)))),
      ].join('\n'),
        );
        process.exitCode = 1;
    } else {
        console.error(`consensus-shuffle: packing ${promisedPrebuilds(root).length} prebuilt binaries`);
    }
}
