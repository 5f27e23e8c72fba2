'use strict';
// What `npm test` does where a toolchain is missing: the list of Debian packages and its two
// readers (scripts/lib/common.sh's debian_packages, test/js/support/toolchain.js), the check of a
// step's tools (missing_tools) run with a PATH that lacks them, the skipped step's lines and its
// turn into a failure under CS_REQUIRE_ALL=1, the JavaScript skips of the same rule, and
// scripts/test.sh stopping on a missing core tool with the package to install.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const common = path.join(root, 'scripts', 'lib', 'common.sh');
const bashPath = spawnSync('bash', ['-c', 'command -v bash'], { encoding: 'utf8' }).stdout.trim();
const toolchain = require('../js/support/toolchain');

// Runs SCRIPT in bash after sourcing common.sh, with ENV replacing the given variables.
function bash(script, env = {}) {
    const merged = { ...process.env, ...env };
    for (const [key, value] of Object.entries(env)) if (value === undefined) delete merged[key];
    return spawnSync(bashPath, ['-c', `source "$1"; ${script}`, 'bash', common],
        { encoding: 'utf8', env: merged });
}

let dir;
let bin; // a PATH of its own: what common.sh itself runs, and a stand-in for a present tool
before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-toolchain-'));
    bin = path.join(dir, 'bin');
    fs.mkdirSync(bin);
    for (const tool of ['dirname', 'awk', 'nproc']) {
        const found = spawnSync(bashPath, ['-c', `command -v ${tool}`], { encoding: 'utf8' }).stdout.trim();
        fs.symlinkSync(found, path.join(bin, tool));
    }
    fs.writeFileSync(path.join(bin, 'cs-present-tool'), '#!/bin/sh\n', { mode: 0o755 });
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

