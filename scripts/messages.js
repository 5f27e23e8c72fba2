'use strict';
// The module's error texts: src/common/messages.json (the computation's) and
// src/binding/messages.json (the binding's own) are the one place each text is written.
// This script writes the C++ header beside each file, and the JavaScript tests read the texts
// through texts() below.
//
//   node scripts/messages.js           rewrite both headers from their data files
//   node scripts/messages.js --check   exit 1 if a header is not what it would write
//
// A text with {name:type} in it is a function of those arguments, in their order: u64 and i64
// are numbers (uint64_t, int64_t), text a string (std::string_view). A text given as
// {"c_string": ...} is a null-terminated literal, which the host takes as a C string.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const sources = [
    { data: 'src/common/messages.json', header: 'src/common/messages.hpp', includes: [] },
    { data: 'src/binding/messages.json', header: 'src/binding/messages.hpp', includes: ['common/messages.hpp'] },
];
const cppTypes = { u64: 'uint64_t', i64: 'int64_t', text: 'std::string_view' };
const placeholder = /\{([a-z_0-9]+):([a-z0-9]+)\}/g;

function readData(source) {
    return JSON.parse(fs.readFileSync(path.join(root, source.data), 'utf8'));
}

// The text of an entry and whether it is a C string.
function entryText(entry) {
    return typeof entry === 'string' ? { text: entry, cString: false } : { text: entry.c_string, cString: true };
}

// A text split into literal pieces and arguments: [{ literal }, { arg, type }, ...].
function pieces(text, where) {
    const out = [];
    let at = 0;
    for (const match of text.matchAll(placeholder)) {
        if (!(match[2] in cppTypes)) {
            throw new Error(`${where}: argument ${match[1]} has type ${match[2]}, not one of ${Object.keys(cppTypes)}`);
        }
        if (match.index > at) out.push({ literal: text.slice(at, match.index) });
        out.push({ arg: match[1], type: match[2] });
        at = match.index + match[0].length;
    }
    if (at < text.length) out.push({ literal: text.slice(at) });
    return out;
}

const quoted = (s) => JSON.stringify(s);
const comment = (lines) => lines.map((l) => `// ${l}`.trimEnd()).join('\n');

// A declaration on one line, or its value on the next where the line would pass 100 columns.
function declaration(left, value) {
    const line = `${left} = ${value};`;
    return line.length <= 100 ? line : `${left} =\n    ${value};`;
}

function cppEntry(name, entry, where) {
    const { text, cString } = entryText(entry);
    const parts = pieces(text, where);
    if (!parts.some((p) => p.arg)) {
        return declaration(`inline constexpr ${cString ? 'const char*' : 'std::string_view'} ${name}`, quoted(text));
    }
    if (cString) throw new Error(`${where}: a C string takes no arguments`);
    const params = parts.filter((p) => p.arg).map((p) => `${cppTypes[p.type]} ${p.arg}`).join(', ');
    const values = parts.map((p) => (p.literal !== undefined ? quoted(p.literal)
        : p.type === 'text' ? p.arg : `std::to_string(${p.arg})`));
    // The parts packed onto lines of 100 columns at most, aligned after the brace.
    const start = '    return detail::joined({';
    const lines = [start];
    values.forEach((value, i) => {
        const piece = value + (i + 1 < values.length ? ',' : '});');
        const last = lines.length - 1;
        if (lines[last].length + 1 + piece.length > 100 && lines[last].trim() !== start.trim()) {
            lines.push(' '.repeat(start.length) + piece);
        } else {
            lines[last] += (lines[last] === start ? '' : ' ') + piece;
        }
    });
    return `inline std::string ${name}(${params})\n{\n${lines.join('\n')}\n}`;
}

// What the functions of the common header build their texts with; the binding's header reads it
// from there.
const joinedHelper = `namespace detail {

inline std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts) {
        out += part;
    }
    return out;
}

}  // namespace detail`;

function header(source) {
    const data = readData(source);
    const std = source.includes.length === 0 ? ['<cstdint>', '<initializer_list>', '<string>', '<string_view>']
        : ['<cstdint>', '<string>', '<string_view>'];
    const includes = std.map((i) => `#include ${i}`);
    const own = source.includes.map((i) => `#include "${i}"`);
    // A function stands apart from its neighbours by a blank line; constants go together.
    const isFunction = (text) => text.startsWith('inline std::string');
    const groups = data.groups.map((group) => {
        const entries = Object.entries(group.texts)
            .map(([name, entry]) => cppEntry(name, entry, `${source.data}: ${name}`));
        return entries.reduce((text, e, i) => {
            const apart = i > 0 && (isFunction(e) || isFunction(entries[i - 1]));
            return `${text}${apart ? '\n\n' : '\n'}${e}`;
        }, comment(group.comment));
    });
    return [
        `// Generated from ${path.basename(source.data)} by scripts/messages.js: edit that file, then run the script.`,
        '//',
        comment(data.header),
        '#pragma once',
        '',
        '// clang-format off',
        '',
        [...includes, ...(own.length > 0 ? ['', ...own] : [])].join('\n'),
        '',
        'namespace cs::messages {',
        '',
        ...(source.includes.length === 0 ? [joinedHelper, ''] : []),
        groups.join('\n\n'),
        '',
        '}  // namespace cs::messages',
        '',
        '// clang-format on',
        '',
    ].join('\n');
}

// Every text by its C++ name: a string, or a function of the text's arguments.
function texts() {
    const out = {};
    for (const source of sources) {
        for (const group of readData(source).groups) {
            for (const [name, entry] of Object.entries(group.texts)) {
                const parts = pieces(entryText(entry).text, `${source.data}: ${name}`);
                out[name] = parts.some((p) => p.arg)
                    ? (...args) => {
                        let next = 0;
                        return parts.map((p) => (p.literal !== undefined ? p.literal : String(args[next++]))).join('');
                    }
                    : entryText(entry).text;
            }
        }
    }
    return out;
}

if (require.main === module) {
    let stale = 0;
    for (const source of sources) {
        const file = path.join(root, source.header);
        const wanted = header(source);
        if (process.argv[2] === '--check') {
            if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== wanted) {
                console.error(`${source.header} is not what ${source.data} makes: run node scripts/messages.js`);
                stale += 1;
            }
        } else {
            fs.writeFileSync(file, wanted);
        }
    }
    process.exitCode = stale === 0 ? 0 : 1;
}

module.exports = { header, sources, texts };
