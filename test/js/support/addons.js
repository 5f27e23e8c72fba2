'use strict';
// The addons under test: the package's own (loaded through its entry point, as users load it)
// and, when built with CS_BUILD_TEST_ADDONS=ON, the two test-only builds:
//   testhooks:  counts live native records (liveObjects()), reads the engine's external
//               memory total (externalMemory()) and, under an address-space limit, ends the
//               process through the fatal exit with the heap exhausted (fatalWithHeapExhausted());
//   noexternal: the same, linked so that the host refuses external array buffers, as some hosts
//               do; results are buffers the engine allocates, so every export works there too.
const fs = require('node:fs');
const path = require('node:path');
const { backend } = require('./runtime');

const root = path.resolve(__dirname, '..', '..', '..');
// CS_TEST_ADDON_DIR points elsewhere, e.g. at a cross-built set for another architecture.
const testAddonDir = process.env.CS_TEST_ADDON_DIR || path.join(root, 'build', 'test-addons');

const addon = require(root);
// The file that the entry point loaded: build/Release/*.node, a prebuild, or the build in the
// folder that CONSENSUS_SHUFFLE_PREBUILD names (node-gyp-build's override, which
// scripts/sanitize.sh points at its instrumented build); the WebAssembly module under the wasm
// backend.
const addonFile = backend === 'wasm' ? require(path.join(root, 'lib', 'wasm-loader.js')).wasmFile
    : require('node-gyp-build').resolve(root);

function loadTestAddon(name) {
    // The test addons are native builds of the binding with hooks of their own; under the wasm
    // backend the tests that need them are skipped rather than run against the native code.
    if (backend === 'wasm') {
        return null;
    }
    const file = path.join(testAddonDir, `${name}.node`);
    if (!fs.existsSync(file)) {
        if (process.env.CS_REQUIRE_TEST_ADDONS === '1') {
            throw new Error(`test addon ${file} is missing; build with CS_BUILD_TEST_ADDONS=ON`);
        }
        return null;
    }
    return require(file);
}

const testhooks = loadTestAddon('consensus_shuffle_testhooks');
const noexternal = loadTestAddon('consensus_shuffle_noexternal');

const skipWithoutTestAddons = testhooks && noexternal ? false
    : backend === 'wasm' ? 'the test addons are native builds; the wasm backend has none'
        : 'test addons not built (CS_BUILD_TEST_ADDONS=ON)';

// Every addon that the shuffle tests run through.
const shuffleTargets = [{ label: 'addon', addon }];
if (noexternal) {
    shuffleTargets.push({ label: 'no-external-buffers addon', addon: noexternal });
}

module.exports = {
    root,
    addon,
    addonFile,
    testhooks,
    noexternal,
    testAddonDir,
    shuffleTargets,
    skipWithoutTestAddons,
};
