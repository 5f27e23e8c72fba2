'use strict';
// Exhausted memory through JavaScript: each scenario of support/out_of_memory_child.js runs in a
// child process under an address-space limit (`ulimit -v`), where it used to end the process
// with a fatal error (SIGABRT). Now every call that cannot get its storage throws or rejects a
// coded Error, a ComputeShuffledIndex whose caches cannot grow goes on answering correctly, and
// the process goes on: a small call made afterwards gives the right list.
const assert = require('node:assert/strict');
const { createHash } = require('node:crypto');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { testsFor, shellCommand } = require('./support/runtime');
const { describe, test } = testsFor(__filename);
const { addon, testhooks, skipWithoutTestAddons } = require('./support/addons');
const { sanitized } = require('./support/sanitizer');
const messages = require('./support/messages');
const { skipWithoutAddressLimit } = require('./support/address_space');

const child = path.join(__dirname, 'support', 'out_of_memory_child.js');
const seed = Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 255);
const small = Uint32Array.from({ length: 1000 }, (_, i) => i * 3 + 1);

// Where an address-space limit means what it says (Linux, the native addon, no sanitizer, no
// emulator, a runtime that sizes nothing by the limit).
const skip = skipWithoutAddressLimit;

// Runs a scenario under `ulimit -v kib` (none when kib is null), without core dumps, and returns
// what spawnSync gives.
function spawnScenario(kib, scenario, args = [], env = process.env) {
    const [command, commandArgs] = shellCommand([child, scenario, ...args]);
    const quoted = [command, ...commandArgs].map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
    const limit = kib === null ? '' : `ulimit -v ${kib} && `;
    return spawnSync('/bin/sh', ['-c', `ulimit -c 0 && ${limit}exec ${quoted}`], {
        encoding: 'utf8',
        maxBuffer: 64 << 20,
        env,
    });
}

// The same for a scenario that ends normally: returns its report.
function run(kib, scenario, args = [], env = process.env) {
    const r = spawnScenario(kib, scenario, args, env);
    const where = `${scenario} under ${kib} KiB`;
    assert.equal(r.signal, null, `${where}: killed by ${r.signal}\n${r.stderr}`);
    assert.equal(r.status, 0, `${where}: exit ${r.status}\n${r.stdout}\n${r.stderr}`);
    return JSON.parse(r.stdout.trim().split('\n').pop());
}

let baselineKib;
// What the runtime maps before the scenario starts; the limits are set above it, so that they
// leave the same room whatever the runtime version maps for itself.
function baseline() {
    baselineKib ??= run(null, 'baseline').kib;
    return baselineKib;
}

// A failure as the module reports exhausted memory.
function assertStorageRefused(failure, where) {
    assert.equal(failure.name, 'Error', `${where}: ${JSON.stringify(failure)}`);
    assert.equal(failure.code, 'GenericFailure', `${where}: ${JSON.stringify(failure)}`);
    assert.ok(failure.message.startsWith(messages.storagePrefix), `${where}: ${failure.message}`);
}

// compute_shuffled_index transcribed from the consensus specification, with the flip computed
// modulo 2^32 as ComputeShuffledIndex does above 2^31 indices.
function referenceShuffledIndex(index, count, seedBytes, rounds) {
    const n = BigInt(count);
    let i = BigInt(index);
    for (let r = 0; r < rounds; r++) {
        const pivotDigest = createHash('sha256').update(seedBytes).update(Uint8Array.of(r)).digest();
        const pivot = pivotDigest.readBigUInt64LE(0) % n;
        const flip = ((n - i + pivot) % 2n ** 32n) % n;
        const position = i > flip ? i : flip;
        const window = Buffer.alloc(4);
        window.writeUInt32LE(Number(position / 256n));
        const source = createHash('sha256').update(seedBytes).update(Uint8Array.of(r)).update(window).digest();
        const byte = source[Number((position % 256n) / 8n)];
        if ((byte >> Number(position % 8n)) & 1) {
            i = flip;
        }
    }
    return Number(i);
}

