#!/usr/bin/env node
// The notices of what the package ships of others (scripts/third-party.json):
//
//   node scripts/third-party-notices.js                   writes THIRD_PARTY_NOTICES
//   node scripts/third-party-notices.js --check           exits 1 when it is not what it would write
//   node scripts/third-party-notices.js --check-package DIR
//                                                         checks an unpacked package against the list
//   node scripts/third-party-notices.js --bundle FILE META
//                                                         checks esbuild's metafile META of the
//                                                         bundle FILE (a path inside the package)
//
// The texts come from the npm packages in node_modules/ and from the Debian packages'
// /usr/share/doc/*/copyright files, so writing or checking the notices needs the machine that
// builds the prebuilt binaries (npm ci, and the Debian packages of scripts/prebuild.sh).
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
const manifestFile = path.join(__dirname, 'third-party.json');
const noticesName = 'THIRD_PARTY_NOTICES';
const rule = '='.repeat(100);

function readManifest() {
    return JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
}

// "name version" of every package a component names, read off node_modules/ and dpkg.
function versions(component) {
    const out = [];
    for (const name of component.npm || []) {
        const manifest = JSON.parse(fs.readFileSync(path.join(root, 'node_modules', name, 'package.json'), 'utf8'));
        out.push(`${name} ${manifest.version} (npm)`);
    }
    for (const name of component.debian || []) {
        const version = childProcess.execFileSync('dpkg-query', ['-W', '-f', '${Version}', name],
                                                  { encoding: 'utf8' });
        out.push(`${name} ${version} (Debian)`);
    }
    return out;
}

// The heading of a component's section; the package check finds sections by it.
function heading(component) {
    return `${component.name} (${component.license})`;
}

function readText(file) {
    const full = path.isAbsolute(file) ? file : path.join(root, file);
    if (!fs.existsSync(full)) {
        throw new Error(`${file}: not found (the notices are written where the prebuilt binaries are built)`);
    }
    return fs.readFileSync(full, 'utf8').replace(/\s+$/, '');
}

function section(component) {
    const lines = [
        rule,
        heading(component),
        rule,
        `What: ${component.what}`,
        `In: ${component.files.join(', ')}`,
        `From: ${versions(component).join(', ')}`,
        ...(component.copyright ? [component.copyright] : []),
    ];
    for (const file of component.texts) {
        lines.push('', `----- ${file}`, '', readText(file));
    }
    return lines.join('\n');
}

function notices(manifest = readManifest()) {
    return [
        'consensus-shuffle ships code of the following components inside its own files: JavaScript',
        'bundled into prebuilds/wasm32/, and libraries linked statically into the prebuilt binaries and',
        'the WebAssembly module. Each section names the files, where the code came from, and the',
        'licence texts as its packages carry them. consensus-shuffle itself is under the Apache',
        'License 2.0 (LICENSE).',
        '',
        ...manifest.components.map(section).flatMap((s) => [s, '']),
    ].join('\n');
}

// The legal comment that esbuild puts at the top of a bundle: who wrote what it bundles.
function banner(file, manifest = readManifest()) {
    const parts = manifest.components.filter((c) => c.files.includes(file))
        .map((c) => `${c.name}${c.copyright ? `: ${c.copyright}` : ''} (${c.license})`);
    return parts.length
        ? `/*! This file bundles ${parts.join('; ')}. The licence texts are in ${noticesName}. */`
        : '';
}

// The npm package of a path inside node_modules/: the innermost, for a nested copy.
function packageOf(input) {
    const all = [...input.matchAll(/(?<=^|\/)node_modules\/((?:@[^/]+\/)?[^/]+)(?=\/)/g)];
    return all.length ? all[all.length - 1][1] : null;
}

// Every problem with the bundle FILE built from the inputs of an esbuild metafile.
function bundleProblems(file, metafile, manifest = readManifest()) {
    const bundled = [...new Set(Object.keys(metafile.inputs).map(packageOf).filter(Boolean))].sort();
    const named = new Set(manifest.components.filter((c) => c.files.includes(file)).flatMap((c) => c.npm || []));
    const problems = bundled.filter((p) => !named.has(p))
        .map((p) => `${file} bundles ${p}, which no component of scripts/third-party.json names for it`);
    if (manifest.own.includes(file) && bundled.length) {
        problems.push(`${file} is listed as the package's own code, but bundles ${bundled.join(', ')}`);
    }
    return problems;
}

// Every problem with an unpacked package against the manifest: its notices, the files each
// component names, and shipped binaries or bundles that no component and no `own` entry covers.
function packageProblems(dir, manifest = readManifest()) {
    const problems = [];
    const noticesFile = path.join(dir, noticesName);
    if (!fs.existsSync(noticesFile)) return [`${noticesName}: missing`];
    const shipped = fs.readFileSync(noticesFile, 'utf8');
    for (const component of manifest.components) {
        const title = `${rule}\n${heading(component)}\n${rule}\n`;
        const at = shipped.indexOf(title);
        if (at < 0) {
            problems.push(`${noticesName}: no section for ${heading(component)}`);
            continue;
        }
        const next = shipped.indexOf(`\n${rule}\n`, at + title.length);
        const body = shipped.slice(at, next < 0 ? shipped.length : next);
        for (const text of component.texts) {
            if (!body.includes(readText(text))) {
                problems.push(`${noticesName}: the section of ${component.name} lacks the text of ${text}`);
            }
        }
        for (const file of component.files) {
            if (!fs.existsSync(path.join(dir, file))) {
                problems.push(`${file} (${component.name}): not in the package`);
            }
        }
    }
    const covered = new Set([...manifest.own, ...manifest.components.flatMap((c) => c.files)]);
    const prebuilds = path.join(dir, 'prebuilds');
    const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) =>
        e.isDirectory() ? walk(path.join(d, e.name)) : [path.join(d, e.name)]);
    for (const file of fs.existsSync(prebuilds) ? walk(prebuilds) : []) {
        const rel = path.relative(dir, file).split(path.sep).join('/');
        if (/\.(node|wasm|js|cjs|mjs)$/.test(rel) && !covered.has(rel)) {
            problems.push(`${rel}: shipped, but scripts/third-party.json neither names it for a component nor as own code`);
        }
    }
    return problems;
}

module.exports = { notices, banner, bundleProblems, packageProblems, readManifest };

function fail(problems) {
    for (const p of problems) console.error(`error: ${p}`);
    process.exitCode = problems.length ? 1 : 0;
}

if (require.main === module) {
    const [mode, ...args] = process.argv.slice(2);
    const target = path.join(root, noticesName);
    if (mode === undefined) {
        fs.writeFileSync(target, notices());
        console.log(`wrote ${noticesName} (${fs.statSync(target).size} bytes)`);
    } else if (mode === '--check') {
        const current = fs.existsSync(target) ? fs.readFileSync(target, 'utf8') : '';
        fail(current === notices() ? []
            : [`${noticesName} is out of date: run node scripts/third-party-notices.js and commit it`]);
    } else if (mode === '--check-package') {
        fail(packageProblems(args[0]));
    } else if (mode === '--bundle') {
        fail(bundleProblems(args[0], JSON.parse(fs.readFileSync(args[1], 'utf8'))));
    } else if (mode === '--banner') {
        process.stdout.write(banner(args[0]));
    } else {
        console.error('usage: third-party-notices.js [--check | --check-package DIR | --bundle FILE META | --banner FILE]');
        process.exitCode = 2;
    }
}
