'use strict';
// One scenario of test/js/out_of_memory.test.js, run in a child process under an address-space
// limit (`ulimit -v`). Prints one JSON line: what the calls under the limit gave, and the result
// of a small call made afterwards, which the parent compares with its own.
//
//   node out_of_memory_child.js SCENARIO
const { addon, testhooks } = require('./addons');
const { pseudoRandom } = require('./values');

const seed = Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 255);
// What the module's results and working storage leave free for the engine
// (src/shuffle/memory_headroom.hpp).
const engineReserveKiB = 16 << 10;
const small = Uint32Array.from({ length: 1000 }, (_, i) => i * 3 + 1);

// What a call gave: a value, or the message and code of what it threw.
function outcome(error) {
    return {
        name: error?.constructor?.name,
        message: String(error?.message),
        code: error?.code,
    };
}

// What one shuffle call gave: its result's length, or how it failed (thrown at the call or
// rejected through its promise) with the message and code.
async function settle(name, call, input) {
    let how = 'thrown';
    try {
        const pending = call(input, seed, 90);
        how = 'rejected';
        const r = await pending;
        return { call: name, returned: r.length };
    } catch (e) {
        return { call: name, how, ...outcome(e) };
    }
}

function print(report) {
    process.stdout.write(`${JSON.stringify(report)}\n`);
}

// The address space mapped now, and the limit this process runs under, in KiB.
function mappedKiB() {
    const status = require('node:fs').readFileSync('/proc/self/status', 'utf8');
    return Number(/^VmSize:\s*(\d+) kB/m.exec(status)[1]);
}

function limitKiB() {
    const limits = require('node:fs').readFileSync('/proc/self/limits', 'utf8');
    const soft = /^Max address space\s+(\S+)/m.exec(limits)[1];
    return soft === 'unlimited' ? Infinity : Number(soft) / 1024;
}

// Takes address space in array buffers until about `leaveKiB` of it is left under the limit.
// The buffers are never written, so they take no memory; they are returned to be kept.
function fillAddressSpace(leaveKiB) {
    const limit = limitKiB();
    if (!Number.isFinite(limit)) {
        throw new Error('no address-space limit to fill up to');
    }
    const kept = [];
    for (let chunk = 64 << 20; chunk >= 64 << 10; chunk >>= 1) {
        while (limit - mappedKiB() - leaveKiB > chunk / 1024 + 64) {
            try {
                kept.push(new ArrayBuffer(chunk));
            } catch {
                break;
            }
        }
    }
    return kept;
}

const shuffles = {
    unshuffleList: addon.unshuffleList,
    shuffleList: addon.shuffleList,
    asyncUnshuffleList: addon.asyncUnshuffleList,
    asyncShuffleList: addon.asyncShuffleList,
};

