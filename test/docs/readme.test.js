'use strict';
// Every `js`, `mjs` and `ts` code block of the README and of docs/*.md, run against the built
// package as a user would run it: each in a file of its own in a project that reaches
// 'consensus-shuffle' by name.
// A block that imports is an ES module, one that requires is CommonJS; `ts` blocks are
// type-checked with tsc --strict under module `nodenext` and under `bundler` resolution (with
// Node.js's own types, as a Node.js project has them), then their JavaScript output is run.
//
// Result comments: a line `EXPRESSION; // → VALUE` or `const NAME = EXPRESSION; // → VALUE`
// states that the expression (or NAME, after the line) equals VALUE, itself a JavaScript
// expression in the block's scope, by assert.deepStrictEqual (a typed array equals a plain
// array of the same numbers); `console.log(EXPRESSION); // → VALUE` prints the expression and
// states the same of it, and that it prints as VALUE does (util.inspect), so that a typed array
// printed under a comment of a plain array fails. Each such line is checked, and the block fails unless every one of
// them ran.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { promisify } = require('node:util');
const { linkedProject, root } = require('../support/linked_project');
const { promisedPrebuilds } = require('../../scripts/prepack');

const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
// The documents whose examples run: the README and every page of docs/, by path from the root.
const documents = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md'))
    .sort().map((f) => `docs/${f}`)];
const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
const run = promisify(execFile);

// The fenced blocks of a markdown text: { lang, code, line } with line the first code line.
function codeBlocks(text) {
    const blocks = [];
    const lines = text.split('\n');
    for (let i = 0; i < lines.length; i++) {
        const open = /^```(\w*)\s*$/.exec(lines[i]);
        if (!open) continue;
        const start = i + 1;
        let end = start;
        while (end < lines.length && lines[end] !== '```') end++;
        blocks.push({ lang: open[1], code: lines.slice(start, end).join('\n'), line: start + 1 });
        i = end;
    }
    return blocks;
}

const resultComment = /^(\s*)(.*?)\s*\/\/ → (.+)$/;

// The block with each result comment turned into a check, on the same line, so that line
// numbers in errors stay those of the block; and how many checks there are.
function withChecks(code) {
    let count = 0;
    const lines = code.split('\n').map((line, i) => {
        const m = resultComment.exec(line);
        if (!m) return line;
        const [, indent, stmt, expected] = m;
        const where = JSON.stringify(`line ${i + 1}: ${line.trim()}`);
        count++;
        const decl = /^(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]+)?=.*;$/.exec(stmt);
        if (decl) return `${indent}${stmt} __expect(${decl[1]}, (${expected}), ${where});`;
        const log = /^console\.log\((.+)\);$/.exec(stmt);
        if (log) return `${indent}__printed(__log(${log[1]}), (${expected}), ${where});`;
        const expr = /^(.+);$/.exec(stmt);
        if (!expr) throw new Error(`a result comment needs a statement ending in ';' before it: ${line}`);
        return `${indent}__expect((${expr[1]}), (${expected}), ${where});`;
    });
    return { code: lines.join('\n'), count };
}

// The checks' support, put on the block's first line.
function prelude(esModule, count) {
    const assertion = esModule
        ? "import __assert from 'node:assert/strict';"
        : "const __assert = require('node:assert/strict');";
    const inspect = esModule ? "import { inspect as __inspect } from 'node:util';"
        : "const { inspect: __inspect } = require('node:util');";
    return `${assertion} ${inspect} let __checked = 0; function __expect(actual, expected, where) { ` +
        '__checked++; const plain = (v, other) => ArrayBuffer.isView(v) && Array.isArray(other) ' +
        '? Array.from(v) : v; __assert.deepStrictEqual(plain(actual, expected), ' +
        'plain(expected, actual), where); } ' +
        'function __printed(actual, expected, where) { __expect(actual, expected, where); ' +
        '__assert.equal(__inspect(actual), __inspect(expected), `${where}: printed`); } ' +
        'function __log(...args) { __assert.equal(args.length, 1, \'console.log with a result \' + ' +
        '\'comment takes one argument\'); console.log(args[0]); return args[0]; } ' +
        `process.on('exit', () => { if (__checked !== ${count}) { console.error(\`\${__checked} ` +
        `of ${count} result comments were checked\`); process.exitCode = 1; } });`;
}

// The TypeScript settings each `ts` block is checked under: moduleResolution and its module.
const tsSettings = [['nodenext', 'nodenext'], ['bundler', 'esnext']];

const isEsModule = (block) => block.lang === 'mjs' || /^\s*(import|export)\s/m.test(block.code);

// Each block with its document and a file name unique across documents.
const blocks = documents.flatMap((doc) => codeBlocks(fs.readFileSync(path.join(root, doc), 'utf8'))
    .filter((b) => ['js', 'mjs', 'ts'].includes(b.lang))
    .map((b) => ({ ...b, doc, name: `${doc.replace(/\W/g, '-')}-line-${b.line}` })));
let project;

async function runScript(file) {
    try {
        await run(process.execPath, [file], { cwd: project, encoding: 'utf8' });
    } catch (err) {
        if (typeof err.code !== 'number') throw err;
        assert.fail(`${path.basename(file)} exited with ${err.code}:\n${err.stdout}${err.stderr}`);
    }
}

// A block as a file: the prelude on line 1, the block's first line on line 2.
function writeBlock(block, extension) {
    const { code, count } = withChecks(block.code);
    const file = path.join(project, `${block.name}.${extension}`);
    fs.writeFileSync(file, `${prelude(extension !== 'cjs', count)}\n${code}\n`);
    return file;
}