describe('exhausted memory', { skip }, () => {
    const expectedAfter = Array.from(addon.unshuffleList(small, seed, 90));

    // The list fits (1.6 GB above the runtime's own), its working copy does not.
    const listLimit = () => baseline() + 2200 * 1024;

    test('unshuffleList and shuffleList of 400 Mi indices throw a coded Error', () => {
        const report = run(listLimit(), 'sync');
        assert.equal(report.failures.length, 2);
        for (const f of report.failures) {
            assertStorageRefused(f, f.call);
            assert.equal(f.message, messages.shuffledStorage(400 << 20), f.call);
        }
        assert.deepEqual(report.after, expectedAfter);
    });

    test('asyncUnshuffleList and asyncShuffleList of 400 Mi indices reject a coded Error', () => {
        // The result's storage is taken on the JavaScript thread, at the call.
        const report = run(listLimit(), 'async');
        assert.equal(report.failures.length, 2);
        for (const f of report.failures) {
            assertStorageRefused(f, f.call);
            assert.equal(f.message, messages.shuffledStorage(400 << 20), f.call);
            assert.equal(f.how, 'rejected', f.call);
        }
        assert.deepEqual(report.after, expectedAfter);
    });

    test('a shuffle whose result fits and whose decision bits do not throws or rejects a coded Error', () => {
        // The asynchronous forms take their decision bits at the call too, and reject. The limit
        // leaves room for the list, its result and the threads' heaps that the runtime starts on
        // the way, which take from 0.6 to 1 GB of address space; what is left is filled up.
        const cases = [
            ['unshuffleList', 'thrown'],
            ['shuffleList', 'thrown'],
            ['asyncUnshuffleList', 'rejected'],
            ['asyncShuffleList', 'rejected'],
        ];
        // One heap for every thread, so that no thread reserves one of its own (64 MiB) after
        // the address space has been filled.
        const env = { ...process.env, MALLOC_ARENA_MAX: '1' };
        for (const [call, how] of cases) {
            let report;
            for (let attempt = 0; attempt < 3; attempt++) {
                report = run(baseline() + 2000 * 1024, 'bitmap', [call], env);
                // Should the runtime still take address space between the filling and the call,
                // the result is refused instead, with its own coded Error: then once more.
                if (report.failure.message !== messages.shuffledStorage(1 << 26)) {
                    break;
                }
            }
            assert.deepEqual(report.failure, {
                call,
                how,
                name: 'Error',
                code: 'GenericFailure',
                message: messages.decisionBitmap(1 << 26),
            }, `room left ${report.room} KiB`);
            assert.deepEqual(report.after, expectedAfter, call);
        }
    });

    test('2000 asyncUnshuffleList calls of 1 Mi indices in flight each resolve or fail coded', () => {
        // 1.5 GB above the runtime: a few hundred copies of 4 MiB fit at once, not 2000.
        const report = run(baseline() + 1500 * 1024, 'inflight');
        const { tally } = report;
        const failed = Object.values(tally.failures).reduce((a, b) => a + b, 0);
        assert.equal(tally.resolved + failed, 2000, JSON.stringify(tally));
        assert.equal(tally.wrong, 0);
        assert.ok(tally.resolved > 0, JSON.stringify(tally));
        assert.ok(failed > 0, `nothing ran out of memory: ${JSON.stringify(tally)}`);
        for (const key of Object.keys(tally.failures)) {
            const [, name, code, message] = /^\w+: (\w+) (\w+) (.*)$/.exec(key);
            // The result's storage, or the decision bits that each call takes along with it.
            if (message === messages.decisionBitmap(1 << 20)) {
                assert.deepEqual([name, code], ['Error', 'GenericFailure'], key);
            } else {
                assertStorageRefused({ name, code, message }, key);
            }
        }
        assert.deepEqual(report.after, expectedAfter);
    });

    test('ComputeShuffledIndex of 2^32 - 1 indices answers correctly past 10^5 random gets', () => {
        // 400 MB above the runtime: the caches stop some 64 MiB short of it, after about
        // 5 * 10^4 gets.
        const gets = 120000;
        const report = run(baseline() + 400 * 1024, 'caches', [String(gets)]);
        assert.equal(report.samples.length, gets / 1000);
        assert.equal(report.repeated, 0);
        for (const [index, answer] of report.samples.filter((_, k) => k % 4 === 0)) {
            assert.equal(answer, referenceShuffledIndex(index, 2 ** 32 - 1, seed, 90), `get(${index})`);
        }
        if (testhooks) {
            // Over the last 20 000 gets the caches did not grow: they had stopped.
            const [before, last] = report.external;
            assert.equal(last, before, `external memory ${before} -> ${last}`);
        }
        assert.deepEqual(report.after, expectedAfter);
    });

    test('ComputeShuffledIndex whose permutation cannot be had releases the bitmap of distinct indices', {
        skip: skipWithoutTestAddons,
    }, () => {
        // 200 MB above the runtime: the bitmap of 2^26 bits fits, the permutation of 2^26
        // indices does not.
        const report = run(baseline() + 200 * 1024, 'distinct');
        const [before, after] = report.external;
        const bitmapBytes = 2 ** 26 / 8;
        assert.ok(after <= before - bitmapBytes / 2, `external memory ${before} -> ${after}`);
        assert.equal(report.repeated, 0);
        for (const [index, answer] of report.samples) {
            assert.equal(answer, referenceShuffledIndex(index, 2 ** 26, seed, 90), `get(${index})`);
        }
        assert.deepEqual(report.after, expectedAfter);
    });

    test('the fatal exit reports and aborts when no heap is left', { skip: skipWithoutTestAddons }, () => {
        const r = spawnScenario(baseline() + 300 * 1024, 'fatal');
        assert.equal(r.signal, 'SIGABRT', `exit ${r.status}\n${r.stderr}`);
        assert.match(r.stderr,
            /^FATAL ERROR: consensus-shuffle: fatalWithHeapExhausted a broken invariant with no heap left$/m);
        assert.doesNotMatch(r.stderr, /terminate called/);
        assert.equal(r.stdout, '');
    });
});

