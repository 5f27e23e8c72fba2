'use strict';
// The doc comments of index.d.ts, as an editor's hover shows them: every export, parameter and
// result is described, with the units, indexing and ranges a caller needs, and every error text
// they quote is one the addon throws. ts4.7/index.d.ts, the declarations of TypeScript 4.7 to
// 5.6, is index.d.ts as scripts/legacy-types.js writes it.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describe, test } = require('node:test');
const { root } = require('../support/linked_project');
const messages = require('../js/support/messages');
const { runUnderAddressLimit, skipWithoutAddressLimit } = require('../js/support/address_space');
const { legacyDeclarations, source, target } = require('../../scripts/legacy-types');

const ts = require(path.join(root, 'node_modules', 'typescript'));
const addon = require(root);

const text = fs.readFileSync(source, 'utf8');
const file = ts.createSourceFile('index.d.ts', text, ts.ScriptTarget.Latest, true);

const commentText = (comment) => (typeof comment === 'string' ? comment
    : (comment || []).map((part) => part.text).join(''));

// Every documented declaration: { name, node, doc (the comment without tags), tags }.
function declarations() {
    const out = [];
    const add = (name, node) => {
        const docs = ts.getJSDocCommentsAndTags(node).filter(ts.isJSDoc);
        out.push({
            name, node,
            doc: docs.map((d) => commentText(d.comment)).join(' ').replace(/\s+/g, ' '),
            tags: ts.getJSDocTags(node).map((t) => ({
                tag: t.tagName.text,
                name: t.name ? t.name.getText() : null,
                text: commentText(t.comment).replace(/\s+/g, ' '),
            })),
        });
    };
    for (const st of file.statements) {
        if (ts.isVariableStatement(st)) {
            const decl = st.declarationList.declarations[0];
            add(decl.name.text, decl);
            if (decl.type && ts.isTypeLiteralNode(decl.type)) {
                for (const member of decl.type.members) add(`${decl.name.text}.${member.name.text}`, member);
            }
        } else if (ts.isClassDeclaration(st)) {
            add(st.name.text, st);
            for (const member of st.members) {
                if (ts.isConstructorDeclaration(member)) {
                    if (!member.modifiers?.some((m) => m.kind === ts.SyntaxKind.PrivateKeyword)) {
                        add(`new ${st.name.text}`, member);
                    }
                } else if (member.name) {
                    add(`${st.name.text}.${member.name.text}`, member);
                }
            }
        } else if (ts.isFunctionDeclaration(st) || ts.isTypeAliasDeclaration(st)) {
            add(st.name.text, st);
        }
    }
    return out;
}

const all = declarations();
const withParameters = all.filter((d) => d.node.parameters);
const tagText = (d, tag, name) => d.tags.filter((t) => t.tag === tag && (name === undefined || t.name === name))
    .map((t) => t.text).join('\n');

// What a parameter's description must say, by parameter name.
const parameterRules = [
    [/^seed$/, [/32 bytes/]],
    [/^activeIndices$/, [/validator indices|list/]],
    [/^effectiveBalanceIncrements$/, [/increments/, /indexed by validator index/]],
    [/^maxEffectiveBalance$|^effectiveBalanceIncrement$/, [/Gwei/, /signed 64-bit/]],
    [/^rounds$/, [/round count/i, /rounds 0/i, /32-bit integer/]],
    [/^syncCommitteeSize$/, [/2\^26/, /unsigned 32-bit/]],
    [/^byteCount$/, [/1 or 2/]],
    [/^indexCount$|^index$/, [/unsigned 32-bit/]],
];

describe('doc comments of index.d.ts', () => {
    test('every export, member, parameter and result is described', () => {
        const exported = Object.keys(addon).sort();
        const documented = new Set(all.map((d) => d.name));
        assert.deepEqual(exported.filter((name) => !documented.has(name)), [], 'exports without a declaration');
        for (const d of all) {
            assert.ok(d.doc.trim().length >= 20 || d.tags.length > 0, `${d.name} has a doc comment`);
        }
        assert.ok(withParameters.length >= 10, `${withParameters.length} declarations with parameters`);
        for (const d of withParameters) {
            const params = d.node.parameters.map((p) => p.name.getText());
            const documentedParams = d.tags.filter((t) => t.tag === 'param').map((t) => t.name);
            assert.deepEqual(documentedParams, params, `${d.name}: a @param for every parameter, in order`);
            for (const p of params) {
                assert.ok(tagText(d, 'param', p).length >= 10, `${d.name}(${p}) is described`);
            }
            const returnsValue = d.node.type && d.node.type.kind !== ts.SyntaxKind.VoidKeyword;
            if (returnsValue) {
                assert.ok(tagText(d, 'returns').length >= 10, `${d.name} describes its result`);
            }
            assert.ok(tagText(d, 'throws').length >= 10, `${d.name} says what it throws`);
        }
    });

    for (const [name, rules] of parameterRules) {
        test(`parameters ${name}: ${rules.map(String).join(', ')}`, () => {
            let seen = 0;
            for (const d of withParameters) {
                for (const p of d.node.parameters.map((x) => x.name.getText()).filter((x) => name.test(x))) {
                    for (const rule of rules) assert.match(tagText(d, 'param', p), rule, `${d.name}(${p})`);
                    seen++;
                }
            }
            assert.ok(seen > 0, `no parameter matches ${name}`);
        });
    }

    test('committee results and the cap on their size', () => {
        for (const name of ['computeSyncCommitteeIndices', 'computeSyncCommitteeIndicesElectra']) {
            const d = all.find((x) => x.name === name);
            assert.match(tagText(d, 'returns'), /validator indices in selection order, repeats/, name);
        }
        const electra = all.find((x) => x.name === 'computeSyncCommitteeIndicesElectra');
        assert.match(tagText(electra, 'throws'), /Cannot reserve storage for <size>[\s\S]*above 2\^26/);
        assert.match(electra.doc, /rounds\s+0/, 'the rounds-0 (payload-timeliness committee) meaning');
    });
});

