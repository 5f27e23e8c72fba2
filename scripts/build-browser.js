'use strict';
// Builds the browser entries next to the WebAssembly module, in prebuilds/wasm32/:
//
//   runtime.mjs         browser/runtime.mjs with @emnapi/core and @emnapi/runtime bundled in
//   instantiate.mjs     browser/instantiate.mjs: instantiates a module from a URL (by default the
//                       .wasm beside it), a Response, bytes or a compiled module
//   browser.mjs         browser/index.mjs: instantiates the .wasm beside it on import
//   browser-inline.mjs  browser/inline.mjs: the .wasm inside it (base64), instantiated on import
//
// All are ES modules that a page imports as they are, with no bundler and no import map; each
// imports the ones it needs beside it (the two entries share runtime.mjs). The output depends
// only on these sources, the .wasm and the exact versions in package-lock.json, so a rebuild gives
// the same bytes.
const esbuild = require('esbuild');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const outDir = path.join(root, 'prebuilds', 'wasm32');
const wasmFile = path.join(outDir, 'consensus-shuffle.wasm');

// browser/inline.mjs imports the module as './consensus-shuffle.wasm': the built one, as base64.
const inlineWasm = {
    name: 'inline-wasm',
    setup(build) {
        build.onResolve({ filter: /^\.\/consensus-shuffle\.wasm$/ }, () => ({ path: wasmFile }));
    },
};

async function main() {
    if (!fs.existsSync(wasmFile)) {
        throw new Error(`${path.relative(root, wasmFile)} is missing: build it first (npm run build:wasm)`);
    }
    const common = {
        bundle: true,
        format: 'esm',
        platform: 'browser',
        // WebAssembly SIMD128 (which the module needs) came with Chrome 91, Firefox 89 and
        // Safari 16.4; top-level await is older than that in all three.
        target: ['chrome91', 'firefox89', 'safari16.4'],
        minify: true,
        legalComments: 'eof',
        logLevel: 'warning',
        absWorkingDir: root,
    };
    const builds = [
        { entry: 'browser/runtime.mjs', out: 'runtime.mjs' },
        { entry: 'browser/instantiate.mjs', out: 'instantiate.mjs', external: ['./runtime.mjs'] },
        { entry: 'browser/index.mjs', out: 'browser.mjs', external: ['./instantiate.mjs'] },
        {
            entry: 'browser/inline.mjs',
            out: 'browser-inline.mjs',
            external: ['./runtime.mjs'],
            plugins: [inlineWasm],
            loader: { '.wasm': 'base64' },
        },
    ];
    for (const { entry, out, ...options } of builds) {
        await esbuild.build({ ...common, ...options, entryPoints: [entry], outfile: path.join(outDir, out) });
    }
    for (const { out } of builds) {
        const size = fs.statSync(path.join(outDir, out)).size;
        console.log(`  prebuilds/wasm32/${out}: ${size} bytes`);
    }
}

main().catch((err) => {
    console.error(err);
    process.exitCode = 1;
});