describe('code blocks of the README and docs/', { concurrency: true }, () => {
    before(() => {
        project = linkedProject('cs-readme-');
    });
    after(() => fs.rmSync(project, { recursive: true, force: true }));

    test('the README and docs/ have blocks to run', () => {
        const inReadme = blocks.filter((b) => b.doc === 'README.md');
        assert.ok(inReadme.length >= 2, `${inReadme.length} blocks in the README`);
        assert.ok(inReadme.some((b) => b.code.split('\n').some((l) => /^\s*console\.log\(.*\/\/ → /.test(l))),
            'a printed result in the README');
        assert.ok(blocks.some((b) => b.doc !== 'README.md'), 'a block in docs/');
        assert.ok(blocks.filter((b) => b.lang !== 'ts').length >= 5, `${blocks.length} blocks`);
        assert.ok(blocks.some((b) => b.lang === 'ts'), 'a TypeScript block');
        assert.ok(blocks.some((b) => b.code.split('\n').some((l) => resultComment.test(l))), 'a result comment');
    });

    for (const block of blocks) {
        const kind = block.lang === 'ts' ? 'TypeScript' : isEsModule(block) ? 'ES module' : 'CommonJS';
        test(`${block.doc}:${block.line} (${kind}) runs and its result comments hold`, async () => {
            if (block.lang !== 'ts') {
                await runScript(writeBlock(block, isEsModule(block) ? 'mjs' : 'cjs'));
                return;
            }
            // Type-check the block as written, as a Node.js project and as a bundler's project
            // would, then run what tsc makes of it.
            const { name } = block;
            fs.writeFileSync(path.join(project, `${name}.mts`), `${block.code}\n`);
            for (const [setting, module] of tsSettings) {
                const config = path.join(project, `${name}.${setting}.tsconfig.json`);
                fs.writeFileSync(config, JSON.stringify({
                    compilerOptions: {
                        strict: true, module, moduleResolution: setting, target: 'es2022', lib: ['es2022'],
                        types: ['node'], typeRoots: [path.join(root, 'node_modules', '@types')],
                        outDir: `${name}.${setting}.out`,
                    },
                    files: [`${name}.mts`],
                }));
                try {
                    await run(process.execPath, [tsc, '-p', config], { cwd: project, encoding: 'utf8' });
                } catch (err) {
                    assert.fail(`tsc (${setting}) on ${block.doc}:${block.line}:\n${err.stdout}${err.stderr}`);
                }
            }
            const emitted = fs.readFileSync(path.join(project, `${name}.nodenext.out`, `${name}.mjs`), 'utf8');
            await runScript(writeBlock({ ...block, code: emitted }, 'mjs'));
        });
    }
});

describe('result comments', () => {
    const cases = [
        ['const x = f(); // → 3', 'const x = f(); __expect(x, (3), "line 1: const x = f(); // → 3");'],
        ['    a.b(1); // → [1, 2]', '    __expect((a.b(1)), ([1, 2]), "line 1: a.b(1); // → [1, 2]");'],
        ['const y: number = g(); // → h(y)', 'const y: number = g(); __expect(y, (h(y)), "line 1: const y: number = g(); // → h(y)");'],
        ['console.log(f(1)); // → 2', '__printed(__log(f(1)), (2), "line 1: console.log(f(1)); // → 2");'],
        ['f(); // plain comment', 'f(); // plain comment'],
    ];
    for (const [line, expected] of cases) {
        test(line, () => assert.equal(withChecks(line).code, expected));
    }

    test('a result comment must follow a statement', () => {
        assert.throws(() => withChecks('// → 3'), /needs a statement/);
        assert.throws(() => withChecks('f( // → 3'), /needs a statement/);
    });
});

describe('README platform table', () => {
    // The rows whose binary is prebuilt, as "<platform>-<arch>" with the platform's libc.
    function prebuiltRows() {
        // Every table line, the |---| separators included, so that a table's rows follow its header
        // and separator.
        const rows = readme.split('\n').filter((l) => /^\|.*\|$/.test(l))
            .map((l) => l.slice(1, -1).split('|').map((c) => c.trim()));
        const header = rows.findIndex((r) => r[0] === 'Platform' && r.includes('Binary'));
        assert.ok(header >= 0, 'the README has a table with Platform and Binary columns');
        const binary = rows[header].indexOf('Binary');
        const arch = rows[header].indexOf('Architecture');
        const out = new Set();
        for (const row of rows.slice(header + 2)) {
            if (row.length !== rows[header].length) break;
            if (!row[binary].startsWith('prebuilt')) continue;
            const os = /^Linux/.test(row[0]) ? 'linux' : /^Windows/.test(row[0]) ? 'win32'
                : /^macOS/.test(row[0]) ? 'darwin' : row[0];
            const libc = /glibc/.test(row[0]) ? '.glibc' : /musl/.test(row[0]) ? '.musl' : '';
            for (const a of row[arch].split(/,\s*/)) out.add(`${os}-${a}${libc}`);
        }
        return out;
    }

    test('the prebuilt rows are the binaries of scripts/prebuilds.txt', () => {
        // The table is about native binaries; the WebAssembly module serves every platform.
        const native = promisedPrebuilds(root).filter((p) => p.endsWith('.node'));
        const promised = new Set(native.map((p) => {
            const [dir, file] = p.split('/');
            const libc = /\.glibc\./.test(file) ? '.glibc' : /\.musl\./.test(file) ? '.musl' : '';
            return `${dir}${libc}`;
        }));
        assert.deepEqual([...prebuiltRows()].sort(), [...promised].sort());
    });
});
