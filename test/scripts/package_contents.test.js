'use strict';
// The packaging test's checks of what the tarball carries, on small package folders made in a
// temporary folder: the relative links of its Markdown files (scripts/check-links.js) and its
// third-party notices against a component list (scripts/third-party-notices.js).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const { linkProblems } = require(path.join(root, 'scripts', 'check-links.js'));
const { bundleProblems, packageProblems } = require(path.join(root, 'scripts', 'third-party-notices.js'));

function tree(files) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-contents-'));
    for (const [rel, content] of Object.entries(files)) {
        fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
        fs.writeFileSync(path.join(dir, rel), content);
    }
    return dir;
}

describe('relative links of the shipped Markdown', () => {
    test('every kind of broken link is named, and nothing that resolves', () => {
        const dir = tree({
            'README.md': [
                '# Title', '', '## The `wasm` build, in short', '',
                '[ok](docs/api.md#a-heading) [ok](#the-wasm-build-in-short) [ok](docs/api.md)',
                '[ok](https://example.org/x.md) `[code](missing.md)` ![ok](docs/chart.svg)',
                '[dead](docs/development.md) [anchor](docs/api.md#nowhere) ![img](docs/missing.svg)',
                '<img src="docs/gone.png"> [out](../elsewhere.md)',
                '```md', '[in a block](block.md)', '```',
                '[ref]: docs/ref.md',
            ].join('\n'),
            'docs/api.md': '# A heading\n\n## A heading\n\n[up](../README.md#title) [again](#a-heading-1)\n',
            'docs/chart.svg': '<svg/>',
        });
        try {
            assert.deepEqual(linkProblems(dir).sort(), [
                'README.md: ../elsewhere.md: points outside the package',
                'README.md: docs/api.md#nowhere: docs/api.md has no heading #nowhere',
                'README.md: docs/development.md: docs/development.md is not in the package',
                'README.md: docs/gone.png: docs/gone.png is not in the package',
                'README.md: docs/missing.svg: docs/missing.svg is not in the package',
                'README.md: docs/ref.md: docs/ref.md is not in the package',
            ]);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});

describe('third-party notices', () => {
    const rule = '='.repeat(100);
    function fixture() {
        const texts = tree({ 'LICENSE-A': 'A licence\ntext of A', 'LICENSE-B': 'B licence' });
        const manifest = {
            own: ['prebuilds/wasm32/own.mjs'],
            components: [
                { name: 'a', license: 'MIT', files: ['prebuilds/wasm32/a.cjs', 'prebuilds/x/a.node'],
                  npm: ['@scope/a'], texts: [path.join(texts, 'LICENSE-A')] },
                { name: 'b', license: '0BSD', files: ['prebuilds/x/a.node'], npm: ['b'],
                  texts: [path.join(texts, 'LICENSE-B')] },
            ],
        };
        const section = (title, body) => `${rule}\n${title}\n${rule}\nIn: ...\n\n${body}\n`;
        return { texts, manifest, section };
    }

    test('a package carrying every notice and file passes', () => {
        const { texts, manifest, section } = fixture();
        const dir = tree({
            THIRD_PARTY_NOTICES: `intro\n\n${section('a (MIT)', 'A licence\ntext of A')}\n${section('b (0BSD)', 'B licence')}`,
            'prebuilds/wasm32/a.cjs': '', 'prebuilds/x/a.node': '', 'prebuilds/wasm32/own.mjs': '',
            'prebuilds/SHASUMS256.txt': '',
        });
        try {
            assert.deepEqual(packageProblems(dir, manifest), []);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
            fs.rmSync(texts, { recursive: true, force: true });
        }
    });

    test('a missing section, a text in the wrong section, a missing file and an uncovered binary are named', () => {
        const { texts, manifest, section } = fixture();
        // b's text stands in a's section, and b has no section of its own
        const dir = tree({
            THIRD_PARTY_NOTICES: section('a (MIT)', 'B licence'),
            'prebuilds/x/a.node': '', 'prebuilds/wasm32/new.wasm': '', 'prebuilds/wasm32/own.mjs': '',
        });
        try {
            assert.deepEqual(packageProblems(dir, manifest), [
                `THIRD_PARTY_NOTICES: the section of a lacks the text of ${path.join(texts, 'LICENSE-A')}`,
                'prebuilds/wasm32/a.cjs (a): not in the package',
                'THIRD_PARTY_NOTICES: no section for b (0BSD)',
                'prebuilds/wasm32/new.wasm: shipped, but scripts/third-party.json neither names it for a component nor as own code',
            ]);
            fs.rmSync(path.join(dir, 'THIRD_PARTY_NOTICES'));
            assert.deepEqual(packageProblems(dir, manifest), ['THIRD_PARTY_NOTICES: missing']);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
            fs.rmSync(texts, { recursive: true, force: true });
        }
    });

    test('a bundle may hold only the npm packages its components name', () => {
        const { texts, manifest } = fixture();
        fs.rmSync(texts, { recursive: true, force: true });
        const inputs = (...files) => ({ inputs: Object.fromEntries(files.map((f) => [f, {}])) });
        assert.deepEqual(bundleProblems('prebuilds/wasm32/a.cjs',
            inputs('src/entry.js', 'node_modules/@scope/a/dist/a.js', 'node_modules/@scope/a/node_modules/b/x.js'),
            manifest), ['prebuilds/wasm32/a.cjs bundles b, which no component of scripts/third-party.json names for it']);
        assert.deepEqual(bundleProblems('prebuilds/wasm32/a.cjs', inputs('node_modules/@scope/a/index.js'), manifest), []);
        assert.deepEqual(bundleProblems('prebuilds/wasm32/own.mjs', inputs('browser/index.mjs'), manifest), []);
        assert.deepEqual(bundleProblems('prebuilds/wasm32/own.mjs', inputs('node_modules/b/x.js'), manifest), [
            'prebuilds/wasm32/own.mjs bundles b, which no component of scripts/third-party.json names for it',
            'prebuilds/wasm32/own.mjs is listed as the package\'s own code, but bundles b',
        ]);
    });
});
