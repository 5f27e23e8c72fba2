'use strict';
// Runs a script in a child process of this runtime under an address-space limit (`ulimit -v`):
// the limit is what the same script maps once it has set up (a first run, with --measure, prints
// its VmSize) plus headroomMiB. Memory that is not given back within the run then ends in a
// failed allocation instead of a slow climb of RSS.
//
// Only where the limit means what it says: Linux, the native addon (the engine reserves the
// WebAssembly build's memory whole), no AddressSanitizer (it reserves terabytes of shadow memory)
// and no emulator in front of the runtime.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');

const { backend, runtime, shellCommand } = require('./runtime');
const { sanitized } = require('./sanitizer');

function whyNoAddressLimit() {
    if (process.platform !== 'linux') {
        return 'address-space limits are tested on Linux';
    }
    if (sanitized) {
        return 'AddressSanitizer reserves more address space than any limit leaves';
    }
    if (backend === 'wasm') {
        return "the WebAssembly build reserves its whole memory at once; its limit is the module's maximum memory";
    }
    if (runtime === 'bun') {
        return 'Bun sizes its own address-space reservations by the limit it starts under, so a size measured without the limit does not hold under it';
    }
    if (runtime === 'deno') {
        return "Deno's V8 reserves its caged heap when it starts, beyond what it keeps mapped, and dies ('Oilpan: CagedHeap reservation') under a limit near its measured size";
    }
    if (process.env.CS_RUNTIME_LAUNCHER) {
        return 'an emulator maps the address space itself';
    }
    if (!fs.existsSync('/bin/sh')) {
        return 'no /bin/sh to set the limit';
    }
    return false;
}

const skipWithoutAddressLimit = whyNoAddressLimit();

// The VmSize of this process, in KiB.
function mappedKiB() {
    const match = fs.readFileSync('/proc/self/status', 'utf8').match(/^VmSize:\s+(\d+) kB$/m);
    if (!match) {
        throw new Error('no VmSize in /proc/self/status');
    }
    return Number(match[1]);
}

function run(args, limitKiB) {
    const [runtimePath, runtimeArgs] = shellCommand(args);
    const command = limitKiB === undefined ? runtimePath : '/bin/sh';
    const argv = limitKiB === undefined ? runtimeArgs :
        ['-c', `ulimit -v ${limitKiB} && exec "$0" "$@"`, runtimePath, ...runtimeArgs];
    // One malloc arena for every thread: glibc otherwise reserves 64 MiB of address space for
    // each thread that first allocates, the thread pool's among them, at moments that vary from
    // run to run, and the measured size would not be the one the limited run starts from.
    const env = { ...process.env, MALLOC_ARENA_MAX: '1' };
    return spawnSync(command, argv, { encoding: 'utf8', timeout: 120000, env });
}

// Runs `script` with `args` under the limit; gives { status, signal, stdout, stderr, limitKiB }.
// The script must print its mappedKiB() as the last line of its output and exit when its first
// argument is --measure.
function runUnderAddressLimit(script, args, headroomMiB) {
    const measured = run([script, '--measure', ...args]);
    if (measured.status !== 0) {
        throw new Error(`measuring ${script} failed: ${measured.stderr}`);
    }
    const base = Number(measured.stdout.trim().split('\n').pop());
    if (!Number.isInteger(base) || base <= 0) {
        throw new Error(`measuring ${script} printed no size: ${measured.stdout}`);
    }
    const limitKiB = base + headroomMiB * 1024;
    return { ...run([script, ...args], limitKiB), limitKiB };
}

module.exports = { skipWithoutAddressLimit, mappedKiB, runUnderAddressLimit };
