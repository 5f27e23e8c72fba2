#!/usr/bin/env node
'use strict';
// Keeps the two builds of the addon from drifting apart: binding.gyp (node-gyp, the install-time
// build) must compile with the same defines, language standard, visibility and warnings, and on
// Linux link with the same options, as the `consensus_shuffle` target of CMakeLists.txt (the
// development build). Both take their sources from cmake/sources.json, so those are not
// compared.
//
// The CMake side is read from CMake itself: a configure-only run with the file API's codemodel
// query gives the addon target and the static libraries it links, whatever variables and
// functions CMakeLists.txt uses to build those lists. binding.gyp is parsed with Python's literal
// reader (gyp files are Python literals) and its conditions are evaluated for each operating
// system. Exits 1 and lists every difference when the two disagree.
//
// Usage: node scripts/check-build-sync.js           (needs cmake, a C++ compiler and python3)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const targetName = 'consensus_shuffle';

function run(command, args, options = {}) {
    const result = spawnSync(command, args, { encoding: 'utf8', ...options });
    if (result.error) throw new Error(`cannot run ${command}: ${result.error.message}`);
    if (result.status !== 0) {
        throw new Error(`${command} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
    }
    return result.stdout;
}

// ---------------------------------------------------------------------------------------------
// CMake: the addon target and its static dependencies, from the file API.

function readCmake() {
    const build = fs.mkdtempSync(path.join(os.tmpdir(), 'cs-build-sync-'));
    try {
        const query = path.join(build, '.cmake', 'api', 'v1', 'query');
        fs.mkdirSync(query, { recursive: true });
        fs.writeFileSync(path.join(query, 'codemodel-v2'), '');
        // CMAKE_JS_INC stands in for cmake-js, which sets it; only configuration happens here.
        run('cmake', ['-S', root, '-B', build, '-DCS_BUILD_ADDON=ON',
            `-DCMAKE_JS_INC=${path.join(root, 'node_modules', 'node-api-headers', 'include')}`]);
        const reply = path.join(build, '.cmake', 'api', 'v1', 'reply');
        const readReply = (file) => JSON.parse(fs.readFileSync(path.join(reply, file), 'utf8'));
        const index = readReply(fs.readdirSync(reply).find((f) => f.startsWith('index-')));
        const codemodel = readReply(index.reply['codemodel-v2'].jsonFile);
        const config = codemodel.configurations[0];
        const targets = new Map(config.targets.map((t) => [t.id, t]));
        const byName = config.targets.find((t) => t.name === targetName);
        if (!byName) throw new Error(`CMakeLists.txt defines no target ${targetName}`);

        const defines = new Set();
        const compileFlags = new Set();
        const standards = new Set();
        const seen = new Set();
        let linkFlags = [];
        const visit = (id, isAddon) => {
            if (seen.has(id)) return;
            seen.add(id);
            const target = readReply(targets.get(id).jsonFile);
            if (!isAddon && target.type !== 'STATIC_LIBRARY' && target.type !== 'OBJECT_LIBRARY') {
                return;
            }
            for (const group of target.compileGroups || []) {
                for (const { define } of group.defines || []) {
                    if (define !== `${target.name}_EXPORTS`) defines.add(define);
                }
                for (const { fragment } of group.compileCommandFragments || []) {
                    for (const flag of fragment.split(/\s+/).filter(Boolean)) {
                        if (flag.startsWith('-D')) defines.add(flag.slice(2));
                        else compileFlags.add(flag);
                    }
                }
                if (group.languageStandard) standards.add(group.languageStandard.standard);
            }
            if (isAddon) {
                linkFlags = target.link.commandFragments
                    .filter((f) => f.role === 'flags')
                    .flatMap((f) => f.fragment.split(/\s+/))
                    .filter((flag) => flag.startsWith('-Wl,'));
            }
            for (const dependency of target.dependencies || []) visit(dependency.id, false);
        };
        visit(byName.id, true);
        return { defines, compileFlags, standards, linkFlags };
    } finally {
        fs.rmSync(build, { recursive: true, force: true });
    }
}

// ---------------------------------------------------------------------------------------------
// binding.gyp, flattened the way gyp merges it for one operating system.

function readGypFile() {
    const program = 'import ast, json, sys; print(json.dumps(ast.literal_eval(open(sys.argv[1]).read())))';
    const python = process.env.PYTHON || 'python3';
    return JSON.parse(run(python, ['-c', program, path.join(root, 'binding.gyp')]));
}

// gyp conditions are Python expressions; binding.gyp uses only comparisons of OS joined by
// `and`, `or` and `not`.
function conditionHolds(expression, osName) {
    if (!/^[\sA-Za-z_=!'"()]+$/.test(expression)) {
        throw new Error(`binding.gyp: condition too complex for this check: ${expression}`);
    }
    const js = expression
        .replace(/\band\b/g, '&&')
        .replace(/\bor\b/g, '||')
        .replace(/\bnot\b/g, '!')
        .replace(/([!=])=/g, '$1==');
    return Function('OS', `return (${js});`)(osName);
}

// Appends list values and merges dictionaries, as gyp does; "key!" lists are kept apart and
// applied at the end.
function mergeInto(into, from) {
    for (const [key, value] of Object.entries(from)) {
        if (key === 'conditions') continue;
        if (Array.isArray(value)) into[key] = [...(into[key] || []), ...value];
        else if (value && typeof value === 'object') into[key] = mergeInto(into[key] || {}, value);
        else into[key] = value;
    }
    return into;
}

function flatten(dict, osName) {
    const out = mergeInto({}, dict);
    for (const [condition, then, otherwise] of dict.conditions || []) {
        const branch = conditionHolds(condition, osName) ? then : otherwise;
        if (branch) mergeInto(out, flatten(branch, osName));
    }
    for (const [key, value] of Object.entries(out)) {
        if (value && typeof value === 'object' && !Array.isArray(value)) {
            out[key] = flatten(value, osName);
        }
    }
    return out;
}

function applyExclusions(dict) {
    for (const key of Object.keys(dict)) {
        if (key.endsWith('!')) {
            const base = key.slice(0, -1);
            const removed = new Set(dict[key]);
            if (dict[base]) dict[base] = dict[base].filter((v) => !removed.has(v));
            delete dict[key];
        } else if (dict[key] && typeof dict[key] === 'object' && !Array.isArray(dict[key])) {
            applyExclusions(dict[key]);
        }
    }
    return dict;
}

// The value of a string variable, with a `<!(command)` run in the package folder as gyp runs it.
function gypString(variables, name) {
    const value = variables[name];
    if (typeof value !== 'string') throw new Error(`binding.gyp: no string variable ${name}`);
    const command = /^<!\((.*)\)$/.exec(value);
    if (!command) return value;
    return run(process.platform === 'win32' ? 'cmd' : 'sh',
        process.platform === 'win32' ? ['/c', command[1]] : ['-c', command[1]], { cwd: root }).trim();
}

function readGyp(osName) {
    const gyp = readGypFile();
    const variables = gyp.variables || {};
    const substitute = (text) => text.replace(/<\((\w+)\)/g, (_, name) => gypString(variables, name));
    const target = (gyp.targets || []).find((t) => t.target_name === targetName);
    if (!target) throw new Error(`binding.gyp has no target ${targetName}`);
    const flat = flatten(target, osName);
    const release = flat.configurations?.Release || {};
    const merged = applyExclusions(mergeInto(mergeInto({}, flat), release));
    return {
        ...merged,
        sources: merged.sources || [],
        defines: (merged.defines || []).map(substitute),
    };
}

// ---------------------------------------------------------------------------------------------

const problems = [];

function compareSets(what, cmakeSet, gypSet) {
    const onlyCmake = [...cmakeSet].filter((x) => !gypSet.has(x)).sort();
    const onlyGyp = [...gypSet].filter((x) => !cmakeSet.has(x)).sort();
    for (const x of onlyCmake) problems.push(`${what}: ${x} is in CMakeLists.txt, not in binding.gyp`);
    for (const x of onlyGyp) problems.push(`${what}: ${x} is in binding.gyp, not in CMakeLists.txt`);
}

// Repository-relative form of a path that a flag names, so that both builds' spellings compare.
function relativeFlag(flag, base) {
    return flag.replace('<(module_root_dir)/', '')
        .replace(/=(\/.*)$/, (_, file) => `=${path.relative(base, file)}`);
}

function main() {
    const cmake = readCmake();
    const gyp = {
        linux: readGyp('linux'),
        mac: readGyp('mac'),
        win: readGyp('win'),
    };

    for (const [osName, build] of Object.entries(gyp)) {
        for (const file of build.sources.filter((s) => /\.(c|cc|cpp|cxx)$/.test(s))) {
            problems.push(`sources (${osName}): binding.gyp names ${file} itself; ` +
                'the sources belong in cmake/sources.json');
        }
        compareSets(`defines (${osName})`, cmake.defines, new Set(build.defines || []));
    }

    // Linux: the compile flags that CMakeLists.txt sets (standard, visibility, warnings; -fPIC
    // and -O3 come from gyp itself) and the linker options.
    const linux = gyp.linux;
    const cmakeFlags = new Set([...cmake.compileFlags].filter((f) => /^-(std=|fvisibility|W)/.test(f)));
    compareSets('compile flags (linux)', cmakeFlags, new Set(linux.cflags_cc || []));
    if (![...cmake.standards].every((s) => s === '20') || cmake.standards.size !== 1) {
        problems.push(`language standard: CMakeLists.txt builds C++${[...cmake.standards].join('/')}, binding.gyp C++20`);
    }
    compareSets('link flags (linux)',
        new Set(cmake.linkFlags.map((f) => relativeFlag(f, root))),
        new Set((linux.ldflags || []).map((f) => relativeFlag(f, root))));

    // macOS and Windows: the standard and the module's export list.
    const xcode = gyp.mac.xcode_settings || {};
    if (xcode.CLANG_CXX_LANGUAGE_STANDARD !== 'c++20') {
        problems.push(`macOS: CLANG_CXX_LANGUAGE_STANDARD is ${xcode.CLANG_CXX_LANGUAGE_STANDARD}, not c++20`);
    }
    if (!(xcode.OTHER_LDFLAGS || []).some((f) => f.endsWith('cmake/platform/consensus_shuffle.exp'))) {
        problems.push('macOS: the exported symbol list cmake/platform/consensus_shuffle.exp is not linked');
    }
    const msvc = (gyp.win.msvs_settings || {}).VCCLCompilerTool || {};
    if (!(msvc.AdditionalOptions || []).includes('/std:c++20')) {
        problems.push('Windows: /std:c++20 is not among the compiler options');
    }
    if (!gyp.win.sources.includes('cmake/platform/consensus_shuffle.def')) {
        problems.push('Windows: cmake/platform/consensus_shuffle.def is not among the sources');
    }

    if (problems.length) {
        console.error('binding.gyp and CMakeLists.txt disagree:');
        for (const p of problems) console.error(`  ${p}`);
        process.exitCode = 1;
        return;
    }
    console.log(`build sync: binding.gyp and CMakeLists.txt agree (defines ${[...cmake.defines].sort().join(' ')}, ${cmake.linkFlags.length} link flags)`);
}

try {
    main();
} catch (err) {
    console.error(`check-build-sync: ${err.message}`);
    process.exitCode = 1;
}
