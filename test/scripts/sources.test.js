'use strict';
// The one list of the addon's sources (cmake/sources.json) and of its defines, warnings and link
// options (cmake/flags.json): how cmake/sources.js picks a build's files and flags, that the
// source list covers src/ exactly, that CMake's reader of both agrees with the one that
// binding.gyp runs, and that no build writes a flag of the file itself.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const { sources, flags, shellWord } = require(path.join(root, 'cmake', 'sources.js'));
const list = require(path.join(root, 'cmake', 'sources.json'));
const flagFile = require(path.join(root, 'cmake', 'flags.json'));
const script = path.join(root, 'cmake', 'sources.js');

// Two targets, three groups, and a build that skips one group and names one no target has.
const small = {
    targets: {
        core: { portable: ['a.cpp', 'b.cpp'], x86_64: ['a_x86.cpp'], arm64: ['a_arm.cpp'] },
        glue: { portable: ['glue.cpp'] },
    },
    builds: {
        native: ['portable', 'x86_64', 'arm64'],
        wasm32: ['portable', 'wasm_simd128'],
        reversed: ['arm64', 'portable'],
    },
};

describe('cmake/sources.js', () => {
    const cases = [
        { build: 'native', files: ['a.cpp', 'b.cpp', 'a_x86.cpp', 'a_arm.cpp', 'glue.cpp'] },
        { build: 'native', targets: ['glue', 'core'], files: ['glue.cpp', 'a.cpp', 'b.cpp', 'a_x86.cpp', 'a_arm.cpp'] },
        { build: 'wasm32', files: ['a.cpp', 'b.cpp', 'glue.cpp'] },
        { build: 'reversed', targets: ['core'], files: ['a_arm.cpp', 'a.cpp', 'b.cpp'] },
    ];
    for (const { build, targets, files } of cases) {
        test(`${build} of ${targets ? targets.join(', ') : 'every target'}`, () => {
            assert.deepEqual(sources(build, targets, small), files);
        });
    }

    test('an unknown build or target is an error, not an empty list', () => {
        assert.throws(() => sources('windows', undefined, small), /no build "windows"/);
        assert.throws(() => sources('native', ['core', 'tests'], small), /no target "tests"/);
    });

    test('the command line prints the same list, one file a line, and fails on a bad build', () => {
        const ok = spawnSync(process.execPath, [script, 'native', 'cs_sha256'], { encoding: 'utf8' });
        assert.equal(ok.status, 0, ok.stderr);
        assert.deepEqual(ok.stdout.trimEnd().split('\n'), sources('native', ['cs_sha256']));
        const bad = spawnSync(process.execPath, [script, 'nonesuch'], { encoding: 'utf8' });
        assert.equal(bad.status, 1);
        assert.match(bad.stderr, /no build "nonesuch"/);
    });
});

describe('cmake/sources.js flags', () => {
    const small = {
        defines: ['ONE=1', 'VERSION="{version}"'],
        link: { linux: ['-Wl,--version-script={root}/a b.map', "-Wl,it's"] },
    };

    test('gives the list at a dotted key, with {root} and {version} filled in', () => {
        assert.deepEqual(flags('defines', small, '/pkg', '1.2.3'), ['ONE=1', 'VERSION="1.2.3"']);
        assert.deepEqual(flags('link.linux', small, '/pkg', '1.2.3'),
            ['-Wl,--version-script=/pkg/a b.map', "-Wl,it's"]);
    });

    test('a key that names no list is an error, not an empty list', () => {
        for (const key of ['link', 'link.mac', 'defines.0', 'constructor', '']) {
            assert.throws(() => flags(key, small, '/pkg', '1'), /has no list/, key);
        }
    });

    // gyp splits a `<!@(...)` command's output with Python's shlex.split, as sh would.
    test('the command line quotes each flag so that a shell-style split gives it back', (t) => {
        const python = process.env.PYTHON || 'python3';
        const split = (text) => {
            const result = spawnSync(python, ['-c',
                'import json, shlex, sys; print(json.dumps(shlex.split(sys.stdin.read())))'],
            { input: text, encoding: 'utf8' });
            return result.error ? undefined : JSON.parse(result.stdout);
        };
        if (split('') === undefined) {
            t.skip(`${python} not found (gyp needs it)`);
            return;
        }
        const tricky = ['plain', 'A="1.0"', 'with space', "it's", '$HOME', ''];
        assert.deepEqual(split(tricky.map(shellWord).join('\n')), tricky);
        for (const key of ['defines', 'warnings.gnu', 'link.linux_module', 'link.mac']) {
            const run = spawnSync(process.execPath, [script, 'flags', key], { encoding: 'utf8' });
            assert.equal(run.status, 0, run.stderr);
            assert.deepEqual(split(run.stdout), flags(key), key);
        }
        const bad = spawnSync(process.execPath, [script, 'flags', 'link.nonesuch'], { encoding: 'utf8' });
        assert.equal(bad.status, 1);
        assert.match(bad.stderr, /no list "link.nonesuch"/);
    });
});

