'use strict';
// Builds the browser entry next to the WebAssembly module, in prebuilds/wasm32/:
//
//   instantiate.mjs  browser/instantiate.mjs with @emnapi/core and @emnapi/runtime bundled in
//   browser.mjs      browser/index.mjs: instantiates the .wasm beside it on import
//
// Both are ES modules that a page imports as they are, with no bundler and no import map. The
// output depends only on these sources and the exact versions in package-lock.json, so a rebuild
// gives the same bytes.
const esbuild = require('esbuild');
const fs = require('node:fs');
const path = require('node:path');
const { banner, bundleProblems } = require('./third-party-notices');

const root = path.resolve(__dirname, '..');
const outDir = path.join(root, 'prebuilds', 'wasm32');

async function main() {
    fs.mkdirSync(outDir, { recursive: true });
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
    // Each bundle opens with a legal comment naming what it bundles (scripts/third-party.json),
    // and a bundled package that the list does not name for it stops the build.
    const bundles = [
        { entryPoints: ['browser/instantiate.mjs'], file: 'instantiate.mjs' },
        { entryPoints: ['browser/index.mjs'], file: 'browser.mjs', external: ['./instantiate.mjs'] },
    ];
    for (const { file, ...options } of bundles) {
        const rel = `prebuilds/wasm32/${file}`;
        const comment = banner(rel);
        const result = await esbuild.build({
            ...common,
            ...options,
            outfile: path.join(outDir, file),
            metafile: true,
            ...(comment ? { banner: { js: comment } } : {}),
        });
        const problems = bundleProblems(rel, result.metafile);
        if (problems.length) throw new Error(problems.join('\n'));
    }
    for (const file of ['instantiate.mjs', 'browser.mjs']) {
        const size = fs.statSync(path.join(outDir, file)).size;
        console.log(`  prebuilds/wasm32/${file}: ${size} bytes`);
    }
}

main().catch((err) => {
    console.error(err);
    process.exitCode = 1;
});
