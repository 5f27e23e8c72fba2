'use strict';
// tsc --noEmit --strict over the usage files under each module setting a TypeScript user may
// have, on every TypeScript release the package supports (4.7 on; the older ones are installed
// as npm aliases, typescript-4.7 and so on), with and without skipLibCheck. The files are copied
// into a temporary project whose node_modules/consensus-shuffle is a link to this repository, so
// that 'consensus-shuffle' resolves as it does for an installed package: through package.json's
// `exports` (nodenext, node16, bundler) or `types` and `typesVersions` (commonjs). Compilers
// before 5.7 have no type arguments on typed arrays: they read ts4.7/index.d.ts, and the usage
// files they check are written without them too.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { promisify } = require('node:util');
const { linkedProject, root } = require('../support/linked_project');

// [package folder under node_modules]; the version is read from its package.json.
const compilers = ['typescript-4.7', 'typescript-4.9', 'typescript-5.0', 'typescript-5.4', 'typescript-5.6',
    'typescript', 'typescript-7'].map((dir) => {
    const version = JSON.parse(fs.readFileSync(path.join(root, 'node_modules', dir, 'package.json'), 'utf8')).version;
    const [major, minor] = version.split('.').map(Number);
    return { dir, version, at: (a, b) => major > a || (major === a && minor >= b) };
});

// [setting, tsconfig, whether a compiler has it]; every file a config lists is checked under it.
// moduleResolution bundler came with TypeScript 5.0; TypeScript 7 has esModuleInterop always on,
// so that its commonjs setting is the one with it.
const settings = [
    ['module nodenext', 'tsconfig.nodenext.json', () => true],
    ['module node16', 'tsconfig.node16.json', () => true],
    ['module esnext, moduleResolution bundler', 'tsconfig.bundler.json', (c) => c.at(5, 0)],
    ['module commonjs with esModuleInterop', 'tsconfig.commonjs-interop.json', () => true],
    ['module commonjs without esModuleInterop', 'tsconfig.commonjs.json', (c) => !c.at(7, 0)],
];

let project;
const run = promisify(execFile);

async function runTsc(compiler, config, ...options) {
    const tsc = path.join(root, 'node_modules', compiler.dir, 'bin', 'tsc');
    try {
        const { stdout } = await run(process.execPath, [tsc, '-p', config, ...options],
            { cwd: path.join(project, compiler.version), encoding: 'utf8' });
        return { status: 0, output: stdout };
    } catch (err) {
        if (typeof err.code !== 'number') throw err;
        return { status: err.code, output: `${err.stdout}${err.stderr}` };
    }
}

// The test files for one compiler, in a folder of the project named after its version.
function copyFiles(compiler) {
    const dir = path.join(project, compiler.version);
    fs.mkdirSync(dir);
    for (const file of fs.readdirSync(__dirname)) {
        if (!/\.(json|ts|mts|cts)$/.test(file)) continue;
        let content = fs.readFileSync(path.join(__dirname, file), 'utf8');
        if (!compiler.at(5, 7)) content = content.replace(/\b(Uint8Array|Uint16Array|Uint32Array)<ArrayBuffer>/g, '$1');
        fs.writeFileSync(path.join(dir, file), content);
    }
}

describe('type declarations', { concurrency: 4 }, () => {
    before(() => {
        project = linkedProject('cs-types-');
        for (const compiler of compilers) copyFiles(compiler);
    });
    after(() => fs.rmSync(project, { recursive: true, force: true }));

    test('the compilers are the supported releases', () => {
        assert.deepEqual(compilers.map((c) => c.version.split('.').slice(0, 2).join('.')),
            ['4.7', '4.9', '5.0', '5.4', '5.6', compilers[5].version.split('.').slice(0, 2).join('.'),
                compilers[6].version.split('.').slice(0, 2).join('.')]);
        assert.ok(compilers[5].at(5, 7) && compilers[6].at(7, 0), compilers.map((c) => c.version).join(' '));
    });

    for (const compiler of compilers) {
        for (const [setting, config, has] of settings) {
            if (!has(compiler)) continue;
            for (const skipLibCheck of [false, true]) {
                test(`TypeScript ${compiler.version}, ${setting}${skipLibCheck ? ', skipLibCheck' : ''}: ` +
                    `${config} type-checks`, async () => {
                    const { status, output } = await runTsc(compiler, config, '--skipLibCheck', String(skipLibCheck));
                    assert.equal(status, 0, `tsc ${compiler.version} -p ${config}:\n${output}`);
                });
            }
        }

        // skipLibCheck hides errors inside the declarations: had they broken on this compiler, the
        // results would be `any` and this would compile.
        test(`TypeScript ${compiler.version}, skipLibCheck: a result assigned to a string is an error, ` +
            'from the declarations meant for it', async () => {
            const { status, output } = await runTsc(compiler, 'tsconfig.not-a-string.json', '--listFiles');
            assert.notEqual(status, 0, output);
            assert.match(output, /not-a-string\.ts\(4,7\): error TS2322: Type 'Uint32Array(<ArrayBuffer>)?' is not assignable to type 'string'\./);
            const errors = output.split('\n').filter((l) => /error TS/.test(l));
            assert.equal(errors.length, 1, output);
            // --listFiles names the files read, by their real paths (the link resolved).
            const [main, legacy] = [path.join(root, 'index.d.ts'), path.join(root, 'ts4.7', 'index.d.ts')];
            const files = output.split('\n').map((l) => l.trim());
            const [wanted, other] = compiler.at(5, 7) ? [main, legacy] : [legacy, main];
            assert.ok(files.includes(wanted) && !files.includes(other), `reads ${wanted}:\n${output}`);
        });
    }

    test('module commonjs without esModuleInterop: a default import is refused', async () => {
        const compiler = compilers.find((c) => c.dir === 'typescript');
        fs.writeFileSync(path.join(project, compiler.version, 'tsconfig.commonjs-default.json'), JSON.stringify({
            extends: './tsconfig.commonjs.json',
            files: ['default-import.ts'],
        }));
        const { status, output } = await runTsc(compiler, 'tsconfig.commonjs-default.json');
        assert.notEqual(status, 0, output);
        assert.match(output, /default-import\.ts\(3,8\): error TS1192: Module '".*"' has no default export\./);
    });

    test('the package resolves through the link and its exports map', async () => {
        const compiler = compilers.find((c) => c.dir === 'typescript');
        const { status, output } = await runTsc(compiler, 'tsconfig.nodenext.json', '--traceResolution');
        assert.equal(status, 0, output);
        const link = path.join(project, 'node_modules', 'consensus-shuffle');
        assert.ok(output.includes(`File '${link}/index.d.ts' exists - use it as a name resolution result.`),
            output);
        assert.ok(output.includes("Using 'exports' subpath '.' with target './index.d.ts'."), output);
    });
});
