#!/usr/bin/env node
'use strict';
// The package's install step. Where a prebuilt binary of prebuilds/ loads, it does nothing.
// Otherwise (or with npm_config_build_from_source=true, which `npm install --build-from-source`
// sets) it compiles the addon with node-gyp, found as node-gyp-build finds it: a node-gyp package
// that resolves from here, else the `node-gyp` on the PATH, which npm, pnpm and Bun put there for
// install scripts.
//
// A failed build does not fail the install: the package then loads its WebAssembly build
// (index.js), and this step prints one warning that says what failed, that the WebAssembly build
// will be used and how to get the native binary later. The build's whole output is kept in
// build/install.log (CONSENSUS_SHUFFLE_INSTALL_VERBOSE=1 prints it as it runs, too).
// CONSENSUS_SHUFFLE_BACKEND=native during the install makes a failed build fail the install, for
// machines that must have the native binary.
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const pkgDir = path.join(__dirname, '..');
const backendVariable = 'CONSENSUS_SHUFFLE_BACKEND';

// Whether a native binary that node-gyp-build picks loads, tried in a child process so that a
// binary which crashes on load cannot take the install down with it.
function prebuildLoads() {
    const dir = JSON.stringify(pkgDir);
    const probe = `require(require.resolve('node-gyp-build', { paths: [${dir}] }))(${dir})`;
    const result = childProcess.spawnSync(process.execPath, ['-e', probe],
                                          { stdio: 'ignore', windowsHide: true });
    return result.status === 0;
}

// The node-gyp command: [file, args, spawn options].
function nodeGypCommand() {
    try {
        const manifestPath = require.resolve('node-gyp/package.json', { paths: [pkgDir] });
        const manifest = require(manifestPath);
        const bin = typeof manifest.bin === 'string' ? manifest.bin : manifest.bin['node-gyp'];
        return [process.execPath, [path.join(path.dirname(manifestPath), bin), 'rebuild'], {}];
    } catch {
        // No node-gyp package here: the package manager's, through the PATH.
        const win32 = process.platform === 'win32';
        return [win32 ? 'node-gyp.cmd' : 'node-gyp', ['rebuild'], { shell: true }];
    }
}

// What a machine needs for the source build, by platform.
function toolchainHint(platform = process.platform) {
    switch (platform) {
        case 'linux':
            return 'Python 3, make and a C++20 compiler (Debian, Ubuntu: apt-get install python3 make ' +
            'g++; Alpine: apk add python3 make g++)';
        case 'darwin':
            return 'Python 3 and the Xcode command-line tools (xcode-select --install)';
        case 'win32':
            return 'Python 3 and Visual Studio Build Tools with the "Desktop development with C++" workload';
        default:
            return 'Python 3, make and a C++20 compiler';
    }
}

const maxReason = 120;
function clip(line) {
    const text = line.trim().replace(/\s+/g, ' ');
    return text.length > maxReason ? `${text.slice(0, maxReason - 1)}…` : text;
}

// One line saying why node-gyp failed, from its output and exit status (null when it could not
// be started), most specific first.
function failureReason(log, status) {
    const lines = log.split(/\r?\n/);
    const find = (re) => {
        for (const line of lines) {
            const m = re.exec(line);
            if (m) return m;
        }
        return null;
    };
    let m;
    if (status === null || (status === 127 && /node-gyp[^\n]*not found|node-gyp.*not recognized/i.test(log))) {
        return 'node-gyp not found';
    }
    if (find(/Could not find any Python|find Python.*(?:not found|You need to install)/i)) {
        return 'Python 3 not found';
    }
    if ((m = find(/Error: not found: (\S+)/))) return `${m[1]} not found`;
    // make, or the shell it runs a recipe in, cannot start a program (the compiler, mostly).
    if ((m = find(/^(?:make(?:\[\d+\])?: |\/bin\/sh: (?:\d+: )?)([\w.+/-]+): (?:No such file or directory|(?:command )?not found)\b/))) {
        return `${path.basename(m[1])} not found by make`;
    }
    if ((m = find(/^[^\s].*?\b(?:fatal )?error\b[^:]*: .*/))) return `compile error: ${clip(m[0])}`;
    // A compiler that failed without an error line of its own: what it printed last before make
    // gave up.
    const stop = lines.findIndex((line) => /^make(?:\[\d+\])?: \*\*\* \[.*\] Error \d+/.test(line));
    if (stop > 0) {
        const said = lines.slice(0, stop).reverse()
            .find((line) => line.trim() !== '' && !/^(?:make(?:\[\d+\])?:|\s+CXX\(target\))/.test(line));
        return said ? `compile error: ${clip(said)}` : 'compile error';
    }
    if ((m = find(/gyp ERR! stack Error: (.*)/))) return clip(m[1]);
    return `node-gyp exited with status ${status}`;
}

