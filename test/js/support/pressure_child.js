'use strict';
// One run of a memory-pressure scenario, in a child process: the scenario sets up its inputs,
// then the process caps its own address space at what it maps now plus HEADROOM_MIB
// (`prlimit --pid`), and the scenario's calls run under that cap. Prints one JSON line: how many
// calls returned a result, the coded Errors they threw or rejected (by code and message), and
// anything else they threw. A run that ends by a signal or a non-zero exit prints nothing.
//
//   node pressure_child.js SCENARIO HEADROOM_MIB
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const { pseudoRandom } = require('./values');

// Loaded before the scenario's setup, or under the cap for a scenario that says so.
let addon;
const load = () => {
    addon = require('./addons').addon;
};

const seed = Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 255);
const small = Uint32Array.from({ length: 1000 }, (_, i) => i * 3 + 1);
const identity = (n) => Uint32Array.from({ length: n }, (_, i) => i);

function mappedKiB() {
    return Number(/^VmSize:\s*(\d+) kB/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
}

// Caps this process's address space (RLIMIT_AS, soft and hard) at what it maps now plus
// `headroomMiB`.
function capAddressSpace(headroomMiB) {
    const bytes = (mappedKiB() + headroomMiB * 1024) * 1024;
    const r = spawnSync('prlimit', ['--pid', String(process.pid), `--as=${bytes}:${bytes}`]);
    if (r.status !== 0) {
        throw new Error(`prlimit failed: ${r.stderr}`);
    }
    return bytes / 1024;
}

// What the calls under the cap gave, tallied.
const tally = { results: 0, coded: {}, other: [] };
function record(error) {
    if (error instanceof Error && error.code === 'GenericFailure') {
        tally.coded[error.message] = (tally.coded[error.message] ?? 0) + 1;
    } else {
        tally.other.push(String(error?.stack ?? error));
    }
}
function attempt(call) {
    try {
        const value = call();
        tally.results++;
        return value;
    } catch (e) {
        record(e);
        return undefined;
    }
}
async function attemptAsync(call) {
    try {
        const value = await call();
        tally.results++;
        return value;
    } catch (e) {
        record(e);
        return undefined;
    }
}
const refusals = () => Object.values(tally.coded).reduce((a, b) => a + b, 0);

// Each scenario: setup() runs before the cap and returns the state that run(state) uses under it.
const scenarios = {
    // Up to 400 objects of 2^22 indices, each asked enough distinct indices to build its
    // permutation (16 MiB), all kept; after each, a shuffle of 64 Ki indices whose result is
    // kept too. Stops 40 objects after the first refusal.
    tables: {
        setup: () => ({ medium: identity(1 << 16), kept: [] }),
        run(state) {
            const count = 1 << 22;
            let stopAt = 400;
            for (let k = 0; k < stopAt; k++) {
                const csi = attempt(() => new addon.ComputeShuffledIndex(seed, count, 10));
                if (csi) {
                    state.kept.push(csi);
                    attempt(() => {
                        for (let i = 0; i < 4100; i++) {
                            csi.get((i * 0x9e3779b1 + k) % count);
                        }
                    });
                }
                state.kept.push(attempt(() => addon.unshuffleList(state.medium, seed, 10)));
                if (refusals() > 0) {
                    stopAt = Math.min(stopAt, k + 40);
                }
            }
        },
    },
    // Results of 64 Ki indices (256 KiB) kept until 20 calls have been refused or 4000 returned.
    results: {
        setup: () => ({ list: identity(1 << 16), kept: [] }),
        run(state) {
            for (let k = 0; k < 4000 && refusals() < 20; k++) {
                state.kept.push(attempt(() => addon.unshuffleList(state.list, seed, 10)));
            }
        },
    },
    // Results of 1 Mi indices (4 MiB) kept until 10 calls have been refused or 400 returned.
    bigResults: {
        setup: () => ({ list: identity(1 << 20), kept: [] }),
        run(state) {
            for (let k = 0; k < 400 && refusals() < 10; k++) {
                state.kept.push(attempt(() => addon.shuffleList(state.list, seed, 10)));
            }
        },
    },
    // The same through asyncUnshuffleList, awaited one by one; the thread pool is running.
    asyncResults: {
        async setup() {
            await addon.asyncUnshuffleList(small, seed, 10);
            return { list: identity(1 << 20), kept: [] };
        },
        async run(state) {
            for (let k = 0; k < 400 && refusals() < 10; k++) {
                state.kept.push(await attemptAsync(() => addon.asyncUnshuffleList(state.list, seed, 10)));
            }
        },
    },
    // The first asynchronous call of the process made under the cap.
    firstAsync: {
        setup: () => ({}),
        async run() {
            await attemptAsync(() => addon.asyncUnshuffleList(small, seed, 90));
            await attemptAsync(() => addon.asyncShuffleList(small, seed, 90));
        },
    },
    // The module loaded under the cap, then its first asynchronous calls: with no room for the
    // thread pool's threads, registration does not start the pool and the calls reject.
    loadUnderCap: {
        loadUnderCap: true,
        setup: () => ({}),
        async run() {
            await attemptAsync(() => addon.asyncUnshuffleList(small, seed, 90));
            await attemptAsync(() => addon.asyncShuffleList(small, seed, 90));
        },
    },
    // 300 asyncShuffleList calls of 1 Mi indices in flight at once.
    inflight: {
        async setup() {
            await addon.asyncShuffleList(small, seed, 10);
            return { list: identity(1 << 20) };
        },
        async run(state) {
            const pending = [];
            for (let k = 0; k < 300; k++) {
                pending.push(attemptAsync(() => addon.asyncShuffleList(state.list, seed, 10)));
            }
            await Promise.all(pending);
        },
    },
    // Random gets on an object of 2^32 - 1 indices, whose caches grow with every get.
    caches: {
        setup: () => ({ csi: new addon.ComputeShuffledIndex(seed, 2 ** 32 - 1, 90) }),
        run(state) {
            const next = pseudoRandom(0x9e3779b9);
            attempt(() => {
                for (let k = 0; k < 20000; k++) {
                    state.csi.get(next() % (2 ** 32 - 1));
                }
            });
        },
    },
    // One shuffle of 2^26 indices (a 256 MiB result), each way.
    bigList: {
        setup: () => ({ list: identity(1 << 26) }),
        run(state) {
            attempt(() => addon.unshuffleList(state.list, seed, 10).length);
            attempt(() => addon.shuffleList(state.list, seed, 10).length);
        },
    },
    // Sync-committee and proposer selection over 2^22 active validators.
    selection: {
        setup() {
            const n = 1 << 22;
            return { active: identity(n), balances: new Uint16Array(n).fill(2048), kept: [] };
        },
        run(state) {
            for (let k = 0; k < 6; k++) {
                state.kept.push(attempt(() => addon.computeSyncCommitteeIndices(
                    seed, state.active, state.balances, addon.ByteCount.Two, 512, 2048, 1, 10)));
                state.kept.push(attempt(() => addon.computeProposerIndex(
                    seed, state.active, state.balances, addon.ByteCount.Two, 2048, 1, 10)));
            }
        },
    },
};

async function main() {
    const [name, headroom] = process.argv.slice(2);
    const scenario = scenarios[name];
    if (!scenario || !/^\d+$/.test(headroom ?? '')) {
        throw new Error(`usage: pressure_child.js ${Object.keys(scenarios).join('|')} HEADROOM_MIB`);
    }
    if (!scenario.loadUnderCap) {
        load();
    }
    const state = await scenario.setup();
    capAddressSpace(Number(headroom));
    if (scenario.loadUnderCap) {
        load();
    }
    await scenario.run(state);
    // A small call once the scenario is over, its state still held.
    await attemptAsync(() => addon.unshuffleList(small, seed, 90));
    process.stdout.write(`${JSON.stringify(tally)}\n`);
}

if (require.main === module) {
    main();
}

module.exports = { scenarioNames: Object.keys(scenarios) };
