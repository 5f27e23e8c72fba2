'use strict';
// Builds the browser entries next to the WebAssembly module, in prebuilds/wasm32/:
//
//   runtime.mjs         browser/runtime.mjs with @emnapi/core and @emnapi/runtime bundled in, the
//                       Node-API functions that the module does not import left out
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
const terser = require('terser');
const fs = require('node:fs');
const path = require('node:path');
const { banner, bundleProblems } = require('./third-party-notices');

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

// @emnapi/core defines every Node-API function in JavaScript and hands them all to the module in
// its import object, from tables of the form
//
//     var functionMod = /*#__PURE__*/ Object.freeze({
//         __proto__: null,
//         napi_call_function: napi_call_function,
//         ...
//     });
//
// and a few single assignments (napiModule.imports.napi.napi_..._threadsafe_function = ...).
// The module imports a few dozen of about two hundred: this leaves the others out of the tables, so that the
// minifier drops every function that nothing else calls. What the module imports is untouched,
// and a module that imported a function left out would fail to instantiate (a LinkError), never
// behave differently; the build stops if a function it imports is missing from the tables, or if
// the tables are not found (a new emnapi laid out otherwise).
function importedFunctions() {
    const module = new WebAssembly.Module(fs.readFileSync(wasmFile));
    return new Set(WebAssembly.Module.imports(module).filter((i) => i.kind === 'function').map((i) => i.name));
}

function pruneNodeApi(imported) {
    const summary = { tables: 0, kept: new Set(), dropped: 0 };
    // A key that starts with $ is emnapi's own, never an import (its import loop skips them).
    const keep = (name) => name.startsWith('$') || imported.has(name);
    const plugin = {
        name: 'prune-node-api',
        setup(build) {
            build.onLoad({ filter: /[\\/]@emnapi[\\/]core[\\/]dist[\\/]emnapi-core\.esm-bundler\.js$/ }, (args) => {
                let text = fs.readFileSync(args.path, 'utf8');
                text = text.replace(/(var \w+Mod = \/\*#__PURE__\*\/ Object\.freeze\(\{\n\s*__proto__: null,\n)([^}]*)(\}\);)/g,
                    (_, head, body, tail) => {
                        summary.tables++;
                        const entries = body.split('\n').filter((line) => line.trim() !== '').filter((line) => {
                            const name = line.trim().split(':')[0];
                            if (keep(name)) {
                                summary.kept.add(name);
                                return true;
                            }
                            summary.dropped++;
                            return false;
                        });
                        return `${head}${entries.map((line) => line.replace(/,?$/, ',')).join('\n')}\n${tail}`;
                    });
                text = text.replace(/^\s*napiModule\.imports\.napi\.(\w+) = \w+;\n/gm, (line, name) => {
                    if (keep(name)) {
                        summary.kept.add(name);
                        return line;
                    }
                    summary.dropped++;
                    return '';
                });
                return { contents: text, loader: 'js' };
            });
        },
    };
    const check = () => {
        const missing = [...imported].filter((name) => !summary.kept.has(name));
        if (summary.tables === 0 || missing.length > 0) {
            throw new Error(`@emnapi/core: ${summary.tables} tables of Node-API functions found; ` +
                `imported by the module but not found: ${missing.join(', ') || 'none'}`);
        }
        return `the ${imported.size} functions the module imports kept (and ${summary.kept.size - imported.size} ` +
            `entries of emnapi's own), ${summary.dropped} left out`;
    };
    return { plugin, check };
}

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
    // The runtime: bundled, then minified by terser, which (unlike esbuild) drops the functions
    // declared inside emnapi's module factory that nothing calls any more. Licence comments stay.
    // Each file opens with a legal comment naming what it bundles (scripts/third-party.json), and
    // a bundled package that the list does not name for it stops the build.
    const legal = (out) => {
        const comment = banner(`prebuilds/wasm32/${out}`);
        return comment ? { banner: { js: comment } } : {};
    };
    const checkBundle = (out, metafile) => {
        const problems = bundleProblems(`prebuilds/wasm32/${out}`, metafile);
        if (problems.length) throw new Error(problems.join('\n'));
    };
    const prune = pruneNodeApi(importedFunctions());
    const runtime = await esbuild.build({
        ...common,
        ...legal('runtime.mjs'),
        minify: false,
        write: false,
        metafile: true,
        plugins: [prune.plugin],
        entryPoints: ['browser/runtime.mjs'],
        outfile: path.join(outDir, 'runtime.mjs'),
    });
    checkBundle('runtime.mjs', runtime.metafile);
    for (const file of runtime.outputFiles) {
        // Files beside the script (licence notices written apart, say) are written as they are.
        if (path.basename(file.path) !== 'runtime.mjs') {
            fs.writeFileSync(file.path, file.contents);
            continue;
        }
        const minified = await terser.minify(file.text, {
            module: true,
            ecma: 2020,
            compress: { passes: 2 },
            mangle: true,
            format: { comments: 'some' },
        });
        fs.writeFileSync(file.path, minified.code);
    }
    console.log(`  runtime: ${prune.check()}`);
    const builds = [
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
        const result = await esbuild.build({ ...common, ...legal(out), ...options, metafile: true,
                                             entryPoints: [entry], outfile: path.join(outDir, out) });
        checkBundle(out, result.metafile);
    }
    for (const out of ['runtime.mjs', ...builds.map((b) => b.out)]) {
        const size = fs.statSync(path.join(outDir, out)).size;
        console.log(`  prebuilds/wasm32/${out}: ${size} bytes`);
    }
}

main().catch((err) => {
    console.error(err);
    process.exitCode = 1;
});