// Where the build's output is kept: build/install.log, or the system's temporary folder when the
// package folder is read-only.
function writeLog(text) {
    const candidates = [path.join(pkgDir, 'build', 'install.log'),
        path.join(os.tmpdir(), `consensus-shuffle-install-${process.pid}.log`)];
    for (const file of candidates) {
        try {
            fs.mkdirSync(path.dirname(file), { recursive: true });
            fs.writeFileSync(file, text);
            return file;
        } catch {
            // Try the next place.
        }
    }
    return null;
}

// Runs node-gyp with its output collected (and passed through when `echo`); resolves to
// { status, log }, status null when node-gyp could not be started.
function runNodeGyp(echo) {
    return new Promise((resolve) => {
        const [file, args, options] = nodeGypCommand();
        const chunks = [];
        let child;
        try {
            child = childProcess.spawn(file, args, { ...options, cwd: pkgDir, windowsHide: true,
                                                     stdio: ['ignore', 'pipe', 'pipe'] });
        } catch (err) {
            resolve({ status: null, log: `${file}: ${err.message}\n` });
            return;
        }
        for (const stream of [child.stdout, child.stderr]) {
            stream.on('data', (chunk) => {
                chunks.push(chunk);
                if (echo) process.stderr.write(chunk);
            });
        }
        child.on('error', (err) => {
            chunks.push(Buffer.from(`${file}: ${err.message}\n`));
            resolve({ status: null, log: Buffer.concat(chunks).toString() });
        });
        child.on('close', (code, signal) => {
            if (signal) chunks.push(Buffer.from(`node-gyp ended by ${signal}\n`));
            resolve({ status: code === null ? 1 : code, log: Buffer.concat(chunks).toString() });
        });
    });
}

// The rebuild command of the package manager that runs this step.
function rebuildCommand(userAgent = process.env.npm_config_user_agent || '') {
    const manager = /^(pnpm|yarn)\//.exec(userAgent);
    return `${manager ? manager[1] : 'npm'} rebuild consensus-shuffle`;
}

async function main() {
    const env = process.env;
    const fromSource = env.npm_config_build_from_source === 'true';
    if (!fromSource && prebuildLoads()) return 0;
    const required = env[backendVariable] === 'native';
    const verbose = env.CONSENSUS_SHUFFLE_INSTALL_VERBOSE === '1';
    const { status, log } = await runNodeGyp(required || verbose);
    const logFile = writeLog(log);
    if (status === 0) return 0;
    const reason = failureReason(log, status);
    const where = logFile ? `Build log: ${logFile}` : 'The build log could not be written.';
    if (required) {
        console.error([
            `consensus-shuffle: the native build failed (${reason}), and ${backendVariable}=native ` +
                'requires the native binary.',
            `  Install ${toolchainHint()}, then run: ${rebuildCommand()}`,
            `  ${where}`,
        ].join('\n'));
        return 1;
    }
    console.error([
        `consensus-shuffle: warning: the native build failed (${reason}); the WebAssembly build ` +
            'will be used (same results, several times slower).',
        `  For the native binary, install ${toolchainHint()}, then run: ${rebuildCommand()}`,
        `  ${where}`,
    ].join('\n'));
    return 0;
}

module.exports = { failureReason };

if (require.main === module) {
    main().then((code) => {
        process.exitCode = code;
    }, (err) => {
        // An unforeseen fault of this script: the runtime still falls back to WebAssembly.
        console.error(`consensus-shuffle: warning: the install step failed (${err && err.message}); ` +
                      'the WebAssembly build will be used where no native binary loads.');
        process.exitCode = process.env[backendVariable] === 'native' ? 1 : 0;
    });
}