// The error texts the declarations quote, each with a call that throws it here; the two that no
// test input reaches (2^32 active indices, exhausted memory) are checked in the sources instead.
// A result that cannot be allocated is refused in a child process under an address-space limit
// (test/js/support/storage_refusal.js), where one can be set.
const seed = new Uint8Array(32);
const pair = Uint32Array.of(0, 1);
const increments = new Uint16Array(4).fill(32);
const thrown = [
    [messages.seedLength, () => addon.unshuffleList(pair, new Uint8Array(31), 90)],
    [messages.roundsRange, () => addon.shuffleList(pair, seed, 256)],
    [messages.elementKind('Uint32', 'Int32'), () => addon.unshuffleList(new Int32Array(2), seed, 90)],
    [messages.byteCountVariant(3),
        () => addon.computeProposerIndex(seed, pair, increments, 3, 32e9, 1e9, 90)],
    [messages.incrementZero,
        () => addon.computeProposerIndexElectra(seed, pair, increments, 2048e9, 0, 90)],
    [messages.maxIncrementsOverflow,
        () => addon.computeProposerIndexElectra(seed, pair, increments, -(2 ** 63), -1, 90)],
    [messages.activeIndicesEmpty,
        () => addon.computeProposerIndexElectra(seed, new Uint32Array(0), increments, 2048e9, 1e9, 90)],
    [messages.missingIncrement('<index>', '<length>'),
        () => addon.computeSyncCommitteeIndicesElectra(seed, Uint32Array.of(0, 1, 2), new Uint16Array(1), 4,
            2048e9, 1e9, 90)],
    [messages.selectedStorage('<size>'),
        () => addon.computeSyncCommitteeIndicesElectra(seed, pair, increments, 2 ** 26 + 1, 2048e9, 1e9, 90)],
    [messages.indexCountZero, () => new addon.ComputeShuffledIndex(seed, 0, 90)],
    [messages.unwrapComputeShuffledIndex,
        () => addon.ComputeShuffledIndex.prototype.get.call({}, 0)],
    [messages.plainConstructorCall,
        () => addon.ComputeShuffledIndex(seed, 10, 90)],
    [messages.shuffledStorage('<n>'), () => {
        const run = runUnderAddressLimit(path.join(root, 'test', 'js', 'support', 'storage_refusal.js'),
            [root, 'unshuffle'], 384);
        throw new Error(JSON.parse(run.stdout.trim().split('\n')[0]).message);
    }, { skip: skipWithoutAddressLimit }],
];
const inSources = [
    [messages.activeIndicesU32, 'src/common/messages.hpp'],
    [messages.selectionOutOfMemory, 'src/common/messages.hpp'],
];

// A quoted text as a pattern of the whole message: <name> stands for any text.
const messagePattern = (quoted) => new RegExp(`^${quoted.split(/<[a-z]+>/)
    .map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('.+')}$`);

describe('error texts quoted by the doc comments', () => {
    // The messages "..." inside @throws (the codes, one word each, are the Node-API status names).
    const quoted = [...new Set(all.flatMap((d) => d.tags.filter((t) => t.tag === 'throws'))
        .flatMap((t) => [...t.text.matchAll(/"([^"]*)"/g)].map((m) => m[1]).filter((q) => q.includes(' '))))];

    test('the comments quote the texts', () => {
        assert.ok(quoted.length >= 12, quoted.join('\n'));
    });

    for (const text of quoted) {
        const call = thrown.find(([t]) => t === text);
        test(text, call?.[2] ?? {}, () => {
            if (call) {
                assert.throws(call[1], (err) => {
                    assert.match(err.message, messagePattern(text));
                    return true;
                });
                return;
            }
            const source = inSources.find(([t]) => t === text);
            assert.ok(source, `no case throws "${text}": add one to this test`);
            assert.ok(fs.readFileSync(path.join(root, source[1]), 'utf8').includes(`"${text}"`),
                `${source[1]} has "${text}"`);
        });
    }
});

describe('declarations for TypeScript 4.7 to 5.6', () => {
    test('ts4.7/index.d.ts is index.d.ts as scripts/legacy-types.js writes it', () => {
        assert.equal(fs.readFileSync(target, 'utf8'), legacyDeclarations(text),
            'run node scripts/legacy-types.js');
    });

    test('the older declarations have no typed-array type arguments and the same exports', () => {
        const legacy = legacyDeclarations(text);
        assert.doesNotMatch(legacy, /Array</);
        assert.ok(text.includes('Uint32Array<ArrayBuffer>'));
        const exportsOf = (t) => [...t.matchAll(/^export declare (?:const|function|class) (\w+)/gm)]
            .map((m) => m[1]);
        assert.deepEqual(exportsOf(legacy), exportsOf(text));
        assert.equal(legacy.split('\n').length, text.split('\n').length + 2);
    });
});
