#!/usr/bin/env node
// Reads cmake/sources.json, the one list of the addon's C++ sources, for the builds that are not
// CMake (binding.gyp runs it through `<!@(...)`; CMakeLists.txt reads the JSON itself).
//
//   node cmake/sources.js BUILD [TARGET...]   the files of BUILD ("native", ...), one a line:
//                                             of the TARGETs named, or of every target in
//                                             the order of the file
//
// From JavaScript: require('./cmake/sources.js').sources(build, targets?) gives the same list.
'use strict';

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

module.exports = { sources };

if (require.main === module) {
    const [build, ...targets] = process.argv.slice(2);
    try {
        if (!build) throw new Error('usage: node cmake/sources.js BUILD [TARGET...]');
        process.stdout.write(`${sources(build, targets.length ? targets : undefined).join('\n')}\n`);
    } catch (err) {
        console.error(err.message);
        process.exitCode = 1;
    }
}
