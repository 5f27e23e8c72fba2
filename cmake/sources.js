#!/usr/bin/env node
// Reads cmake/sources.json, the one list of the addon's C++ sources, and cmake/flags.json, the
// one list of its defines, warnings and link options, for the builds that are not CMake
// (binding.gyp runs it through `<!@(...)`; CMakeLists.txt reads the JSON itself).
//
//   node cmake/sources.js BUILD [TARGET...]   the files of BUILD ("native", ...), one a line:
//                                             of the TARGETs named, or of every target in
//                                             the order of the file
//   node cmake/sources.js flags KEY[.KEY...]  the list of cmake/flags.json at that path
//                                             ("warnings.gnu", "link.linux"), one a line, each
//                                             quoted for a POSIX shell (gyp splits the output
//                                             as sh would)
//
// From JavaScript: require('./cmake/sources.js').sources(build, targets?) and .flags(key) give
// the same lists.
'use strict';

const path = require('node:path');

// The files that BUILD compiles for TARGETS (default: every target), in the file's order:
// target by target, and within a target group by group in the order the build names them.
// LIST is the parsed file (cmake/sources.json by default).
function sources(build, targets = undefined, list = require('./sources.json')) {
    const groups = list.builds[build];
    if (!groups) throw new Error(`cmake/sources.json has no build "${build}"`);
    return (targets || Object.keys(list.targets)).flatMap((target) => {
        const byGroup = list.targets[target];
        if (!byGroup) throw new Error(`cmake/sources.json has no target "${target}"`);
        return groups.flatMap((group) => byGroup[group] || []);
    });
}

// The list at KEY ("link.linux") of FILE (parsed cmake/flags.json by default), with {root} the
// package folder and {version} the package version, as cmake/flags.cmake reads it.
function flags(key, file = require('./flags.json'), root = path.resolve(__dirname, '..'),
    version = require('../package.json').version) {
    const list = key.split('.').reduce((node, part) => (node && Object.hasOwn(node, part) ? node[part] : undefined), file);
    if (!Array.isArray(list)) throw new Error(`cmake/flags.json has no list "${key}"`);
    return list.map((flag) => flag.replaceAll('{root}', root).replaceAll('{version}', version));
}

// FLAG as one word of a POSIX shell command line.
function shellWord(flag) {
    return /^[\w@%+=:,./-]+$/.test(flag) ? flag : `'${flag.replaceAll("'", "'\\''")}'`;
}

module.exports = { sources, flags, shellWord };

if (require.main === module) {
    const [first, ...rest] = process.argv.slice(2);
    try {
        if (!first) {
            throw new Error('usage: node cmake/sources.js BUILD [TARGET...] | flags KEY');
        }
        const lines = first === 'flags'
            ? flags(rest[0] || '').map(shellWord)
            : sources(first, rest.length ? rest : undefined);
        process.stdout.write(lines.length ? `${lines.join('\n')}\n` : '');
    } catch (err) {
        console.error(err.message);
        process.exitCode = 1;
    }
}