const scenarios = {
    // A list of 400 Mi indices (1.6 GB) that fits, and no room for the working copy.
    sync() {
        let input = new Uint32Array(400 << 20);
        const failures = [];
        for (const [name, call] of [['unshuffleList', addon.unshuffleList], ['shuffleList', addon.shuffleList]]) {
            try {
                const r = call(input, seed, 90);
                failures.push({ call: name, returned: r.length });
            } catch (e) {
                failures.push({ call: name, ...outcome(e) });
            }
        }
        input = null;
        print({ failures, after: Array.from(addon.unshuffleList(small, seed, 90)) });
    },

    // The same through the promise: thrown at the call, or rejected from the thread pool.
    async async() {
        let input = new Uint32Array(400 << 20);
        const failures = [];
        for (const [name, call] of [['asyncUnshuffleList', addon.asyncUnshuffleList], ['asyncShuffleList', addon.asyncShuffleList]]) {
            failures.push(await settle(name, call, input));
        }
        input = null;
        print({ failures, after: Array.from(await addon.asyncUnshuffleList(small, seed, 90)) });
    },

    // A shuffle of 2^26 indices whose result (256 MiB) can be had, and then not the 8 MiB of
    // its decision bits: the address space is filled up to 4 MiB beyond the result and the
    // 16 MiB that the module's allocations leave to the engine. Every form takes its bits on this
    // thread, at the call; the asynchronous ones reject.
    async bitmap() {
        const name = process.argv[3];
        const call = shuffles[name];
        // The thread pool starts its threads, whose stacks would not fit afterwards.
        await addon.asyncUnshuffleList(small, seed, 90);
        const input = new Uint32Array(1 << 26);
        const kept = fillAddressSpace(input.byteLength / 1024 + engineReserveKiB + 4096);
        const room = limitKiB() - mappedKiB();
        const failure = await settle(name, call, input);
        print({ failure, room, filled: kept.length, after: Array.from(addon.unshuffleList(small, seed, 90)) });
    },

    // 2000 shuffles of 1 Mi indices in flight at once: each resolves with the right list or
    // fails with a coded Error, at the call or through its promise.
    async inflight() {
        const input = Uint32Array.from({ length: 1 << 20 }, (_, i) => i);
        const expected = Buffer.from(addon.unshuffleList(input, seed, 90).buffer);
        const settled = [];
        const tally = { resolved: 0, wrong: 0, failures: {} };
        const fail = (where, e) => {
            const o = outcome(e);
            const key = `${where}: ${o.name} ${o.code} ${o.message}`;
            tally.failures[key] = (tally.failures[key] ?? 0) + 1;
        };
        for (let k = 0; k < 2000; k++) {
            try {
                settled.push(addon.asyncUnshuffleList(input, seed, 90).then((r) => {
                    tally.resolved++;
                    if (Buffer.compare(Buffer.from(r.buffer, r.byteOffset, r.byteLength), expected) !== 0) {
                        tally.wrong++;
                    }
                }, (e) => fail('rejected', e)));
            } catch (e) {
                fail('thrown', e);
            }
        }
        await Promise.all(settled);
        print({ tally, after: Array.from(await addon.asyncUnshuffleList(small, seed, 90)) });
    },

    // Random gets on an object of 2^32 - 1 indices, whose caches grow by some kilobytes a get
    // until they cannot; then they stop growing and the answers go on. Every 1000th answer is
    // printed for the parent to check against its reference.
    caches() {
        const gets = Number(process.argv[3]);
        const hooked = testhooks ?? addon;
        const csi = new hooked.ComputeShuffledIndex(seed, 2 ** 32 - 1, 90);
        const next = pseudoRandom(0x9e3779b9);
        const samples = [];
        const external = [];
        for (let k = 0; k < gets; k++) {
            const index = next() % (2 ** 32 - 1);
            const answer = csi.get(index);
            if (k % 1000 === 0) {
                samples.push([index, answer]);
            }
            if (testhooks && (k === gets - 20000 || k === gets - 1)) {
                external.push(testhooks.externalMemory());
            }
        }
        // Asked again, the sampled indices give the same answers.
        const repeated = samples.filter(([index, answer]) => csi.get(index) !== answer).length;
        print({ samples, external, repeated, after: Array.from(addon.unshuffleList(small, seed, 90)) });
    },

    // 2^16 distinct indices on an object of 2^26 indices, the count at which it builds its
    // permutation (256 MiB), which does not fit; the bitmap that counted them (8 MiB) did. The
    // engine's external memory is read before and after the get that tries; every 4096th answer
    // is printed for the parent to check.
    distinct() {
        const count = 2 ** 26;
        const csi = new testhooks.ComputeShuffledIndex(seed, count, 90);
        const distinct = 1 << 16;
        const samples = [];
        const external = [];
        for (let k = 0; k < distinct + 100; k++) {
            // An odd stride makes every index of the walk a new one.
            const index = (k * 0x9e3779b1) % count;
            if (k === distinct - 1) {
                external.push(testhooks.externalMemory());
            }
            const answer = csi.get(index);
            if (k === distinct - 1) {
                external.push(testhooks.externalMemory());
            }
            if (k % 4096 === 0 || k === distinct - 1) {
                samples.push([index, answer]);
            }
        }
        const repeated = samples.filter(([index, answer]) => csi.get(index) !== answer).length;
        print({ samples, external, repeated, after: Array.from(addon.unshuffleList(small, seed, 90)) });
    },

    // Every shuffle of 2^23 indices, for a run whose allocator refuses any single allocation
    // above 16 MiB (AddressSanitizer's max_allocation_size_mb): the list sits in a WebAssembly
    // memory, which the engine maps for itself, and the result's 32 MiB cannot be had.
    async storage() {
        const n = 1 << 23;
        const memory = new WebAssembly.Memory({ initial: (n * 4) / 65536 });
        const input = new Uint32Array(memory.buffer, 0, n);
        const failures = [];
        for (const [name, call] of Object.entries(shuffles)) {
            failures.push(await settle(name, call, input));
        }
        print({ failures, after: Array.from(await addon.asyncUnshuffleList(small, seed, 90)) });
    },

    // Random gets on an object of 2^28 indices and 1 round, for a run whose allocator refuses
    // any single allocation above 16 MiB (AddressSanitizer's max_allocation_size_mb): the round's
    // map of 2^18 windows fits, the table of 2^20 windows it then moves to (32 MiB) does not.
    // The caches stop there (after some 3.6 * 10^5 gets) and the answers go on.
    table() {
        const count = 2 ** 28;
        const csi = new testhooks.ComputeShuffledIndex(seed, count, 1);
        const next = pseudoRandom(0x85ebca6b);
        const samples = [];
        const external = [];
        const gets = 500000;
        for (let k = 0; k < gets; k++) {
            const index = next() % count;
            const answer = csi.get(index);
            if (k % 4000 === 0) {
                samples.push([index, answer]);
            }
            if (k === gets - 50000 || k === gets - 1) {
                external.push(testhooks.externalMemory());
            }
        }
        const repeated = samples.filter(([index, answer]) => csi.get(index) !== answer).length;
        print({ samples, external, repeated, after: Array.from(addon.unshuffleList(small, seed, 90)) });
    },

    // Ends the process through the fatal exit once the heap is exhausted. First one async call of
    // each loaded copy of the addon: the work that each queued at load to start the thread pool
    // has then run, and no pool thread is still inside the runtime's bookkeeping of it (which
    // allocates, and crashed on the exhausted heap) when the heap is taken.
    async fatal() {
        await addon.asyncUnshuffleList(small, seed, 90);
        await testhooks.asyncUnshuffleList(small, seed, 90);
        testhooks.fatalWithHeapExhausted();
    },

    // The address space this runtime takes before the test does anything, in KiB.
    baseline() {
        print({ kib: mappedKiB() });
    },
};

Promise.resolve(scenarios[process.argv[2]]()).catch((e) => {
    print({ crashed: outcome(e), stack: e?.stack });
    process.exitCode = 1;
});
