'use strict';
// Body of the worker threads of boundary.test.js, running the job that workerData names:
//
//   post-result  asyncUnshuffleList of workerData.list, posted to the main thread with its buffer
//                in the transfer list, then the lengths that the worker still sees
//   flip-seed    flips bit 0 of byte workerData.byte of the shared seed, as fast as it can,
//                until the main thread sets the shared stop flag; then posts the flips made
const { parentPort, workerData } = require('node:worker_threads');

async function postResult() {
    const addon = require(workerData.addonPath);
    const result = await addon.asyncUnshuffleList(workerData.list, workerData.seed, workerData.rounds);
    parentPort.postMessage({ result }, [result.buffer]);
    parentPort.postMessage({ lengthAfter: result.length, byteLengthAfter: result.buffer.byteLength });
}

function flipSeed() {
    const seed = new Uint8Array(workerData.seedBuffer);
    const stop = new Int32Array(workerData.stopBuffer);
    let flips = 0;
    parentPort.postMessage({ started: true });
    while (Atomics.load(stop, 0) === 0) {
        Atomics.xor(seed, workerData.byte, 1);
        flips++;
    }
    // an even number of flips leaves the seed as it started
    if (flips % 2 === 1) {
        Atomics.xor(seed, workerData.byte, 1);
        flips++;
    }
    parentPort.postMessage({ flips });
}

const jobs = { 'post-result': postResult, 'flip-seed': flipSeed };
Promise.resolve(jobs[workerData.job]()).catch((error) => {
    setImmediate(() => {
        throw error;
    });
});
