'use strict';
// The pack guard (scripts/prepack.js) and the sources hash it shares with scripts/prebuild.sh,
// on small package trees made in a temporary folder.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const { packProblems, missingTools } = require(path.join(root, 'scripts', 'prepack.js'));
const { sourcesHash } = require(path.join(root, 'scripts', 'sources-hash.js'));

const x64 = 'linux-x64/consensus-shuffle.napi.glibc.node';
const arm64 = 'linux-arm64/consensus-shuffle.napi.glibc.node';

function write(dir, rel, content) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), content);
}

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

// A tree as `npm run prebuild` leaves it: sources, the list, both binaries with their records
// and SHASUMS256.txt.
function packableTree() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-prepack-'));
    write(dir, 'package.json', '{ "name": "consensus-shuffle", "version": "1.2.3" }\n');
    write(dir, 'CMakeLists.txt', 'project(x)\n');
    write(dir, 'src/lib.cpp', 'int x;\n');
    write(dir, 'src/shuffle/sha256.cpp', 'int y;\n');
    write(dir, 'cmake/platform/a.map', '{ local: *; };\n');
    write(dir, 'README.md', 'readme\n');
    write(dir, 'scripts/prebuilds.txt', `# promised\n${x64}\n\n${arm64}\n`);
    const hash = sourcesHash(dir);
    const sums = [];
    for (const binary of [x64, arm64]) {
        write(dir, `prebuilds/${binary}`, `binary ${binary}`);
        write(dir, `prebuilds/${binary.replace(/\.node$/, '.sources.sha256')}`, `${hash}\n`);
        sums.push(`${sha256(`binary ${binary}`)}  ${binary}\n`);
    }
    write(dir, 'prebuilds/SHASUMS256.txt', sums.join(''));
    return dir;
}

// Promises the WebAssembly module too, built, recorded and checksummed, with the files beside it
// that load it except those named in `omit`.
function addWasm(dir, omit = []) {
    const wasm = 'wasm32/consensus-shuffle.wasm';
    write(dir, 'scripts/prebuilds.txt', `${x64}\n${arm64}\n${wasm}\n`);
    write(dir, `prebuilds/${wasm}`, 'module');
    write(dir, 'prebuilds/wasm32/consensus-shuffle.sources.sha256', `${sourcesHash(dir)}\n`);
    fs.appendFileSync(path.join(dir, 'prebuilds', 'SHASUMS256.txt'), `${sha256('module')}  ${wasm}\n`);
    const files = ['emnapi.cjs', 'browser.mjs', 'browser-inline.mjs', 'instantiate.mjs', 'runtime.mjs'];
    for (const file of files.filter((f) => !omit.includes(f))) {
        write(dir, `prebuilds/wasm32/${file}`, '// loader\n');
    }
}

