'use strict';
// Skips for the tests that need what a machine may lack (the WebAssembly build, whose toolchain
// a fresh machine does not have; Chromium): each is false, where the test runs, or the reason it
// does not, naming the Debian packages that would let it run (scripts/debian-packages.txt).
// Under CS_REQUIRE_ALL=1, as in CI, nothing is skipped: the tests run and fail on what is
// missing.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const packageList = path.join(root, 'scripts', 'debian-packages.txt');

// The packages of one group of scripts/debian-packages.txt, as scripts/lib/common.sh's
// debian_packages reads them: "[group]" lines, one package a line, "#" comments.
function debianPackages(group, text = fs.readFileSync(packageList, 'utf8')) {
    const packages = [];
    let current = null;
    for (const raw of text.split('\n')) {
        const line = raw.replace(/#.*/, '').trim();
        const header = /^\[([^\]]+)\]$/.exec(line);
        if (header) current = header[1];
        else if (line && current === group) packages.push(line);
    }
    if (packages.length === 0) throw new Error(`${packageList}: no packages in group [${group}]`);
    return packages;
}

// `reason`, unless CS_REQUIRE_ALL=1 forbids the skip.
function skipUnlessRequired(reason, env = process.env) {
    return reason && env.CS_REQUIRE_ALL !== '1' ? reason : false;
}

// Why the WebAssembly build (prebuilds/wasm32) cannot be tested: CS_NO_WASM_BUILD, set by
// scripts/test.sh when it skipped that build (so that a build left from before is not taken
// for this tree's), or the build is not there.
function whyNoWasmBuild(env = process.env, dir = path.join(root, 'prebuilds', 'wasm32')) {
    if (env.CS_NO_WASM_BUILD) return `the WebAssembly build was skipped: ${env.CS_NO_WASM_BUILD}`;
    for (const file of ['consensus-shuffle.wasm', 'emnapi.cjs']) {
        if (!fs.existsSync(path.join(dir, file))) {
            return `${path.relative(root, path.join(dir, file))} not found: npm run build:wasm makes ` +
                `it (apt-get install ${debianPackages('wasm').join(' ')})`;
        }
    }
    return false;
}

const skipWithoutWasmBuild = skipUnlessRequired(whyNoWasmBuild());

module.exports = { debianPackages, skipUnlessRequired, whyNoWasmBuild, skipWithoutWasmBuild };
