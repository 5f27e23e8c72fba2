'use strict';
// The error texts' one source: the C++ headers are what scripts/messages.js writes from the data
// files, and the error tables of the README and docs/ quote texts from those files.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { header, sources } = require('../../scripts/messages');

const root = path.resolve(__dirname, '..', '..');

// Every text of a data file as a pattern of the whole message: an argument stands for any text.
function textPatterns() {
    const patterns = [];
    for (const source of sources) {
        const data = JSON.parse(fs.readFileSync(path.join(root, source.data), 'utf8'));
        for (const group of data.groups) {
            for (const [name, entry] of Object.entries(group.texts)) {
                const text = typeof entry === 'string' ? entry : entry.c_string;
                const escaped = text.split(/\{[a-z_0-9]+:[a-z0-9]+\}/)
                    .map((s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
                patterns.push({ name, pattern: new RegExp(`^${escaped.join('.+?')}$`) });
            }
        }
    }
    return patterns;
}

// The message column of every table of `doc` whose header is `| input | message |`: each row's
// backquoted text, with its line.
function tableMessages(doc) {
    const lines = fs.readFileSync(path.join(root, doc), 'utf8').split('\n');
    const rows = [];
    for (let i = 0; i < lines.length; i++) {
        if (!/^\| *input *\| *message *\|$/.test(lines[i])) continue;
        for (let j = i + 2; j < lines.length && lines[j].startsWith('|'); j++) {
            const cells = lines[j].split('|').slice(1, -1).map((c) => c.trim());
            rows.push({ line: j + 1, cell: cells[cells.length - 1] });
        }
    }
    return rows;
}

describe('error texts', () => {
    test('each header is what scripts/messages.js writes from its data file', () => {
        for (const source of sources) {
            const file = path.join(root, source.header);
            assert.equal(fs.readFileSync(file, 'utf8'), header(source),
                `${source.header}: edit ${source.data}, then run node scripts/messages.js`);
        }
    });

    const patterns = textPatterns();
    const documents = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md'))
        .sort().map((f) => `docs/${f}`)];
    const quoted = Object.fromEntries(documents.map((doc) => [doc, tableMessages(doc)]));

    test('docs/api.md has the table of the selections\' errors', () => {
        assert.ok(quoted['docs/api.md'].length >= 8, `${quoted['docs/api.md'].length} rows`);
    });

    for (const doc of documents.filter((d) => quoted[d].length > 0)) {
        test(`${doc}: every message in its error tables is one the module throws`, () => {
            for (const { line, cell } of quoted[doc]) {
                const text = /^`([^`]+)`$/.exec(cell);
                assert.ok(text, `${doc}:${line}: the message is one quoted text, not ${cell}`);
                assert.ok(patterns.some((p) => p.pattern.test(text[1])),
                    `${doc}:${line}: "${text[1]}" is no text of ${sources.map((s) => s.data).join(' or ')}`);
            }
        });
    }
});