describe('the list of Debian packages', () => {
    const list = (text) => {
        const file = path.join(dir, `list-${Math.random().toString(36).slice(2)}.txt`);
        fs.writeFileSync(file, text);
        return file;
    };
    const sample = [
        '# a comment line',
        '[one]        # what the group is for',
        'pkg-a        # what the package is for',
        '',
        'pkg-b',
        '[two]',
        '   pkg-c   ',
        '[one-more]',
        'pkg-d',
    ].join('\n');

    const cases = [
        { name: 'every group when none is named', groups: '', out: 'pkg-a pkg-b pkg-c pkg-d' },
        { name: 'one group, comments and blank lines left out', groups: 'one', out: 'pkg-a pkg-b' },
        { name: 'two groups, in file order', groups: 'two one', out: 'pkg-a pkg-b pkg-c' },
        { name: 'a group whose name starts as another\'s', groups: 'one-more', out: 'pkg-d' },
    ];
    for (const { name, groups, out } of cases) {
        test(`debian_packages: ${name}`, () => {
            const run = bash(`cs_debian_packages="${list(sample)}"; debian_packages ${groups}`);
            assert.equal(run.status, 0, run.stderr);
            assert.equal(run.stdout, `${out}\n`);
        });
    }

    test('debian_packages: an unknown group, or two packages on a line, is an error', () => {
        const unknown = bash(`cs_debian_packages="${list(sample)}"; debian_packages one tow`);
        assert.equal(unknown.status, 1);
        assert.match(unknown.stderr, /no group \[tow\]/);
        const crowded = bash(`cs_debian_packages="${list('[g]\npkg-a pkg-b\n')}"; debian_packages g`);
        assert.equal(crowded.status, 1);
        assert.match(crowded.stderr, /:2: one package a line/);
    });

    test('the JavaScript reader reads the same groups, and refuses an empty one', () => {
        assert.deepEqual(toolchain.debianPackages('one', sample), ['pkg-a', 'pkg-b']);
        assert.deepEqual(toolchain.debianPackages('two', sample), ['pkg-c']);
        assert.throws(() => toolchain.debianPackages('tow', sample), /no packages in group \[tow\]/);
    });

    test('scripts/debian-packages.txt: each package once, each group read alike by both readers', () => {
        const text = fs.readFileSync(path.join(root, 'scripts', 'debian-packages.txt'), 'utf8');
        const groups = [...text.matchAll(/^\[([^\]]+)\]/gm)].map((m) => m[1]);
        assert.ok(groups.includes('core') && groups.includes('wasm'), groups.join(' '));
        const all = bash('debian_packages').stdout.trim().split(' ');
        assert.equal(new Set(all).size, all.length, `listed twice: ${all.filter((p, i) => all.indexOf(p) !== i)}`);
        for (const group of groups) {
            const run = bash(`debian_packages ${group}`);
            assert.equal(run.status, 0, run.stderr);
            assert.deepEqual(run.stdout.trim().split(' '), toolchain.debianPackages(group), group);
        }
    });

    test('every package a script or test names for a missing tool is on the list', () => {
        const listed = new Set(bash('debian_packages').stdout.trim().split(' '));
        const files = [
            ...['scripts', 'scripts/lib'].flatMap((d) => fs.readdirSync(path.join(root, d))
                .filter((f) => f.endsWith('.sh')).map((f) => path.join(d, f))),
            '.ci/run',
            ...['test/js', 'test/js/support', 'test/browser'].flatMap((d) => fs.readdirSync(path.join(root, d))
                .filter((f) => f.endsWith('.js')).map((f) => path.join(d, f))),
        ];
        const named = [];
        for (const file of files) {
            const text = fs.readFileSync(path.join(root, file), 'utf8');
            // need TOOL PACKAGE, need_file FILE PACKAGE, missing_tools "PACKAGES" ..., and the
            // "apt-get install PACKAGE..." of a message; a package given as a variable or a
            // command's output is followed to the list by the tests above.
            for (const m of text.matchAll(/^\s*need(?:_file)? \S+ ([a-z0-9][a-z0-9.+-]*)\s*$/gm)) {
                named.push([file, m[1]]);
            }
            for (const m of text.matchAll(/missing_tools "?([a-z0-9][a-z0-9.+ -]*)"? /g)) {
                for (const pkg of m[1].trim().split(/\s+/)) named.push([file, pkg]);
            }
            for (const m of text.matchAll(/apt-get install ([a-z0-9][a-z0-9.+ -]*[a-z0-9])/g)) {
                for (const pkg of m[1].split(/\s+/)) if (pkg !== '-y') named.push([file, pkg]);
            }
        }
        assert.ok(named.length >= 10, `only ${named.length} packages found: the patterns no longer match`);
        const unlisted = named.filter(([, pkg]) => !listed.has(pkg)).map(([file, pkg]) => `${file}: ${pkg}`);
        assert.deepEqual(unlisted, []);
    });
});

describe('missing_tools, with a PATH that has only some tools', () => {
    const cases = [
        { name: 'all there: nothing', items: ['cs-present-tool', '/'], out: '' },
        { name: 'a program not on the PATH', items: ['cs-present-tool', 'cs-absent-tool', '/no/such/file'],
          out: 'cs-absent-tool not found (apt-get install pkg-a pkg-b)\n' },
        { name: 'a file not there, named as a path', items: ['cs-present-tool', '/no/such/file'],
          out: '/no/such/file not found (apt-get install pkg-a pkg-b)\n' },
        // A tool of the machine that this PATH leaves out counts as missing: the check is
        // the PATH's, not the machine's.
        { name: 'a program the machine has elsewhere', items: ['bash'],
          out: 'bash not found (apt-get install pkg-a pkg-b)\n' },
    ];
    for (const { name, items, out } of cases) {
        test(name, () => {
            const run = bash(`missing_tools "pkg-a pkg-b" ${items.join(' ')}`, { PATH: bin });
            assert.equal(run.status, 0, run.stderr);
            assert.equal(run.stdout, out);
        });
    }
});

