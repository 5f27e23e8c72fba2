'use strict';
// The runtime the suite runs under (Node.js, Bun or Deno), and the single tests that runtime
// cannot run. test/package/runtime-exclusions.txt lists them with their reasons; the test files
// take `describe` and `test` from testsFor(__filename), which mark the listed names as skipped
// (with the reason), and are node:test's own functions in a file without exclusions. Whole files are skipped by
// scripts/test-bun-deno.sh from the same list.
const fs = require('node:fs');
const path = require('node:path');
const nodeTest = require('node:test');

const root = path.resolve(__dirname, '..', '..', '..');
const exclusionsFile = path.join(root, 'test', 'package', 'runtime-exclusions.txt');

function currentRuntime() {
    if (process.versions.bun) {
        return 'bun';
    }
    if (process.versions.deno) {
        return 'deno';
    }
    return 'node';
}

const runtime = currentRuntime();
// The addon the package entry loads: 'wasm' when CONSENSUS_SHUFFLE_BACKEND forces the
// WebAssembly build, 'native' otherwise (the suite runs where a native binary loads).
const backend = process.env.CONSENSUS_SHUFFLE_BACKEND === 'wasm' ? 'wasm' : 'native';
// An exclusion names a runtime (node, bun, deno), a runtime on one operating system
// (node-win32): the latter is for host behaviour that the system lacks, whatever the runtime,
// or the WebAssembly backend (wasm), for tests about the native binary.
const exclusionKeys = new Set([runtime, `${runtime}-${process.platform}`]);
if (backend === 'wasm') {
    exclusionKeys.add('wasm');
}

// Lines "RUNTIME | FILE | TEST | REASON"; TEST `*` stands for the whole file.
function readExclusions() {
    return fs.readFileSync(exclusionsFile, 'utf8')
        .split('\n')
        .filter((line) => line.trim() !== '' && !line.startsWith('#'))
        .map((line) => {
            const [on, file, name, ...rest] = line.split('|').map((f) => f.trim());
            const reason = rest.join('|');
            if (!on || !file || !name || !reason) {
                throw new Error(`${exclusionsFile}: malformed line: ${line}`);
            }
            return { runtime: on, file, name, reason };
        });
}

// node:test's describe and test for the test file FILENAME, skipping the tests excluded for
// this runtime.
function testsFor(filename) {
    const file = path.relative(root, filename).split(path.sep).join('/');
    const excluded = readExclusions()
        .filter((e) => exclusionKeys.has(e.runtime) && e.file === file);
    const skipped = new Map(excluded.filter((e) => e.name !== '*')
        .map((e) => [e.name, `not run under ${e.runtime}: ${e.reason}`]));
    // A whole file excluded here (node --test runs every file it finds) skips each of its tests.
    const whole = excluded.find((e) => e.name === '*');
    if (skipped.size === 0 && !whole) {
        return { describe: nodeTest.describe, test: nodeTest.test };
    }
    const wrap = (define) => (name, ...rest) => {
        if (!skipped.has(name) && !whole) {
            return define(name, ...rest);
        }
        if (whole) {
            skipped.set(name, `not run under ${whole.runtime}: ${whole.reason}`);
        }
        const body = rest.pop();
        const options = rest.length ? rest[0] : {};
        return define(name, { ...options, skip: skipped.get(name) }, body);
    };
    return { describe: wrap(nodeTest.describe), test: wrap(nodeTest.test) };
}

// The command and arguments that start this runtime again with ARGS: process.execPath, behind
// the launcher that CS_RUNTIME_LAUNCHER names, if any (scripts/test-arm64.sh sets the qemu-user
// command line there, since an emulated binary cannot start another one directly).
function runtimeCommand(args) {
    const launcher = (process.env.CS_RUNTIME_LAUNCHER || '').split(/\s+/).filter(Boolean);
    if (launcher.length === 0) {
        return [process.execPath, args];
    }
    return [launcher[0], [...launcher.slice(1), process.execPath, ...args]];
}

// The same command for a child started through a shell (`exec` behind `ulimit`). Deno turns
// Node.js's command line into its own only when child_process starts process.execPath itself;
// behind a shell it gets a bare script path, which `deno` runs without any permission, so the
// child asks for the permissions a spawned Deno would have.
function shellCommand(args) {
    return runtimeCommand(runtime === 'deno' ? ['run', '--allow-all', ...args] : args);
}

module.exports = { runtime, backend, testsFor, runtimeCommand, shellCommand };