// Each case changes a packable tree and names the problems the guard must report.
const cases = [
    { name: 'the WebAssembly module and its loaders current', change: (dir) => addWasm(dir), problems: [] },
    {
        name: 'the WebAssembly module without its browser entries',
        change: (dir) => addWasm(dir, ['browser.mjs', 'browser-inline.mjs', 'instantiate.mjs']),
        problems: ['prebuilds/wasm32/browser.mjs: missing', 'prebuilds/wasm32/browser-inline.mjs: missing',
            'prebuilds/wasm32/instantiate.mjs: missing'],
    },
    {
        name: 'the WebAssembly module without the runtime its browser entries share',
        change: (dir) => addWasm(dir, ['runtime.mjs']),
        problems: ['prebuilds/wasm32/runtime.mjs: missing'],
    },
    {
        name: 'the WebAssembly module without the emnapi runtime',
        change: (dir) => addWasm(dir, ['emnapi.cjs']),
        problems: ['prebuilds/wasm32/emnapi.cjs: missing'],
    },
    { name: 'every binary current', change: () => {}, problems: [] },
    {
        name: 'a binary missing',
        change: (dir) => fs.rmSync(path.join(dir, 'prebuilds', arm64)),
        problems: [`prebuilds/${arm64}: missing`],
    },
    {
        name: 'a source edited after the build',
        change: (dir) => write(dir, 'src/shuffle/sha256.cpp', 'int y = 1;\n'),
        problems: [/^prebuilds\/linux-x64\/.*: built from other sources/,
            /^prebuilds\/linux-arm64\/.*: built from other sources/],
    },
    {
        name: 'a source added under cmake/',
        change: (dir) => write(dir, 'cmake/toolchain.cmake', 'set(X 1)\n'),
        problems: [/built from other sources/, /built from other sources/],
    },
    {
        name: 'binding.gyp added',
        change: (dir) => write(dir, 'binding.gyp', '{}\n'),
        problems: [/built from other sources/, /built from other sources/],
    },
    {
        name: 'the version bumped',
        change: (dir) => write(dir, 'package.json', '{ "name": "consensus-shuffle", "version": "1.2.4" }\n'),
        problems: [/built from other sources/, /built from other sources/],
    },
    {
        name: 'no record of the sources',
        change: (dir) => fs.rmSync(path.join(dir, 'prebuilds', x64.replace(/\.node$/, '.sources.sha256'))),
        problems: [/^prebuilds\/linux-x64\/.*: no record of its sources/],
    },
    {
        name: 'a binary that is not promised',
        change: (dir) => write(dir, 'prebuilds/linux-x64/old.node', 'stale'),
        problems: ['prebuilds/linux-x64/old.node: not listed in scripts/prebuilds.txt'],
    },
    {
        name: 'a binary rebuilt without rewriting SHASUMS256.txt',
        change: (dir) => write(dir, `prebuilds/${x64}`, 'other bytes'),
        problems: [`prebuilds/SHASUMS256.txt: wrong checksum for ${x64}`],
    },
    {
        name: 'SHASUMS256.txt missing',
        change: (dir) => fs.rmSync(path.join(dir, 'prebuilds', 'SHASUMS256.txt')),
        problems: ['prebuilds/SHASUMS256.txt: missing'],
    },
    {
        name: 'SHASUMS256.txt without a promised binary, with another',
        change: (dir) => write(dir, 'prebuilds/SHASUMS256.txt',
                               `${sha256(`binary ${x64}`)}  ${x64}\n${'0'.repeat(64)}  win32-x64/a.node\n`),
        problems: [`prebuilds/SHASUMS256.txt: no line for ${arm64}`,
            'prebuilds/SHASUMS256.txt: lists win32-x64/a.node, which is not promised'],
    },
];