describe('a skipped step, and CS_REQUIRE_ALL=1', () => {
    const reason = 'clang++-16 not found (apt-get install clang-16)';
    const cases = [
        { name: 'skipped, with its reason', env: { CS_REQUIRE_ALL: undefined }, status: 0,
          lines: [/^WebAssembly build +skip +0 passed, 0 failed, 1 skipped$/, `  skipped: ${reason}`] },
        { name: 'skipped where CS_REQUIRE_ALL is not 1', env: { CS_REQUIRE_ALL: '0' }, status: 0,
          lines: [/ skip +0 passed, 0 failed, 1 skipped$/, `  skipped: ${reason}`] },
        { name: 'a failure under CS_REQUIRE_ALL=1', env: { CS_REQUIRE_ALL: '1' }, status: 1,
          lines: [/^WebAssembly build +FAIL +0 passed, 1 failed, 0 skipped$/,
              `  ${reason}; CS_REQUIRE_ALL=1 lets no step be skipped`] },
    ];
    for (const { name, env, status, lines } of cases) {
        test(`skipped_step: ${name}`, () => {
            const run = bash(`skipped_step "WebAssembly build" "${reason}"`, env);
            assert.equal(run.status, status, run.stderr);
            const out = run.stdout.trimEnd().split('\n').map((l) => l.trimEnd());
            assert.equal(out.length, lines.length, run.stdout);
            lines.forEach((line, i) => (typeof line === 'string' ? assert.equal(out[i], line) : assert.match(out[i], line)));
        });
    }

    test('the JavaScript skips: the reason, or none under CS_REQUIRE_ALL=1', () => {
        assert.equal(toolchain.skipUnlessRequired('why', {}), 'why');
        assert.equal(toolchain.skipUnlessRequired('why', { CS_REQUIRE_ALL: '0' }), 'why');
        assert.equal(toolchain.skipUnlessRequired('why', { CS_REQUIRE_ALL: '1' }), false);
        assert.equal(toolchain.skipUnlessRequired(false, {}), false);
    });

    test('the WebAssembly build: missing, skipped by npm test, or there', () => {
        const wasmDir = path.join(dir, 'wasm32');
        fs.mkdirSync(wasmDir);
        fs.writeFileSync(path.join(wasmDir, 'consensus-shuffle.wasm'), '');
        assert.match(toolchain.whyNoWasmBuild({}, wasmDir),
            /emnapi\.cjs not found: npm run build:wasm makes it \(apt-get install clang-16 lld-16 wasi-libc /);
        fs.writeFileSync(path.join(wasmDir, 'emnapi.cjs'), '');
        assert.equal(toolchain.whyNoWasmBuild({}, wasmDir), false);
        // A build left from before does not stand in for the one npm test skipped.
        assert.equal(toolchain.whyNoWasmBuild({ CS_NO_WASM_BUILD: 'clang++-16 not found' }, wasmDir),
            'the WebAssembly build was skipped: clang++-16 not found');
        assert.match(toolchain.whyNoWasmBuild({}, path.join(dir, 'none')), /consensus-shuffle\.wasm not found/);
    });
});

test('scripts/test.sh without cmake: stops at once, naming the package, before any step', () => {
    // A copy, in a tree of its own: were the check to let it go on, its steps would run there.
    const tree = path.join(dir, 'tree');
    for (const file of ['scripts/test.sh', 'scripts/lib/common.sh', 'scripts/debian-packages.txt']) {
        fs.mkdirSync(path.dirname(path.join(tree, file)), { recursive: true });
        fs.copyFileSync(path.join(root, file), path.join(tree, file));
    }
    const run = spawnSync(bashPath, [path.join(tree, 'scripts', 'test.sh')],
        { encoding: 'utf8', env: { ...process.env, PATH: bin } });
    assert.equal(run.status, 1);
    assert.equal(run.stdout, '');
    assert.equal(run.stderr, 'test.sh: cmake not found (apt-get install cmake)\n');
});