// The memory-pressure scenarios of support/pressure_child.js, each under several headrooms, since
// which allocation meets the limit moves with the headroom: the child sets up its inputs, caps
// its address space at what it maps plus the headroom, and runs its calls. Every run must end
// normally, each call with a result or a coded Error. With no headroom at all the engine itself
// may end the process (it cannot commit its young generation), which no module can prevent; the
// whole sweep, with every runtime and that headroom too, is test/soak/pressure_sweep.js.
const pressureChild = path.join(__dirname, 'support', 'pressure_child.js');
const havePrlimit = spawnSync('prlimit', ['--version']).status === 0;

function runPressure(scenario, headroomMiB) {
    const [command, commandArgs] = shellCommand([pressureChild, scenario, String(headroomMiB)]);
    // One malloc arena for every thread: otherwise each thread of the engine that first
    // allocates reserves 64 MiB of address space for its own, at a moment that varies from run to
    // run, and may leave the engine none for its heap; that is the C allocator's doing and the
    // engine's, whatever the module leaves.
    const r = spawnSync('/bin/sh', ['-c', 'ulimit -c 0 && exec "$0" "$@"', command, ...commandArgs],
        { encoding: 'utf8', maxBuffer: 16 << 20, env: { ...process.env, MALLOC_ARENA_MAX: '1' } });
    const where = `${scenario} at ${headroomMiB} MiB of headroom`;
    assert.equal(r.signal, null, `${where}: killed by ${r.signal}\n${r.stderr}`);
    assert.equal(r.status, 0, `${where}: exit ${r.status}\n${r.stderr}`);
    const tally = JSON.parse(r.stdout.trim().split('\n').pop());
    assert.deepEqual(tally.other, [], where);
    // Refused reservations only: of a result, of the thread pool, or of a shuffle's bits.
    for (const message of Object.keys(tally.coded)) {
        const refused = message.startsWith(messages.storagePrefix) ||
            message === messages.decisionBitmap(Number(/\d+/.exec(message)?.[0]));
        assert.ok(refused, `${where}: ${message}`);
    }
    return tally;
}

