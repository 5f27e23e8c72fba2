#!/usr/bin/env node
// Checks the relative links of the Markdown files of a package folder (the unpacked tarball):
// every link and image of every shipped *.md that is neither absolute (a scheme such as https:)
// nor inside a code span or block must name a file inside the folder, and its #fragment, if
// any, a heading of the Markdown file it names (GitHub's anchors: lower case, punctuation
// dropped, spaces to hyphens, -1, -2 on repeats).
//
//   node scripts/check-links.js DIR
'use strict';

const fs = require('fs');
const path = require('path');

// The text without fenced code blocks and code spans, where brackets are code, not links.
function withoutCode(text) {
    return text.replace(/^(```|~~~)[^\n]*\n[\s\S]*?^\1[ \t]*$/gm, '')
        .replace(/(`+)[\s\S]*?\1/g, '');
}

// The targets of inline links and images, reference definitions and HTML src/href attributes.
function linkTargets(text) {
    const body = withoutCode(text);
    const targets = [];
    for (const re of [/\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g, /^\s*\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)/gm,
        /\b(?:src|href)="([^"]+)"/g]) {
        for (const m of body.matchAll(re)) targets.push(m[1]);
    }
    return targets;
}

// GitHub's anchors of the headings of a Markdown text.
function anchors(text) {
    const seen = new Map();
    const out = new Set();
    for (const m of withoutCodeBlocks(text).matchAll(/^#{1,6}[ \t]+(.+?)[ \t#]*$/gm)) {
        const base = m[1].replace(/`/g, '').replace(/\[([^\]]*)\]\([^)]*\)/g, '$1').toLowerCase()
            .replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
        const n = seen.get(base) ?? 0;
        seen.set(base, n + 1);
        out.add(n ? `${base}-${n}` : base);
    }
    return out;
}

function withoutCodeBlocks(text) {
    return text.replace(/^(```|~~~)[^\n]*\n[\s\S]*?^\1[ \t]*$/gm, '');
}

function markdownFiles(dir, prefix = '') {
    return fs.readdirSync(path.join(dir, prefix), { withFileTypes: true }).flatMap((e) => {
        const rel = path.posix.join(prefix, e.name);
        if (e.isDirectory()) return e.name === 'node_modules' ? [] : markdownFiles(dir, rel);
        return rel.endsWith('.md') ? [rel] : [];
    });
}

// Every broken relative link of the package folder DIR, as "FILE: TARGET: why".
function linkProblems(dir) {
    const problems = [];
    for (const file of markdownFiles(dir)) {
        const text = fs.readFileSync(path.join(dir, file), 'utf8');
        for (const target of linkTargets(text)) {
            if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue;
            const [rawPath, fragment] = target.split('#');
            const rel = decodeURIComponent(rawPath);
            const resolved = rel ? path.posix.normalize(path.posix.join(path.posix.dirname(file), rel)) : file;
            if (resolved.startsWith('../') || path.posix.isAbsolute(resolved)) {
                problems.push(`${file}: ${target}: points outside the package`);
                continue;
            }
            const full = path.join(dir, resolved);
            if (!fs.existsSync(full)) {
                problems.push(`${file}: ${target}: ${resolved} is not in the package`);
                continue;
            }
            if (fragment && resolved.endsWith('.md') && !anchors(fs.readFileSync(full, 'utf8')).has(fragment)) {
                problems.push(`${file}: ${target}: ${resolved} has no heading #${fragment}`);
            }
        }
    }
    return problems;
}

module.exports = { linkProblems, linkTargets, anchors };

if (require.main === module) {
    const dir = process.argv[2];
    if (!dir) {
        console.error('usage: check-links.js DIR');
        process.exitCode = 2;
    } else {
        const problems = linkProblems(dir);
        for (const p of problems) console.error(`error: ${p}`);
        const count = markdownFiles(dir).length;
        if (!problems.length) console.log(`    ${count} Markdown files, every relative link resolves`);
        process.exitCode = problems.length ? 1 : 0;
    }
}