describe('cmake/flags.json', () => {
    // Every flag of the file, as the file writes it ({root}/... paths by their file name).
    const written = [];
    const collect = (node) => {
        if (Array.isArray(node)) written.push(...node);
        else if (node && typeof node === 'object') Object.values(node).forEach(collect);
    };
    collect({ ...flagFile, about: undefined });

    test('is the only place a build writes its defines, warnings and link options', () => {
        // A flag with a path or the version in it is matched by what comes before that.
        const literal = (flag) => flag.replace(/\{(root|version)\}.*/, '');
        const writes = (words, flag) => (flag.includes('{')
            ? [...words].some((word) => word.startsWith(literal(flag)))
            : words.has(flag));
        for (const file of ['CMakeLists.txt', 'binding.gyp', 'scripts/build-wasm.sh',
            'cmake/toolchain-wasm32-wasi.cmake']) {
            const text = fs.readFileSync(path.join(root, file), 'utf8')
                .split('\n').filter((line) => !/^\s*#/.test(line)).join('\n');
            const words = new Set(text.split(/[\s"'()[\]]+/));
            const repeated = written.filter((flag) => flag.length > 2 && writes(words, flag));
            assert.deepEqual(repeated, [], `${file} writes these flags itself`);
        }
    });

    test('binding.gyp reads its defines, warnings and Linux and macOS link options from it', () => {
        const gyp = fs.readFileSync(path.join(root, 'binding.gyp'), 'utf8');
        for (const key of ['defines', 'warnings.gnu', 'msvc_conformance', 'link.linux_module',
            'link.linux', 'link.mac']) {
            assert.ok(gyp.includes(`<!@(node cmake/sources.js flags ${key})`), key);
            assert.ok(flags(key).length > 0, key);
        }
    });
});

describe('cmake/sources.json', () => {
    const listed = Object.values(list.targets).flatMap((byGroup) => Object.values(byGroup).flat());

    test('names every C++ source under src/ once, and nothing else', () => {
        const walk = (dir) => fs.readdirSync(path.join(root, dir), { withFileTypes: true })
            .flatMap((e) => (e.isDirectory() ? walk(`${dir}/${e.name}`) : [`${dir}/${e.name}`]));
        const onDisk = walk('src').filter((f) => f.endsWith('.cpp')).sort();
        const twice = listed.filter((f, i) => listed.indexOf(f) !== i);
        assert.deepEqual(twice, [], 'listed more than once');
        assert.deepEqual([...listed].sort(), onDisk);
    });

    test('the native build compiles every group but those another build alone names', () => {
        const native = new Set(list.builds.native);
        const elsewhere = new Set(Object.entries(list.builds)
            .filter(([name]) => name !== 'native').flatMap(([, groups]) => groups));
        for (const byGroup of Object.values(list.targets)) {
            for (const group of Object.keys(byGroup)) {
                assert.ok(native.has(group) || elsewhere.has(group), `group ${group} is built by no build`);
            }
        }
        assert.equal(new Set(sources('native')).size, sources('native').length);
    });
});

describe('CMakeLists.txt', () => {
    // CMake's own reading of the list, from a configure-only run and the file API's codemodel.
    test('builds each library and the addon from the native lists, in order', () => {
        const build = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-sources-'));
        try {
            const query = path.join(build, '.cmake', 'api', 'v1', 'query');
            fs.mkdirSync(query, { recursive: true });
            fs.writeFileSync(path.join(query, 'codemodel-v2'), '');
            const configure = spawnSync('cmake', ['-S', root, '-B', build, '-DCS_BUILD_ADDON=ON',
                `-DCMAKE_JS_INC=${path.join(root, 'node_modules', 'node-api-headers', 'include')}`],
            { encoding: 'utf8' });
            assert.equal(configure.status, 0, configure.stderr);
            const reply = path.join(build, '.cmake', 'api', 'v1', 'reply');
            const read = (file) => JSON.parse(fs.readFileSync(path.join(reply, file), 'utf8'));
            const index = read(fs.readdirSync(reply).find((f) => f.startsWith('index-')));
            const { targets } = read(index.reply['codemodel-v2'].jsonFile).configurations[0];
            const compiled = (name) => {
                const target = targets.find((t) => t.name === name);
                assert.ok(target, `CMake defines no target ${name}`);
                return read(target.jsonFile).sources.map((s) => s.path)
                    .filter((p) => p.endsWith('.cpp'));
            };
            for (const library of ['cs_cpu', 'cs_sha256', 'cs_compute']) {
                assert.deepEqual(compiled(library), sources('native', [library]), library);
            }
            assert.deepEqual(compiled('consensus_shuffle'), sources('native', ['addon']));

            // The addon's defines, warnings and Linux link options, from cmake/flags.json.
            const addon = read(targets.find((t) => t.name === 'consensus_shuffle').jsonFile);
            const [group] = addon.compileGroups;
            const defines = group.defines.map((d) => d.define)
                .filter((d) => d !== 'consensus_shuffle_EXPORTS');
            assert.deepEqual(defines.sort(), flags('defines').sort());
            const compileFlags = group.compileCommandFragments.flatMap((f) => f.fragment.split(/\s+/));
            for (const flag of flags('warnings.gnu')) assert.ok(compileFlags.includes(flag), flag);
            const linkFlags = addon.link.commandFragments.filter((f) => f.role === 'flags')
                .flatMap((f) => f.fragment.split(/\s+/)).filter((f) => f.startsWith('-Wl,'));
            assert.deepEqual(linkFlags, [...flags('link.linux_module'), ...flags('link.linux')]);
        } finally {
            fs.rmSync(build, { recursive: true, force: true });
        }
    });
});