describe('memory pressure across headrooms', { skip: skip || (!havePrlimit && 'needs prlimit') }, () => {
    const headrooms = [4, 16, 64, 256];
    const refused = (tally) => Object.values(tally.coded).reduce((a, b) => a + b, 0);

    test('objects that build their permutations leave the reserve: later shuffles are refused, coded', () => {
        for (const headroom of headrooms) {
            const tally = runPressure('tables', headroom);
            // The scenario goes on until shuffles are refused, 40 objects beyond the first.
            assert.ok(refused(tally) >= 40, `${headroom} MiB: ${JSON.stringify(tally)}`);
        }
    });

    test('results kept until memory runs out end in coded refusals, sync and async', () => {
        for (const scenario of ['results', 'asyncResults']) {
            for (const headroom of headrooms) {
                const tally = runPressure(scenario, headroom);
                assert.ok(refused(tally) >= 10, `${scenario} at ${headroom} MiB: ${JSON.stringify(tally)}`);
            }
        }
    });

    test('the first asynchronous calls of the process find the thread pool running', () => {
        for (const headroom of headrooms) {
            // Both calls and the small call after them return.
            assert.deepEqual(runPressure('firstAsync', headroom), { results: 3, coded: {}, other: [] });
        }
    });

    test('loaded with no room for the thread pool, asynchronous calls reject with a coded Error', () => {
        // 4 threads of 8 MiB stacks and the engine's reserve do not fit in 32 MiB; in 256 they do.
        for (const headroom of [16, 32]) {
            assert.deepEqual(runPressure('loadUnderCap', headroom), {
                results: 1,
                coded: { [messages.threadPoolStorage]: 2 },
                other: [],
            }, `${headroom} MiB`);
        }
        assert.deepEqual(runPressure('loadUnderCap', 256), { results: 3, coded: {}, other: [] });
    });

    test('caches and selections under pressure go on answering', () => {
        for (const scenario of ['caches', 'selection']) {
            for (const headroom of headrooms) {
                const tally = runPressure(scenario, headroom);
                assert.ok(tally.results >= 1, `${scenario} at ${headroom} MiB: ${JSON.stringify(tally)}`);
            }
        }
    });
});

// Under AddressSanitizer no address-space limit applies; its allocator refuses single allocations
// above a size instead, with allocator_may_return_null, for what native code takes with malloc
// or calloc (a failed operator new still ends the process there). The table of a round is one
// of those.
const asanSkip = !sanitized ? 'needs the AddressSanitizer runtime (scripts/sanitize.sh js)'
    : skipWithoutTestAddons;

describe('exhausted memory under AddressSanitizer', { skip: asanSkip }, () => {
    const env = {
        ...process.env,
        ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:allocator_may_return_null=1:max_allocation_size_mb=16`,
    };

    test('every shuffle whose result cannot be allocated throws or rejects a coded Error', () => {
        const report = run(null, 'storage', [], env);
        const expected = ['unshuffleList', 'shuffleList', 'asyncUnshuffleList', 'asyncShuffleList'].map((call) => ({
            call,
            how: call.startsWith('async') ? 'rejected' : 'thrown',
            name: 'Error',
            code: 'GenericFailure',
            message: messages.shuffledStorage(1 << 23),
        }));
        assert.deepEqual(report.failures, expected);
        assert.deepEqual(report.after, Array.from(addon.unshuffleList(small, seed, 90)));
    });

    test('ComputeShuffledIndex whose table cannot be allocated answers on without growing', () => {
        const report = run(null, 'table', [], env);
        assert.equal(report.repeated, 0);
        for (const [index, answer] of report.samples) {
            assert.equal(answer, referenceShuffledIndex(index, 2 ** 28, seed, 1), `get(${index})`);
        }
        // Over the last 50 000 gets the caches did not grow: the table was refused and they
        // had stopped.
        const [before, last] = report.external;
        assert.equal(last, before, `external memory ${before} -> ${last}`);
        assert.deepEqual(report.after, Array.from(addon.unshuffleList(small, seed, 90)));
    });
});