describe('pack guard', () => {
    for (const c of cases) {
        test(c.name, () => {
            const dir = packableTree();
            try {
                c.change(dir);
                const problems = packProblems(dir);
                assert.equal(problems.length, c.problems.length, problems.join('\n'));
                c.problems.forEach((expected, i) => {
                    if (expected instanceof RegExp) assert.match(problems[i], expected);
                    else assert.equal(problems[i], expected);
                });
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        });
    }

    test('files outside the build inputs leave the hash alone', () => {
        const dir = packableTree();
        try {
            const before = sourcesHash(dir);
            write(dir, 'README.md', 'changed\n');
            write(dir, 'test/js/a.test.js', '\n');
            write(dir, 'prebuilds/linux-x64/extra.txt', '\n');
            assert.equal(sourcesHash(dir), before);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    test('the command line prints the hash and the manifest it is taken over', () => {
        const dir = packableTree();
        try {
            const script = path.join(root, 'scripts', 'sources-hash.js');
            const hash = spawnSync(process.execPath, [script, dir], { encoding: 'utf8' });
            assert.equal(hash.stdout, `${sourcesHash(dir)}\n`);
            const manifest = spawnSync(process.execPath, [script, '--manifest', dir], { encoding: 'utf8' });
            assert.equal(sha256(manifest.stdout), sourcesHash(dir));
            assert.deepEqual(manifest.stdout.split('\n').map((l) => l.split('  ')[1] || l), [
                'CMakeLists.txt', 'cmake/platform/a.map', 'src/lib.cpp', 'src/shuffle/sha256.cpp',
                'version 1.2.3', '',
            ]);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    test('npm pack is refused with the problems listed and a way out', () => {
        const dir = packableTree();
        try {
            fs.rmSync(path.join(dir, 'prebuilds', arm64));
            fs.mkdirSync(path.join(dir, 'scripts'), { recursive: true });
            for (const file of ['prepack.js', 'sources-hash.js']) {
                fs.copyFileSync(path.join(root, 'scripts', file), path.join(dir, 'scripts', file));
            }
            const run = spawnSync(process.execPath, [path.join(dir, 'scripts', 'prepack.js')],
                                  { encoding: 'utf8' });
            assert.equal(run.status, 1);
            assert.match(run.stderr, /^consensus-shuffle: refusing to pack/);
            assert.ok(run.stderr.includes(`  prebuilds/${arm64}: missing\n`), run.stderr);
            assert.ok(run.stderr.includes('npm run prebuild'), run.stderr);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    // A folder of empty executables standing in for the tools, as a PATH.
    function toolFolder(tools) {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-tools-'));
        for (const tool of tools) fs.writeFileSync(path.join(dir, tool), '#!/bin/sh\n', { mode: 0o755 });
        return dir;
    }
    const win32 = 'win32-x64/consensus-shuffle.napi.node';
    const common = ['cmake', 'g++', 'readelf', 'objdump'];

    test('the tools a prebuild needs and lacks are named, each once, with their packages', () => {
        const cases = [
            { binaries: [arm64, win32], installed: [], missing: ['cmake', 'readelf', 'objdump',
                'aarch64-linux-gnu-g++', 'x86_64-w64-mingw32-g++-win32', 'x86_64-w64-mingw32-dlltool',
                'x86_64-w64-mingw32-objdump'] },
            { binaries: [arm64, win32], installed: [...common, 'x86_64-w64-mingw32-g++-win32'],
              missing: ['aarch64-linux-gnu-g++', 'x86_64-w64-mingw32-dlltool', 'x86_64-w64-mingw32-objdump'] },
            { binaries: [x64], installed: ['cmake', 'readelf', 'objdump'], missing: ['g++'] },
            { binaries: [x64, arm64], installed: [...common, 'aarch64-linux-gnu-g++'], missing: [] },
            { binaries: [], installed: [], missing: [] },
        ];
        for (const c of cases) {
            const dir = toolFolder(c.installed);
            try {
                const named = missingTools(c.binaries, dir).map((m) => m.split(' ')[0]);
                assert.deepEqual(named.sort(), [...c.missing].sort(), JSON.stringify(c));
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        }
        const dir = toolFolder([]);
        try {
            assert.ok(missingTools([win32], dir).includes("x86_64-w64-mingw32-g++-win32 (Debian's g++-mingw-w64-x86-64)"));
            // A tool in a later folder of the path is found too.
            const other = toolFolder(['aarch64-linux-gnu-g++']);
            assert.ok(!missingTools([arm64], `${dir}${path.delimiter}${other}`).some((m) => m.startsWith('aarch64')));
            fs.rmSync(other, { recursive: true, force: true });
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });

    test('npm pack without the cross compilers names every missing tool of the missing binaries', () => {
        const dir = packableTree();
        const tools = toolFolder(common);
        try {
            fs.rmSync(path.join(dir, 'prebuilds', arm64));
            write(dir, 'scripts/prebuilds.txt', `${x64}\n${arm64}\n${win32}\n`);
            for (const file of ['prepack.js', 'sources-hash.js']) {
                fs.copyFileSync(path.join(root, 'scripts', file), path.join(dir, 'scripts', file));
            }
            const run = spawnSync(process.execPath, [path.join(dir, 'scripts', 'prepack.js')],
                { encoding: 'utf8', env: { ...process.env, PATH: tools } });
            assert.equal(run.status, 1, run.stderr);
            const lines = run.stderr.split('\n');
            const from = lines.findIndex((l) => l.startsWith('installed here:'));
            assert.ok(from > 0, run.stderr);
            assert.deepEqual(lines.slice(from + 1).filter(Boolean), [
                "  aarch64-linux-gnu-g++ (Debian's g++-aarch64-linux-gnu)",
                "  x86_64-w64-mingw32-g++-win32 (Debian's g++-mingw-w64-x86-64)",
                "  x86_64-w64-mingw32-dlltool (Debian's binutils-mingw-w64-x86-64)",
                "  x86_64-w64-mingw32-objdump (Debian's binutils-mingw-w64-x86-64)",
            ]);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
            fs.rmSync(tools, { recursive: true, force: true });
        }
    });
});
