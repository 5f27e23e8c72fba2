'use strict';
// tsc --noEmit --strict over the usage files under each module setting a TypeScript user may
// have. The files are copied into a temporary project whose node_modules/consensus-shuffle is a
// link to this repository, so that 'consensus-shuffle' resolves as it does for an installed
// package: through package.json's `exports` (nodenext, node16, bundler) or `types` (commonjs).
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { promisify } = require('node:util');
const { linkedProject, root } = require('../support/linked_project');

const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');

// [setting, tsconfig]; every file a config lists is checked under it.
const settings = [
    ['module nodenext', 'tsconfig.nodenext.json'],
    ['module node16', 'tsconfig.node16.json'],
    ['module esnext, moduleResolution bundler', 'tsconfig.bundler.json'],
    ['module commonjs with esModuleInterop', 'tsconfig.commonjs-interop.json'],
    ['module commonjs without esModuleInterop', 'tsconfig.commonjs.json'],
];

let project;

async function runTsc(config, ...options) {
    try {
        const { stdout } = await promisify(execFile)(process.execPath, [tsc, '-p', config, ...options],
                                                     { cwd: project, encoding: 'utf8' });
        return { status: 0, output: stdout };
    } catch (err) {
        if (typeof err.code !== 'number') throw err;
        return { status: err.code, output: `${err.stdout}${err.stderr}` };
    }
}

describe('type declarations', { concurrency: true }, () => {
    before(() => {
        project = linkedProject('cs-types-');
        for (const file of fs.readdirSync(__dirname)) {
            if (/\.(json|ts|mts|cts)$/.test(file)) {
                fs.copyFileSync(path.join(__dirname, file), path.join(project, file));
            }
        }
    });
    after(() => fs.rmSync(project, { recursive: true, force: true }));

    for (const [setting, config] of settings) {
        test(`${setting}: ${config} type-checks`, async () => {
            const { status, output } = await runTsc(config);
            assert.equal(status, 0, `tsc -p ${config}:\n${output}`);
        });
    }

    test('module commonjs without esModuleInterop: a default import is refused', async () => {
        fs.writeFileSync(path.join(project, 'tsconfig.commonjs-default.json'), JSON.stringify({
            extends: './tsconfig.commonjs.json',
            files: ['default-import.ts'],
        }));
        const { status, output } = await runTsc('tsconfig.commonjs-default.json');
        assert.notEqual(status, 0, output);
        assert.match(output, /default-import\.ts\(3,8\): error TS1192: Module '".*"' has no default export\./);
    });

    test('the package resolves through the link and its exports map', async () => {
        const { status, output } = await runTsc('tsconfig.nodenext.json', '--traceResolution');
        assert.equal(status, 0, output);
        const link = path.join(project, 'node_modules', 'consensus-shuffle');
        assert.ok(output.includes(`File '${link}/index.d.ts' exists - use it as a name resolution result.`),
                  output);
        assert.ok(output.includes("Using 'exports' subpath '.' with target './index.d.ts'."), output);
    });
});
