'use strict';
// The package entries where no native binary loads: a copy of index.js, index.mjs and
// package.json in a folder of its own, without build/ and with or without a broken prebuild.
// Both entries must throw one Error that names the machine, the places looked in and the ways
// out, with node-gyp-build's own error as its cause.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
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

// The commands the message suggests: its lines of two spaces and a command after the line that
// says how to compile.
function suggestedCommands(message) {
    const lines = message.split('\n');
    const from = lines.findIndex((l) => l.startsWith('To compile it from source'));
    assert.ok(from >= 0, message);
    return lines.slice(from + 1).filter((l) => /^ {2}\S/.test(l)).map((l) => l.trim());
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
    assert.deepEqual(suggestedCommands(err.message), ['npm rebuild consensus-shuffle'], err.message);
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

// Why the suggested commands cannot be run here, or null: they compile the addon with node-gyp
// and this machine's C++ compiler, which must build for the architecture of this runtime.
function whyNotRunnable() {
    if (process.versions.bun || process.versions.deno || process.platform !== 'linux') {
        return 'the commands are run under Node.js on Linux';
    }
    if (process.env.LD_PRELOAD) {
        return 'LD_PRELOAD (the sanitizer runtime) would be loaded into the compiler too';
    }
    const machine = spawnSync('c++', ['-dumpmachine'], { encoding: 'utf8' });
    const wanted = { x64: 'x86_64', arm64: 'aarch64' }[process.arch];
    if (machine.status !== 0 || !wanted || !machine.stdout.startsWith(`${wanted}-`)) {
        return `no C++ compiler for ${process.arch} (c++ -dumpmachine: ${String(machine.stdout).trim() || 'none'})`;
    }
    return null;
}

describe('the commands the load error suggests', () => {
    // A project with the package installed from a tarball without any binary, scripts off: what
    // a user without a matching prebuild has. Each suggested command, run in that project, must
    // leave a package that loads and shuffles a known vector.
    test('each one makes the package load in a project without a binary', { skip: whyNotRunnable() || false,
                                                                            timeout: 600000 }, async () => {
        const work = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-load-commands-'));
        try {
            const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
            const source = path.join(work, 'package');
            // No native binary; the WebAssembly build where this tree has one.
            const wasm = path.join('prebuilds', 'wasm32');
            const hasWasm = fs.existsSync(path.join(root, wasm, 'consensus-shuffle.wasm'));
            const entries = [...pkg.files.filter((f) => !f.startsWith('prebuilds')), 'package.json',
                ...(hasWasm ? [wasm] : [])];
            for (const entry of entries) {
                fs.cpSync(path.join(root, entry), path.join(source, entry), { recursive: true });
            }
            const env = { ...process.env, JOBS: '4', npm_config_audit: 'false', npm_config_fund: 'false' };
            delete env.CONSENSUS_SHUFFLE_PREBUILD;
            // the binary that `npm rebuild` compiles is one node-gyp-build must look at
            delete env.PREBUILDS_ONLY;
            // The native binary or its error, never the WebAssembly fallback.
            env.CONSENSUS_SHUFFLE_BACKEND = 'native';
            if (fs.existsSync('/usr/include/node/common.gypi')) env.npm_config_nodedir = '/usr';
            const npm = (cwd, ...args) => execFileSync('npm', args, { cwd, env, encoding: 'utf8', stdio: 'pipe' });
            npm(source, 'pack', '--ignore-scripts', '--pack-destination', work);
            const project = path.join(work, 'project');
            fs.mkdirSync(project);
            fs.writeFileSync(path.join(project, 'package.json'), '{ "name": "cs-user", "private": true }\n');
            npm(project, 'install', '--ignore-scripts', '--prefer-offline', path.join(work, `consensus-shuffle-${pkg.version}.tgz`));

            // Prints the shuffle of a README vector, or the load error's message with exit code 1.
            const probe = `let cs;
                try { cs = require('consensus-shuffle'); } catch (err) { console.log(err.message); process.exit(1); }
                console.log(JSON.stringify(Array.from(cs.unshuffleList(Uint32Array.of(0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
                    Buffer.from('1cf41a18a1ca26b0c8ee121d248951b36efaddd2eee27b15879f42fba54255b1', 'hex'), 90))));`;
            fs.writeFileSync(path.join(project, 'probe.js'), probe);
            // The probe, after COMMAND in the same shell (an `export` reaches it, as it would a
            // user's program).
            const run = (command) => spawnSync('sh', ['-c', `${command}\nexec "$0" probe.js`, process.execPath],
                { cwd: project, env, encoding: 'utf8' });
            const before = run(':');
            assert.equal(before.status, 1, `no binary yet:\n${before.stdout}${before.stderr}`);
            const commands = suggestedCommands(before.stdout);
            assert.equal(commands.includes('npm rebuild consensus-shuffle'), true, before.stdout);
            assert.equal(commands.includes('export CONSENSUS_SHUFFLE_BACKEND=wasm'), hasWasm, before.stdout);
            const installed = path.join(project, 'node_modules', 'consensus-shuffle');
            for (const command of commands) {
                fs.rmSync(path.join(installed, 'build'), { recursive: true, force: true });
                const after = run(command);
                assert.equal(after.status, 0, `${command}:\n${after.stdout}${after.stderr}`);
                // The vector of the README: unshuffleList of 0 .. 9 with this seed and 90 rounds.
                assert.equal(after.stdout.trim().split('\n').pop(), '[8,1,7,5,9,2,4,0,6,3]', command);
            }
        } finally {
            fs.rmSync(work, { recursive: true, force: true });
        }
    });
});
