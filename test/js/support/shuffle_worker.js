'use strict';
// Body of the worker threads of workers.test.js. Loads an addon in its own environment and
// runs the job that workerData names.
const { parentPort, workerData } = require('node:worker_threads');

const addon = require(workerData.addonPath);
const { shuffleCases } = require('./fixtures');

async function runVectors() {
    const keys = Object.keys(addon);
    let checked = 0;
    for (let pass = 0; pass < workerData.passes; pass++) {
        for (const c of shuffleCases) {
            const sync = addon.unshuffleList(c.input, c.seed, c.rounds);
            const back = await addon.asyncShuffleList(sync, c.seed, c.rounds);
            if (!equal(sync, c.unshuffled) || !equal(back, c.input)) {
                throw new Error(`worker ${workerData.id}: wrong result for ${c.name}`);
            }
            if (c.input.length === 0) {
                checked++;
                continue;
            }
            const csi = new addon.ComputeShuffledIndex(c.seed, c.input.length, c.rounds);
            for (let i = 0; i < Math.min(c.input.length, 16); i++) {
                if (c.unshuffled[i] !== c.input[csi.get(i)]) {
                    throw new Error(`worker ${workerData.id}: wrong index for ${c.name}`);
                }
            }
            checked++;
        }
    }
    parentPort.postMessage({ keys, checked, sameShuffle: addon.shuffleList === workerData.mainShuffle });
}

// Leaves work in flight and reports; the test terminates the worker from there. Each shuffle
// that settles is replaced by a new one, so that shuffles are pending whenever the test looks,
// however slowly it gets there, and the worker never runs out of work and exits on its own.
function startAndWait() {
    const seed = new Uint8Array(32).fill(workerData.id);
    const list = Uint32Array.from({ length: workerData.length }, (_, i) => i);
    const settled = [];
    const kept = [];
    const keepQueued = (slot) => {
        addon.asyncUnshuffleList(list, seed, 90).then((r) => {
            settled[slot] = r;
            keepQueued(slot);
        });
    };
    for (let i = 0; i < workerData.inFlight; i++) {
        keepQueued(i);
    }
    kept.push(addon.shuffleList(list, seed, 10));
    const csi = new addon.ComputeShuffledIndex(seed, workerData.length, 90);
    csi.get(1);
    globalThis.keep = { settled, kept, csi };
    parentPort.postMessage({ started: true });
    if (workerData.busy) {
        // Keep the JavaScript thread in and out of native calls until terminated. The engine
        // acts on a termination request only between calls, at interrupt checks that a loop of
        // long native calls reaches rarely, so the calls are kept short.
        const short = list.subarray(0, 4096);
        for (let i = 0; ; i++) {
            kept[i & 7] = addon.unshuffleList(short, seed, 90);
        }
    }
}

function equal(a, b) {
    return a.length === b.length && a.every((x, i) => x === b[i]);
}

if (workerData.job === 'vectors') {
    runVectors().catch((error) => {
        throw error;
    });
} else {
    startAndWait();
}
